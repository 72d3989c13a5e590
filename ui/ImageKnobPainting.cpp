#include "ui/ImageKnobPainting.h"

float getImageKnobAngle(float knobPosition) noexcept
{
    // Float first, then double: this order lands exactly on the ends of the printed scale.
    const float turns = (knobPosition + (-0.5f)) * 6.6f;
    return (float)((double)turns * 3.141592653589793 * 0.25);
}

float paintImageKnob(juce::Graphics& g, const juce::Slider& knob, const juce::Image& base,
                     const juce::Image& body, const juce::Image& shading, const juce::Image& top)
{
    const auto position =
        (float)((knob.getValue() - knob.getMinimum()) / (knob.getMaximum() - knob.getMinimum()));
    const int w = knob.getWidth();
    const int h = knob.getHeight();

    const auto drawLayer = [&](const juce::Image& image)
    {
        // Opaque black draws the picture at full opacity; only the alpha of the colour counts.
        g.setColour(juce::Colours::black);
        g.drawImage(image, 0, 0, w, h, 0, 0, image.getWidth(), image.getHeight(), false);
    };

    const auto turn =
        juce::AffineTransform::rotation(getImageKnobAngle(position), (float)w * 0.5f, (float)h * 0.5f);
    g.saveState();
    drawLayer(base);
    g.addTransform(turn);
    drawLayer(body);
    g.addTransform(turn.inverted());
    drawLayer(shading);
    g.addTransform(turn);
    drawLayer(top);
    g.restoreState();
    return position;
}
