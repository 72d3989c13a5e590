/*
 * Checks the five parameters the processor registers: their identity and default text by index,
 * and that the processor's typed pointers match the registration order. It also checks how each
 * parameter type turns a normalised value into the engine-unit field it keeps, back into a value,
 * into text, and from typed text. Frequency follows a nine-point resistance taper and shows half
 * the corner frequency in kHz, range is twenty times the value in dB, HF and In switch at one
 * half, and listen mode stores an index. Single parameters are built with nullptr so they can be
 * tested alone.
 */
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Used to check that each parameter either ignores NaN or treats it as off or zero.
const auto nan = std::numeric_limits<float>::quiet_NaN();

/** Identity of each parameter as registered by the processor, by index. */
struct IdentityCase
{
    int index;
    const char* name;
    const char* label;
    // 2 for the two switches, 3 for listen mode, and continuous for the two knobs.
    int numSteps;
    bool discrete;
    float defaultValue;
    const char* defaultText;
};

class ParameterIdentity : public ::testing::TestWithParam<IdentityCase>
{
protected:
    Dqm359AudioProcessor processor;
};

TEST_P(ParameterIdentity, MatchesItsIndex)
{
    const auto& c = GetParam();
    // Indexed by ParameterIndex, so a change in registration order shows up as a wrong name here.
    const auto* parameter = processor.getParameters()[c.index];
    ASSERT_NE(parameter, nullptr);

    EXPECT_EQ(parameter->getName(512), c.name);
    EXPECT_EQ(parameter->getLabel(), c.label);
    EXPECT_EQ(parameter->getNumSteps(), c.numSteps);
    EXPECT_EQ(parameter->isDiscrete(), c.discrete);
    EXPECT_EQ(parameter->getDefaultValue(), c.defaultValue);
    // A fresh processor must hold its defaults, not merely report them.
    EXPECT_EQ(parameter->getValue(), c.defaultValue);
    // The default text is the text of the current value: frequency 0.5 sits at 1680 ohms, whose
    // 5471.66 Hz corner halved is 2.74 kHz.
    EXPECT_EQ(parameter->getText(parameter->getValue(), 1024), c.defaultText);
    EXPECT_TRUE(parameter->isAutomatable());
    EXPECT_FALSE(parameter->isOrientationInverted());
    EXPECT_FALSE(parameter->isMetaParameter());
}

// The step count expected from the parameters that are not stepped.
constexpr int continuous = std::numeric_limits<int>::max();

INSTANTIATE_TEST_SUITE_P(
    Registered, ParameterIdentity,
    ::testing::Values(IdentityCase{ParameterIndex::frequency, "Frequency", "kHz", continuous, false, 0.5f,
                                   "2.74"},
                      IdentityCase{ParameterIndex::range, "Range", "dB", continuous, false, 0.35f, "7.0"},
                      IdentityCase{ParameterIndex::hf, "HF", "", 2, true, 0.0f, "Off"},
                      IdentityCase{ParameterIndex::listenMode, "ListenMode", "", 3, true, 0.0f, "Out"},
                      IdentityCase{ParameterIndex::in, "In", "", 2, true, 1.0f, "In"}));

TEST(ProcessorParameters, PointersMatchTheRegistrationOrder)
{
    Dqm359AudioProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ(parameters.size(), ParameterIndex::count);
    EXPECT_EQ(parameters[ParameterIndex::frequency], processor.frequencyParam);
    EXPECT_EQ(parameters[ParameterIndex::range], processor.rangeParam);
    EXPECT_EQ(parameters[ParameterIndex::hf], processor.hfParam);
    EXPECT_EQ(parameters[ParameterIndex::listenMode], processor.listenModeParam);
    EXPECT_EQ(parameters[ParameterIndex::in], processor.inParam);

    // The typed fields hold engine units: ohms for frequency, dB for range, a flag for each
    // switch, and a mode index.
    EXPECT_EQ(processor.frequencyParam->resistance, 1680.0);
    EXPECT_EQ(processor.rangeParam->valueDb, 7.0); // exactly, not 0.35f * 20
    EXPECT_FALSE(processor.hfParam->isOn);
    EXPECT_EQ(processor.listenModeParam->mode, 0);
    EXPECT_TRUE(processor.inParam->isOn);
}

