/*
 * Holds the HF switch as an atomic bool that setValue sets by thresholding a normalised value at
 * 0.5 and getValue reports as 0 or 1. Each set then asks the owning processor to copy every
 * parameter into the engine.
 */
#include "plugin/HFParameter.h"

#include "plugin/PluginProcessor.h"

HFParameter::HFParameter(Dqm359AudioProcessor* ownerToUpdate) noexcept : owner(ownerToUpdate) {}

HFParameter::~HFParameter() = default;

float HFParameter::getValue() const noexcept
{
    return isOn ? 1.0f : 0.0f;
}

void HFParameter::setValue(float newValue) noexcept
{
    isOn = newValue >= 0.5f;

    // Runs on every set, even when the switch did not change.
    if (owner != nullptr)
        owner->updateEngine();
}

float HFParameter::getDefaultValue() const
{
    return 0.0f;
}

juce::String HFParameter::getName(int) const
{
    return "HF";
}

juce::String HFParameter::getLabel() const
{
    return {};
}

int HFParameter::getNumSteps() const
{
    return 2;
}

bool HFParameter::isDiscrete() const
{
    return true;
}

juce::String HFParameter::getText(float value, int) const
{
    return value >= 0.5f ? "On" : "Off";
}

float HFParameter::getValueForText(const juce::String& text) const
{
    return text.startsWith("On") ? 1.0f : 0.0f;
}
