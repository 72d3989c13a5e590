#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Draws a knob from its four stacked pictures, the body and the cap turned for
    the slider's value, and returns the slider's value normalised to 0..1.

    The layers are stretched to the slider's bounds; the turned ones turn about the
    centre of the bounds, through +-148.5 degrees from 12 o'clock.
*/
float paintImageKnob(juce::Graphics& g, const juce::Slider& knob, const juce::Image& base,
                     const juce::Image& body, const juce::Image& shading, const juce::Image& top);

/** The angle in radians at which a knob at the normalised position draws its
    turning layers: 0 in the middle, positive (clockwise) above it. */
float getImageKnobAngle(float knobPosition) noexcept;