//==============================================================================
TEST(FrequencyTaper, HoldsTheNinePointsInOrder)
{
    const auto& points = FrequencyParameter::taper.points;
    ASSERT_EQ(points.size(), 9);

    // The ohms fall as the knob turns up, at positions 0, 0.125, ... 1.0. Multiples of 0.125 are
    // exact in binary, so comparing the positions with EXPECT_EQ is sound.
    const double ohms[] = {19300, 15400, 8060, 3070, 1680, 1100, 630, 130, 10};

    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ(points[i].param, i * 0.125);
        EXPECT_EQ(points[i].value, ohms[i]);
    }
}

TEST(FrequencyParameter, ShowsHalfTheCornerAtEachTaperPoint)
{
    FrequencyParameter parameter(nullptr);
    // Each text is half the corner frequency in kHz to two decimals. For example, 19300 ohms gives
    // 845.43 Hz, which halves to 422.7 and shows as 0.42.
    const char* texts[] = {"0.42", "0.52", "0.92", "1.91", "2.74", "3.34", "4.06", "5.28", "5.68"};

    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(parameter.getText((float)i * 0.125f, 8), texts[i]) << "position " << i * 0.125;
}

TEST(FrequencyParameter, CornerFollowsTheEnginesModel)
{
    // The corner falls as resistance rises; these three points pin the model to within a hundredth
    // of a hertz.
    EXPECT_NEAR(FrequencyParameter::cornerFrequencyHz(0.0), 11440.75, 0.01);
    EXPECT_NEAR(FrequencyParameter::cornerFrequencyHz(1680.0), 5471.66, 0.01);
    EXPECT_NEAR(FrequencyParameter::cornerFrequencyHz(19300.0), 845.43, 0.01);
}

TEST(FrequencyParameter, ParsesTypedFiguresBackToKnobPositions)
{
    FrequencyParameter parameter(nullptr);

    // 2.74 lies just above the 2.7358 kHz shown at 0.5, so the position lands a little past 0.5. A
    // minus sign on the figure is ignored.
    EXPECT_NEAR(parameter.getValueForText("2.74"), 0.501056f, 1.0e-6f);
    EXPECT_EQ(parameter.getValueForText("-2.74"), parameter.getValueForText("2.74"));
    // 5.68 is just below the 5.72 kHz shown at zero ohms, so it lands near 1.0. In the loop below,
    // 0.42 falls under the 0.4227 kHz of position 0 and 6 lies over 5.72, so both give 0, as text
    // with no figure does.
    EXPECT_NEAR(parameter.getValueForText("5.68 kHz"), 0.999014f, 1.0e-6f);

    // Outside the knob's travel, no figure at all, and a figure too large for a float.
    for (auto* text : {"0.42", "0", "abc", "6", "", "1e300", "nan"})
        EXPECT_EQ(parameter.getValueForText(text), 0.0f) << text;
}

TEST(FrequencyParameter, InterpolatesTheResistanceAndReadsThePositionBack)
{
    FrequencyParameter parameter(nullptr);

    // Between two points of the taper the resistance lies on the straight line joining them.
    const std::pair<float, double> cases[] = {
        {0.0f, 19300.0}, {0.1f, 16180.0}, {0.3f, 6064.0}, {0.5f, 1680.0},
        {0.75f, 630.0},  {0.9f, 106.0},   {1.0f, 10.0},
    };

    // Worked example: 0.1 sits 0.8 of the way from 0 (19300) to 0.125 (15400), so 19300 - 0.8 *
    // 3900 = 16180. Likewise 0.9 is 0.2 of the way from 0.875 (130) to 1.0 (10), giving 106.
    for (const auto& [value, ohms] : cases)
    {
        parameter.setValue(value);
        EXPECT_NEAR(parameter.resistance, ohms, 0.01) << value;
        // Reading the position back from the resistance must undo the interpolation to within
        // 1e-6.
        EXPECT_NEAR(parameter.getValue(), value, 1.0e-6f);
    }

    parameter.setValue(0.75f);
    // A value exactly on a taper point gives that point's ohms with no rounding error.
    EXPECT_EQ(parameter.resistance, 630.0);
}

