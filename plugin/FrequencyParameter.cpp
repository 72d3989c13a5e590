#include "plugin/FrequencyParameter.h"

#include "dsp/HBXDeEsser.h"

#include "plugin/NumberText.h"
#include "plugin/PluginProcessor.h"

#include <cmath>

FrequencyParameter::FrequencyParameter(Dqm359AudioProcessor* ownerToUpdate) noexcept
    : resistance(taper.paramToValue(0.5)), owner(ownerToUpdate)
{
}

FrequencyParameter::~FrequencyParameter() = default;

double FrequencyParameter::cornerFrequencyHz(double resistanceOhms) noexcept
{
    // The engine's own model, so the figure shown is the filter applied.
    return HBXDeEsser::modelBandSplit(resistanceOhms).cornerHz;
}

float FrequencyParameter::getValue() const noexcept
{
    return (float)taper.valueToParam(resistance.load());
}

void FrequencyParameter::setValue(float newValue) noexcept
{
    resistance = taper.paramToValue((double)newValue);

    if (owner != nullptr)
        owner->updateEngine();
}

float FrequencyParameter::getDefaultValue() const
{
    return 0.5f;
}

juce::String FrequencyParameter::getName(int) const
{
    return "Frequency";
}

juce::String FrequencyParameter::getLabel() const
{
    return "kHz";
}

juce::String FrequencyParameter::getText(float value, int) const
{
    const auto ohms = taper.paramToValue((double)value);
    const auto shownKHz = cornerFrequencyHz(ohms) * 0.5 * 0.001;
    return NumberText::toFixed(shownKHz, 2);
}

float FrequencyParameter::getValueForText(const juce::String& text) const
{
    // The inverse of getText, step by step in the precisions the display has always been
    // parsed with, so typed figures land on the same knob positions as before.
    auto cornerHz = NumberText::toFloat(NumberText::readNumber(text));
    cornerHz = cornerHz * 1000.0f;
    cornerHz = cornerHz + cornerHz;

    const auto omega = (double)cornerHz * 6.283185307179586;
    auto product = 1.0 / omega;
    product = product * product;
    product = product / 8.16e-17;

    const auto ohms = std::sqrt(product) + -1540.0;
    return (float)taper.valueToParam(ohms);
}
