/*
 * Holds the In switch as an atomic bool that setValue sets by thresholding at 0.5 and getValue
 * reports as 0 or 1. Each set asks the owning processor to refresh the engine.
 */
#include "plugin/InParameter.h"

#include "plugin/PluginProcessor.h"

InParameter::InParameter(Dqm359AudioProcessor* ownerToUpdate) noexcept : owner(ownerToUpdate) {}

InParameter::~InParameter() = default;

float InParameter::getValue() const noexcept
{
    return isOn ? 1.0f : 0.0f;
}

void InParameter::setValue(float newValue) noexcept
{
    isOn = newValue >= 0.5f;

    if (owner != nullptr)
        owner->updateEngine();
}

float InParameter::getDefaultValue() const
{
    return 1.0f;
}

juce::String InParameter::getName(int) const
{
    return "In";
}

juce::String InParameter::getLabel() const
{
    return {};
}

int InParameter::getNumSteps() const
{
    return 2;
}

bool InParameter::isDiscrete() const
{
    return true;
}

juce::String InParameter::getText(float value, int) const
{
    return value >= 0.5f ? "In" : "Bypass";
}

float InParameter::getValueForText(const juce::String& text) const
{
    // Only the first letter counts, so "Bypass" or an empty text gives 0, while any other text
    // starting with "I" gives 1.
    return text.startsWith("I") ? 1.0f : 0.0f;
}
