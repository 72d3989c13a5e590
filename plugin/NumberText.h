#pragma once
#include <juce_core/juce_core.h>

/** Number texts of the parameters and the saved settings, independent of the C locale.

    JUCE 7 keeps its own number converters private and its public String (double, int)
    rounds and signs differently, so these produce the exact texts hosts and saved
    settings have always seen.
*/
namespace NumberText
{
/** Fixed point with exactly numDecimals (0..15) decimals: the magnitude rounded half up
    (integer part of |value| * 10^numDecimals + 0.5), a 0 before the point below 1, and a
    minus sign before any value below zero, so -0.001 gives "-0.0" and -0.0 gives "0.0".
    Not-a-number and infinities give "nan", "inf" and "-inf".
*/
juce::String toFixed(double value, int numDecimals);

/** The general form with 20 significant digits that printf's %.20g gives in the classic
    locale: 0.34999999403953552246, 1, 0.5, 1e-05.
*/
juce::String toGeneral20(double value);

/** The leading decimal number of a text (leading white space skipped, anything after the
    number ignored); 0 when the text starts with no number.
*/
double readNumber(const juce::String& text) noexcept;

/** The float nearest to value, saturating to an infinity beyond the float range (where a
    plain cast would be undefined).
*/
float toFloat(double value) noexcept;
} // namespace NumberText
