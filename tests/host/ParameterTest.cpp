// The parameters and programs as a host reads and sets them.

#include "HostAudio.h"
#include "HostEnvironment.h"
#include "HostedPlugin.h"
#include "SavedSettings.h"
#include "plugin/ParameterIndex.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
constexpr int numParameters = ParameterIndex::count;

struct ParameterExpectation
{
    const char* name;
    const char* label;
    float initialValue;
    int numSteps; // as a VST 3 host reads it
    bool discrete;
};

constexpr auto continuous = 0x7fffffff;

const ParameterExpectation expectedParameters[numParameters] = {
    {"Frequency", "kHz", 0.5f, continuous, false},
    {"Range", "dB", 0.35f, continuous, false},
    {"HF", "", 0.0f, 2, true},
    {"ListenMode", "", 0.0f, 3, true},
    {"In", "", 1.0f, 2, true},
};

std::string nameOf(const ::testing::TestParamInfo<PluginFormatKind>& info)
{
    return HostedPlugin::getFormatName(info.param).toStdString();
}

class HostParameters : public ::testing::TestWithParam<PluginFormatKind>
{
};

TEST_P(HostParameters, FiveInIndexOrderWithNamesUnitsAndInitialValues)
{
    auto plugin = HostedPlugin::instantiate(GetParam());
    ASSERT_NE(plugin, nullptr);

    const auto& parameters = plugin->getParameters();
    ASSERT_GE(parameters.size(), numParameters);

    for (int i = 0; i < numParameters; ++i)
    {
        SCOPED_TRACE(expectedParameters[i].name);
        EXPECT_EQ(parameters[i]->getName(1024), expectedParameters[i].name);
        EXPECT_EQ(parameters[i]->getLabel(), expectedParameters[i].label);
        EXPECT_EQ(parameters[i]->getValue(), expectedParameters[i].initialValue);
        EXPECT_TRUE(parameters[i]->isAutomatable());
    }

    // The VST 3 adapter adds its own two: the host's bypass switch and the
    // program list's selector.
    if (GetParam() == PluginFormatKind::vst3)
    {
        ASSERT_EQ(parameters.size(), numParameters + 2);
        EXPECT_EQ(parameters[numParameters], plugin->getBypassParameter());
        EXPECT_EQ(parameters[numParameters]->getName(1024), "Bypass");
        EXPECT_EQ(parameters[numParameters + 1]->getName(1024), "Program");
    }
    else
    {
        EXPECT_EQ(parameters.size(), numParameters);
    }
}

TEST(Vst3Parameters, StepCountsDiscretenessAndDefaults)
{
    auto plugin = HostedPlugin::instantiate(PluginFormatKind::vst3);
    ASSERT_NE(plugin, nullptr);
    ASSERT_GE(plugin->getParameters().size(), numParameters);

    for (int i = 0; i < numParameters; ++i)
    {
        const auto* parameter = plugin->getParameters()[i];
        SCOPED_TRACE(expectedParameters[i].name);
        EXPECT_EQ(parameter->getNumSteps(), expectedParameters[i].numSteps);
        EXPECT_EQ(parameter->isDiscrete(), expectedParameters[i].discrete);
        EXPECT_EQ(parameter->getDefaultValue(), expectedParameters[i].initialValue);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, HostParameters,
                         ::testing::Values(PluginFormatKind::vst3, PluginFormatKind::vst2), nameOf);

/** Values a host sets on one parameter, each with the text it then reads back. */
struct TextCase
{
    int index;
    std::vector<std::pair<float, const char*>> texts;
};

class ParameterTexts : public ::testing::TestWithParam<PluginFormatKind>
{
};

// The text the plug-in itself gives for a value the host has set (VST 2
// hosts ask for the current value's text only).
TEST_P(ParameterTexts, AreThePluginsOwnForTheValueSet)
{
    const TextCase cases[] = {
        {ParameterIndex::frequency, {{0.0f, "0.42"}, {0.5f, "2.74"}, {1.0f, "5.68"}}},
        {ParameterIndex::range, {{0.0f, "0.0"}, {0.35f, "7.0"}, {1.0f, "20.0"}}},
        {ParameterIndex::hf, {{1.0f, "On"}, {0.0f, "Off"}}},
        {ParameterIndex::listenMode, {{0.5f, "Detector"}, {1.0f, "DS"}, {0.0f, "Out"}}},
        {ParameterIndex::in, {{0.0f, "Bypass"}, {1.0f, "In"}}},
    };

    auto plugin = HostedPlugin::instantiate(GetParam());
    ASSERT_NE(plugin, nullptr);
    ASSERT_GE(plugin->getParameters().size(), numParameters);

    for (const auto& c : cases)
    {
        auto* parameter = plugin->getParameters()[c.index];

        for (const auto& [value, text] : c.texts)
        {
            parameter->setValue(value);
            EXPECT_EQ(parameter->getCurrentValueAsText(), text)
                << expectedParameters[c.index].name << " at " << value;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ParameterTexts,
                         ::testing::Values(PluginFormatKind::vst3, PluginFormatKind::vst2), nameOf);

class HostPrograms : public ::testing::TestWithParam<PluginFormatKind>
{
};

TEST_P(HostPrograms, ThreeNamedProgramsStartingWithDefault)
{
    auto plugin = HostedPlugin::instantiate(GetParam());
    ASSERT_NE(plugin, nullptr);

    ASSERT_EQ(plugin->getNumPrograms(), 3);
    EXPECT_EQ(plugin->getProgramName(0), "default");
    EXPECT_EQ(plugin->getProgramName(1), "Soft");
    EXPECT_EQ(plugin->getProgramName(2), "Strong");
    EXPECT_EQ(plugin->getCurrentProgram(), 0);
}

TEST_P(HostPrograms, SelectingOneGivesItsParameterValues)
{
    struct ProgramCase
    {
        int index;
        float values[numParameters];
    };

    // Program 0 last: it must undo what the others set.
    const ProgramCase programs[] = {
        {1, {0.75f, 0.3f, 1.0f, 0.0f, 1.0f}},
        {2, {0.5f, 0.45f, 0.0f, 0.0f, 1.0f}},
        {0, {0.5f, 0.35f, 0.0f, 0.0f, 1.0f}},
    };

    auto plugin = HostedPlugin::instantiate(GetParam());
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(hostaudio::prepare(*plugin, 2, 48000.0, 512));

    auto block = hostaudio::makeNoise(2, 512, 0.1f);

    for (const auto& program : programs)
    {
        SCOPED_TRACE("program " + std::to_string(program.index));

        plugin->setCurrentProgram(program.index);
        // A VST 3 plug-in takes the change with its next audio call.
        hostaudio::process(*plugin, block, 512);
        HostEnvironment::runMessageLoop(50);

        EXPECT_EQ(plugin->getCurrentProgram(), program.index);
        EXPECT_EQ(savedSettingsValues(*plugin),
                  std::vector<float>(std::begin(program.values), std::end(program.values)));

        // What the host shows: JUCE's VST 2 host asks the plug-in for every value, its VST 3 host
        // reads them back from the edit controller when told they changed.
        for (int i = 0; i < numParameters; ++i)
            EXPECT_NEAR(plugin->getParameters()[i]->getValue(), program.values[i], 1.0e-6)
                << expectedParameters[i].name;
    }

    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(Formats, HostPrograms,
                         ::testing::Values(PluginFormatKind::vst3, PluginFormatKind::vst2), nameOf);
} // namespace
