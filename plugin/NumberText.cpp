#include "plugin/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace NumberText
{
juce::String toFixed(double value, int numDecimals)
{
    jassert(numDecimals >= 0 && numDecimals <= 15);

    if (std::isnan(value))
        return "nan";

    if (std::isinf(value))
        return value < 0.0 ? "-inf" : "inf";

    // Beyond 2^53 the scaled magnitude is already whole, so the floor is exact and "%.0f"
    // prints its digits exactly: no integer type has to hold them.
    const auto scaled = std::floor(std::pow(10.0, numDecimals) * std::abs(value) + 0.5);

    char digits[400];
    std::snprintf(digits, sizeof(digits), "%.0f", scaled);

    auto text = juce::String(digits).paddedLeft('0', numDecimals + 1);

    if (numDecimals > 0)
        text = text.dropLastCharacters(numDecimals) + "." + text.getLastCharacters(numDecimals);

    return value < 0.0 ? "-" + text : text;
}

juce::String toGeneral20(double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 20);
    return juce::String(text, (size_t)(result.ptr - text));
}

double readNumber(const juce::String& text) noexcept
{
    auto position = text.getCharPointer(); // readDoubleValue advances the pointer it is given
    return juce::CharacterFunctions::readDoubleValue(position);
}

float toFloat(double value) noexcept
{
    constexpr auto largest = (double)std::numeric_limits<float>::max();

    if (value > largest)
        return std::numeric_limits<float>::infinity();

    if (value < -largest)
        return -std::numeric_limits<float>::infinity();

    return (float)value;
}
} // namespace NumberText
