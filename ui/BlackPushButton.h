#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A latching push button drawn from two pictures, chosen by the toggle state alone.

    A click does not toggle it: the panel sets the toggle state from the parameter it
    operates, so the picture follows the parameter rather than the mouse.
*/
class BlackPushButton : public juce::Button
{
public:
    /** Loads the two pictures; the button has no name and no text. */
    BlackPushButton();

    ~BlackPushButton() override;
    void resized() override;

    /** Draws the on or off picture, uniformly scaled and centred in the bounds;
        hovering and pressing change nothing. */
    void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                     bool shouldDrawButtonAsDown) override;

    /** Shown while the toggle state is off. */
    juce::Image offImage;
    /** Shown while the toggle state is on. */
    juce::Image onImage;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BlackPushButton)
};