TEST(FrequencyParameter, OutsideTheTravelGoesToZeroOhms)
{
    FrequencyParameter parameter(nullptr);

    // Outside [0, 1], and for NaN, the parameter drops to zero ohms and reports 0 instead of
    // clamping to the nearer end.
    for (auto value : {1.5f, -0.25f, nan})
    {
        parameter.setValue(value);
        EXPECT_EQ(parameter.resistance, 0.0);
        EXPECT_EQ(parameter.getValue(), 0.0f);
    }

    // Text comes from the value passed, not from the stored state, so 1.5 shows the zero-ohm
    // corner of 11440.75 Hz, halved.
    EXPECT_EQ(parameter.getText(1.5f, 8), "5.72");
}

//==============================================================================
TEST(RangeParameter, ShowsDecibelsWithOneDecimal)
{
    RangeParameter parameter(nullptr);
    // The text is twenty times the value to one decimal, with no clamp: 0.123 gives 2.46, shown as
    // 2.5, and 1.5 gives 30.0. A tiny negative value keeps its minus sign.
    const std::pair<float, const char*> cases[] = {
        {0.35f, "7.0"},   {0.0f, "0.0"},     {1.0f, "20.0"}, {0.123f, "2.5"},
        {0.0025f, "0.0"}, {-0.001f, "-0.0"}, {-0.0f, "0.0"}, {1.5f, "30.0"},
    };

    for (const auto& [value, text] : cases)
        EXPECT_EQ(parameter.getText(value, 0), text) << value;
}

TEST(RangeParameter, ParsesDecibelsUnclamped)
{
    RangeParameter parameter(nullptr);
    // Parsing divides the leading number by twenty with no clamp, so -6 dB gives -0.3 and text
    // with no number gives 0.
    EXPECT_EQ(parameter.getValueForText("7.0 dB"), 0.35f);
    EXPECT_EQ(parameter.getValueForText("30"), 1.5f);
    EXPECT_EQ(parameter.getValueForText("-6"), -0.3f);
    EXPECT_EQ(parameter.getValueForText("loud"), 0.0f);
}

TEST(RangeParameter, GivesBackExactlyTheFloatSet)
{
    RangeParameter parameter(nullptr);
    EXPECT_EQ(parameter.valueDb, 7.0);

    parameter.setValue(0.35f);
    // Once set through a float, the dB value is that float's exact value times twenty:
    // 0.34999999403953552246 * 20.
    EXPECT_EQ(parameter.valueDb, 6.9999998807907104);

    // getValue must return the very float that was set, across the whole float range and outside
    // [0, 1].
    for (auto value : {0.0f, 0.35f, 0.3f, 1.0f, 0.123456789f, -0.3f, 1.5f, 1.0e-30f, 3.0e38f})
    {
        parameter.setValue(value);
        EXPECT_EQ(parameter.getValue(), value);
    }
}

TEST(RangeParameter, IgnoresNaN)
{
    RangeParameter parameter(nullptr);
    parameter.setValue(0.4f);
    parameter.setValue(nan);
    EXPECT_EQ(parameter.getValue(), 0.4f);
}

//==============================================================================
TEST(TwoStateParameters, SwitchOnFromOneHalf)
{
    HFParameter hf(nullptr);
    InParameter in(nullptr);
    const auto justBelowHalf = std::nextafter(0.5f, 0.0f);
    // The largest float below 0.5, the edge of the switch.
    const std::pair<float, bool> cases[] = {
        {0.5f, true}, {justBelowHalf, false}, {1.0f, true}, {0.0f, false},
        {7.0f, true}, {-1.0f, false},         {nan, false},
    };

    // A switch is on at 0.5 and above and off below it or for NaN, and afterwards it reports
    // exactly 1 or 0.
    for (const auto& [value, on] : cases)
    {
        hf.setValue(value);
        in.setValue(value);
        EXPECT_EQ(hf.isOn, on) << value;
        EXPECT_EQ(in.isOn, on) << value;
        EXPECT_EQ(hf.getValue(), on ? 1.0f : 0.0f);
        EXPECT_EQ(in.getValue(), on ? 1.0f : 0.0f);
        // The text depends only on the value passed, with the same threshold.
        EXPECT_EQ(hf.getText(value, 0), on ? "On" : "Off");
        EXPECT_EQ(in.getText(value, 0), on ? "In" : "Bypass");
    }
}

