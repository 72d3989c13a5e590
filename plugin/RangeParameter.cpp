/*
 * Stores Range in dB in an atomic double, taking the normalised value times 20 and giving it back
 * divided by 20, with text in dB both ways; every setValue then asks the owning processor to bring
 * its engine up to date.
 */
#include "plugin/RangeParameter.h"

#include "plugin/NumberText.h"
#include "plugin/PluginProcessor.h"

#include <cmath>

RangeParameter::RangeParameter(Dqm359AudioProcessor* ownerToUpdate) noexcept : owner(ownerToUpdate) {}

RangeParameter::~RangeParameter() = default;

float RangeParameter::getValue() const noexcept
{
    return (float)(valueDb.load() / 20.0);
}

void RangeParameter::setValue(float newValue) noexcept
{
    // A NaN would reach the gain computer and silence the output for good.
    if (!std::isnan(newValue))
        valueDb = (double)newValue * 20.0;

    // Runs even when a NaN was dropped, so each call refreshes the engine; a null owner skips it.
    if (owner != nullptr)
        owner->updateEngine();
}

float RangeParameter::getDefaultValue() const
{
    // 0.35 × 20 = 7.0 dB, matching valueDb's starting value.
    return 0.35f;
}

juce::String RangeParameter::getName(int) const
{
    return "Range";
}

juce::String RangeParameter::getLabel() const
{
    return "dB";
}

juce::String RangeParameter::getText(float value, int) const
{
    return NumberText::toFixed((double)value * 20.0, 1);
}

float RangeParameter::getValueForText(const juce::String& text) const
{
    return NumberText::toFloat(NumberText::readNumber(text)) / 20.0f;
}
