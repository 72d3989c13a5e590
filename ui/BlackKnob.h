#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The range knob: drawn like YellowKnob from the same base, body and shading, with a
    dark grey cap and a light pointer.

    Value, range, dragging and double-click reset are the slider's own; the knob
    only draws. Its pictures are twice the on-screen size of its 100 x 100 bounds.
*/
class BlackKnob : public juce::Slider
{
public:
    /** Loads the four pictures and takes the size 100 x 100. */
    BlackKnob();

    ~BlackKnob() override;

    /** Draws base, turned body, shading and turned cap, stretched to the bounds. */
    void paint(juce::Graphics& g) override;

    /** Lays out nothing: the knob has no text box. */
    void resized() override;

    /** The fixed base layer. */
    juce::Image knob1Image;
    /** The ribbed body, turned with the value. */
    juce::Image knob2Image;
    /** The fixed shading over the body. */
    juce::Image shadingImage;
    /** The cap with the pointer, turned with the value. */
    juce::Image topImage;
    /** The value normalised to 0..1 by the latest paint. */
    float knobPosition = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BlackKnob)
};
