/*
 * Draws a two-state button from two embedded pictures, picking one by the toggle state in
 * paintButton.
 */
#include "ui/BlackPushButton.h"

#include "EmbeddedArtwork.h"

BlackPushButton::BlackPushButton() : juce::Button(juce::String())
{
    offImage = juce::ImageCache::getFromMemory(resource_BlackPushButton_off_png,
                                               resource_BlackPushButton_off_pngSize);
    onImage =
        juce::ImageCache::getFromMemory(resource_BlackPushButton_on_png, resource_BlackPushButton_on_pngSize);
}

BlackPushButton::~BlackPushButton()
{
    onImage = {};
    offImage = {};
}

void BlackPushButton::resized() {}

void BlackPushButton::paintButton(juce::Graphics& g, bool, bool)
{
    // The hover and press flags are ignored.
    const auto& image = getToggleState() ? onImage : offImage;
    g.setColour(juce::Colours::black);

    // A picture that failed to load leaves the button undrawn.
    if (image.isNull())
        return;

    // Centred placement scales uniformly to fit: for example, a 70 x 80 picture in 35 x 40 bounds
    // is drawn at half size.
    const auto fit = juce::RectanglePlacement(juce::RectanglePlacement::centred)
                         .getTransformToFit(image.getBounds().toFloat(), getLocalBounds().toFloat());
    g.drawImageTransformed(image, fit, false);
}
