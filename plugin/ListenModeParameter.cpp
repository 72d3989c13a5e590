/*
 * Maps normalised values to listen indices through listenIndexOf, which setValue and getText share
 * so the stored mode and its text agree. getValue maps the mode back as mode * 0.5, and each set
 * asks the owning processor to refresh the engine.
 */
#include "plugin/ListenModeParameter.h"

#include "plugin/PluginProcessor.h"

#include <cmath>
#include <limits>

ListenModeParameter::ListenModeParameter(Dqm359AudioProcessor* ownerToUpdate) noexcept : owner(ownerToUpdate)
{
}

ListenModeParameter::~ListenModeParameter() = default;

int ListenModeParameter::listenIndexOf(float value) noexcept
{
    const auto twice = value + value; // doubled in float on purpose: 0.24999999f stays below 0.5
    // Rounds half up in double: 0.25f gives 0.5 + 0.5 = 1.0 and index 1, 0.74f gives about 1.98
    // and index 1, and 1.0f gives 2.5 and index 2.
    const auto rounded = (double)twice + 0.5;

    // A NaN input stays NaN through the sum, and casting it would be undefined.
    if (std::isnan(rounded))
        return 0;

    // A cast of a double outside the int range is undefined: saturate instead.
    if (rounded >= (double)std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();

    if (rounded <= (double)std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();

    return (int)rounded;
}

float ListenModeParameter::getValue() const noexcept
{
    return (float)mode.load() * 0.5f;
}

void ListenModeParameter::setValue(float newValue) noexcept
{
    if (!std::isnan(newValue))
        mode = listenIndexOf(newValue);

    // The update runs even when a NaN left the mode unchanged.
    if (owner != nullptr)
        owner->updateEngine();
}

float ListenModeParameter::getDefaultValue() const
{
    return 0.0f;
}

juce::String ListenModeParameter::getName(int maximumStringLength) const
{
    return maximumStringLength > 5 ? "ListenMode" : "Lstn";
}

juce::String ListenModeParameter::getLabel() const
{
    return {};
}

int ListenModeParameter::getNumSteps() const
{
    return 3;
}

bool ListenModeParameter::isDiscrete() const
{
    return true;
}

juce::String ListenModeParameter::getText(float value, int maximumStringLength) const
{
    switch (listenIndexOf(value))
    {
    case 0:
        return "Out";
    case 1:
        return maximumStringLength > 7 ? "Detector" : "Det.";
    case 2:
        return "DS";
    default:
        // Reached from values outside 0..1, such as 1.5 (index 3) or -1.0 (index -1).
        return "Err";
    }
}

float ListenModeParameter::getValueForText(const juce::String& text) const
{
    if (text.startsWith("O"))
        return 0.0f;

    if (text.startsWith("De"))
        return 0.5f;

    // Any other text, "DS" or an empty one included, selects mode 2.
    return 1.0f;
}