TEST(TwoStateParameters, ParseCaseSensitivePrefixes)
{
    HFParameter hf(nullptr);
    InParameter in(nullptr);

    // Parsing is case-sensitive and starts at the first character, so text beginning with On is
    // on, while a leading space or different case reads as off.
    for (auto* text : {"On", "On air"})
        EXPECT_EQ(hf.getValueForText(text), 1.0f) << text;

    for (auto* text : {"on", "ON", "", "Off", " On"})
        EXPECT_EQ(hf.getValueForText(text), 0.0f) << text;

    for (auto* text : {"In", "Inactive", "I"})
        EXPECT_EQ(in.getValueForText(text), 1.0f) << text;

    for (auto* text : {"Bypass", "in", ""})
        EXPECT_EQ(in.getValueForText(text), 0.0f) << text;
}

//==============================================================================
TEST(ListenModeParameter, StoresTheListenIndexUnclamped)
{
    ListenModeParameter parameter(nullptr);
    // The expected modes fit value * 2 + 0.5, cut toward zero and held to the int range, with no
    // clamp to 0..2. For example, -0.8 gives -1.1, so -1, and -0.74 gives -0.98, so 0.
    const std::pair<float, int> cases[] = {
        {0.0f, 0},
        {0.5f, 1},
        {1.0f, 2},
        {0.24999999f, 0},
        {0.25f, 1},
        {0.75f, 2},
        {1.3f, 3},
        {-0.8f, -1},
        {-0.74f, 0},
        {1.0e30f, std::numeric_limits<int>::max()},
        {-1.0e30f, std::numeric_limits<int>::min()},
    };

    for (const auto& [value, mode] : cases)
    {
        parameter.setValue(value);
        EXPECT_EQ(parameter.mode, mode) << value;
        // The value read back is mode / 2, so 1.3 comes back as 1.5.
        EXPECT_EQ(parameter.getValue(), (float)mode * 0.5f) << value;
    }
}

TEST(ListenModeParameter, KeepsItsModeOnNaN)
{
    ListenModeParameter parameter(nullptr);
    parameter.setValue(1.0f);
    parameter.setValue(nan);
    // NaN leaves the stored mode alone, yet the text for NaN is Out, not the text of the stored
    // mode.
    EXPECT_EQ(parameter.mode, 2);
    EXPECT_EQ(parameter.getText(nan, 8), "Out");
}

TEST(ListenModeParameter, ShortensTextsToTheSpaceGiven)
{
    ListenModeParameter parameter(nullptr);

    // Given fewer than six characters, the name shortens to Lstn.
    EXPECT_EQ(parameter.getName(5), "Lstn");
    EXPECT_EQ(parameter.getName(6), "ListenMode");
    EXPECT_EQ(parameter.getText(0.5f, 7), "Det.");
    EXPECT_EQ(parameter.getText(0.5f, 8), "Detector");
    EXPECT_EQ(parameter.getText(0.5f, 0), "Det."); // the value lists of stepped parameters ask with 0

    // The short texts fit any length given, and modes outside 0..2 show Err at every length.
    for (auto length : {0, 7, 8, 1024})
    {
        EXPECT_EQ(parameter.getText(0.0f, length), "Out");
        EXPECT_EQ(parameter.getText(1.0f, length), "DS");
        EXPECT_EQ(parameter.getText(1.3f, length), "Err");
        EXPECT_EQ(parameter.getText(-0.8f, length), "Err");
    }
}

TEST(ListenModeParameter, ParsesPrefixes)
{
    ListenModeParameter parameter(nullptr);
    // Out and Off both parse to 0, and both spellings of the detector parse to 0.5. Anything else,
    // including empty or lower-case text, gives 1.0.
    const std::pair<const char*, float> cases[] = {
        {"Out", 0.0f}, {"Off", 0.0f}, {"Det.", 0.5f}, {"Detector", 0.5f},
        {"DS", 1.0f},  {"Err", 1.0f}, {"", 1.0f},     {"detector", 1.0f},
    };

    for (const auto& [text, value] : cases)
        EXPECT_EQ(parameter.getValueForText(text), value) << text;
}
} // namespace
