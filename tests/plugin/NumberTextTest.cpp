/*
 * Checks the NumberText helpers against fixed cases. Fixed-decimal text must round the magnitude
 * half up. Twenty-significant-digit text must match printf's %.20g. Reading a string takes only
 * its leading number, giving 0 when there is none. Narrowing a double to a float must saturate to
 * infinity and keep NaN. Each test stands alone and shares no state.
 */
#include "plugin/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace
{
// One fixed-decimal case: the value, how many decimals are asked for, and the exact text expected.
struct FixedCase
{
    double value;
    int decimals;
    const char* text;

    // Lets gtest print a failing case as its value and decimals.
    friend std::ostream& operator<<(std::ostream& out, const FixedCase& c)
    {
        return out << c.value << " with " << c.decimals << " decimals";
    }
};

class FixedText : public ::testing::TestWithParam<FixedCase>
{
};

TEST_P(FixedText, RoundsTheMagnitudeHalfUpAndSignsEveryNegative)
{
    const auto& c = GetParam();
    EXPECT_EQ(NumberText::toFixed(c.value, c.decimals), c.text) << c.value;
}

// 1.25 is exact in binary, so "1.3" shows a true tie rounding away from zero. -0.001 keeps its
// sign as "-0.0" while -0.0 itself prints "0.0". NaN and the infinities come out as nan, inf and
// -inf whatever the decimals.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixedText,
    ::testing::Values(FixedCase{1.25, 1, "1.3"}, // half up, not to even
                      FixedCase{-1.25, 1, "-1.3"}, FixedCase{7.0, 1, "7.0"}, FixedCase{0.0, 1, "0.0"},
                      FixedCase{20.0, 1, "20.0"}, FixedCase{0.05, 1, "0.1"}, FixedCase{0.04999, 1, "0.0"},
                      FixedCase{-0.001, 1, "-0.0"}, FixedCase{-0.0, 1, "0.0"}, FixedCase{0.999, 2, "1.00"},
                      FixedCase{2.7358, 2, "2.74"}, FixedCase{0.005, 2, "0.01"}, FixedCase{123.4, 0, "123"},
                      FixedCase{1.0e25, 1,
                                "10000000000000000476472934.4"}, // the double 1e26, beyond any integer type
                      FixedCase{std::numeric_limits<double>::quiet_NaN(), 1, "nan"},
                      FixedCase{std::numeric_limits<double>::infinity(), 2, "inf"},
                      FixedCase{-std::numeric_limits<double>::infinity(), 2, "-inf"}));

TEST(GeneralText, GivesTheSettingsTexts)
{
    // The float cases are widened to double first, so the text shows the float's exact stored
    // value: 0.35f prints as 0.34999999403953552246, not as the decimal it was written as. 1e20
    // switches to exponent form.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0"},
        {1.0, "1"},
        {0.5, "0.5"},
        {0.75, "0.75"},
        {1.5, "1.5"},
        {(double)0.35f, "0.34999999403953552246"},
        {(double)0.3f, "0.30000001192092895508"},
        {(double)0.45f, "0.44999998807907104492"},
        {(double)0.4f, "0.40000000596046447754"},
        {(double)1.0e-5f, "9.9999997473787516356e-06"},
        {1.0e20, "1e+20"},
        {-2.5, "-2.5"},
    };

    for (const auto& [value, text] : cases)
        EXPECT_EQ(NumberText::toGeneral20(value), text) << value;
}

TEST(GeneralText, AgreesWithPrintfInTheClassicLocale)
{
    // Floats from tiny to huge, both signs, as normalised values can be.
    juce::Random random(42);

    for (int i = 0; i < 20000; ++i)
    {
        // Random 32-bit patterns reinterpreted as floats reach every exponent, subnormals
        // included. The fixed seed keeps runs repeatable, and NaN and infinity patterns are
        // skipped.
        const auto bits = (juce::uint32)random.nextInt();
        float value;
        std::memcpy(&value, &bits, sizeof(value));

        if (!std::isfinite(value))
            continue;

        char expected[64];
        std::snprintf(expected, sizeof(expected), "%.20g", (double)value);
        ASSERT_EQ(NumberText::toGeneral20((double)value), expected);
    }
}

TEST(ReadNumber, ReadsTheLeadingNumberOnly)
{
    EXPECT_DOUBLE_EQ(NumberText::readNumber("7.0 dB"), 7.0);
    EXPECT_DOUBLE_EQ(NumberText::readNumber("  -2.74kHz"), -2.74);
    EXPECT_DOUBLE_EQ(NumberText::readNumber("1e3"), 1000.0);
    // With no leading number the result is 0.0, the same as for the text "0".
    EXPECT_EQ(NumberText::readNumber("abc"), 0.0);
    EXPECT_EQ(NumberText::readNumber(""), 0.0);
}

TEST(ToFloat, SaturatesBeyondTheFloatRange)
{
    EXPECT_EQ(NumberText::toFloat(0.35), 0.35f);
    // Values beyond the float range become infinities of the same sign rather than the largest
    // float.
    EXPECT_EQ(NumberText::toFloat(1.0e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ(NumberText::toFloat(-1.0e300), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(NumberText::toFloat(std::nan(""))));
}
} // namespace
