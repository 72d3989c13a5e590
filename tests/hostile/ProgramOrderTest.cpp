// Programs and knobs set by a VST 3 host from several threads during audio: whatever the order, the
// plug-in ends up running and saving what the host shows, the last change winning.
//
// JUCE's host hands a change made on one of its other threads to the edit controller only at its
// next flush (a timer, or a save), after any change its message thread made since. The processor
// hears of every change, in order, with the host's next audio call.

#include "HostAudio.h"
#include "HostEnvironment.h"
#include "HostedPlugin.h"
#include "SavedSettings.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numKnobs = 5;
constexpr int bypassIndex = numKnobs, programIndex = numKnobs + 1; // the VST 3 adapter's own two

using Knobs = std::array<float, numKnobs>;

constexpr Knobs finalKnobs = {0.2f, 0.9f, 0.0f, 0.0f, 1.0f};
constexpr Knobs otherKnobs = {0.9f, 0.1f, 1.0f, 1.0f, 0.0f};
constexpr Knobs program0 = {0.5f, 0.35f, 0.0f, 0.0f, 1.0f}; // "default"
constexpr Knobs program1 = {0.75f, 0.3f, 1.0f, 0.0f, 1.0f}; // "Soft"
constexpr Knobs program2 = {0.5f, 0.45f, 0.0f, 0.0f, 1.0f}; // "Strong"

std::unique_ptr<juce::AudioPluginInstance> makePlugin()
{
    auto plugin = HostedPlugin::instantiate(PluginFormatKind::vst3, sampleRate, blockSize);

    if (plugin != nullptr && !hostaudio::prepare(*plugin, 2, sampleRate, blockSize))
        ADD_FAILURE() << "stereo refused";

    return plugin;
}

void processBlock(juce::AudioPluginInstance& plugin)
{
    auto block = hostaudio::makeNoise(2, blockSize, 0.1f);
    hostaudio::process(plugin, block, blockSize);
}

void setKnobs(juce::AudioPluginInstance& plugin, const Knobs& knobs)
{
    for (int i = 0; i < numKnobs; ++i)
        plugin.getParameters()[i]->setValue(knobs[(size_t)i]);
}

/** Runs f on a thread of its own, as a host's automation or network thread would, and waits. */
template <typename Function> void onAnotherThread(Function&& f)
{
    std::thread(std::forward<Function>(f)).join();
}

/** The level in dB of a sibilant tone through the plug-in, once its detectors have settled. */
double sibilantLevelDb(juce::AudioPluginInstance& plugin)
{
    constexpr double frequency = 8000.0;
    const int settle = 32 * blockSize, measure = 16 * blockSize;

    auto signal = hostaudio::makeSine(2, settle + measure, frequency, sampleRate, 0.5f);
    hostaudio::process(plugin, signal, blockSize);

    return juce::Decibels::gainToDecibels(
        hostaudio::amplitudeAt(signal, 0, settle, measure, frequency, sampleRate));
}

/** Checks that the host shows the given values, once its message loop has run, and the plug-in saves
    them, without an audio call. */
void expectShowsAndSaves(juce::AudioPluginInstance& plugin, const Knobs& expected)
{
    // The plug-in asks the host to read back the values of a program it loaded from its own message
    // loop, never from inside a call of the host's.
    HostEnvironment::runMessageLoop(250);

    for (int i = 0; i < numKnobs; ++i)
        EXPECT_EQ(plugin.getParameters()[i]->getValue(), expected[(size_t)i]) << "the host shows knob " << i;

    const auto saved = savedSettingsValues(plugin);
    ASSERT_EQ(saved.size(), (size_t)numKnobs);

    for (int i = 0; i < numKnobs; ++i)
        EXPECT_NEAR(saved[(size_t)i], expected[(size_t)i], 1.0e-6) << "the plug-in saves knob " << i;
}

/** Checks that the host shows the given values and the plug-in runs and saves them. */
void expectRunsAndSaves(juce::AudioPluginInstance& plugin, const Knobs& expected)
{
    expectShowsAndSaves(plugin, expected);

    // The engine itself, against a fresh instance given the same values.
    auto fresh = makePlugin();
    ASSERT_NE(fresh, nullptr);
    setKnobs(*fresh, expected);
    processBlock(*fresh);

    EXPECT_NEAR(sibilantLevelDb(plugin), sibilantLevelDb(*fresh), 0.5) << "dB, against a fresh instance";

    fresh->releaseResources();
}

//==============================================================================
enum class Step
{
    program1Elsewhere, // another host thread selects program 1
    program2Here,      // the host's message thread selects program 2
    otherKnobsElsewhere,
    finalKnobsHere,
    block, // one audio call
    pause, // no audio call for a while, as a host that stops calling without saying so
    save,  // the host saves, handing the edit controller its pending changes first
};

struct OrderCase
{
    const char* name;
    std::vector<Step> steps;
    Knobs expected; // the last change's values
};

std::ostream& operator<<(std::ostream& out, const OrderCase& c)
{
    return out << c.name;
}

class ProgramOrder : public ::testing::TestWithParam<OrderCase>
{
};

TEST_P(ProgramOrder, LastChangeWinsInTheHostAndThePlugin)
{
    auto plugin = makePlugin();
    ASSERT_NE(plugin, nullptr);
    processBlock(*plugin); // audio is running

    auto& parameters = plugin->getParameters();
    ASSERT_EQ(parameters.size(), numKnobs + 2);

    for (const auto step : GetParam().steps)
    {
        switch (step)
        {
        case Step::program1Elsewhere:
            onAnotherThread([&] { parameters[programIndex]->setValue(0.5f); });
            break;
        case Step::program2Here:
            plugin->setCurrentProgram(2);
            break;
        case Step::otherKnobsElsewhere:
            onAnotherThread([&] { setKnobs(*plugin, otherKnobs); });
            break;
        case Step::finalKnobsHere:
            setKnobs(*plugin, finalKnobs);
            break;
        case Step::block:
            processBlock(*plugin);
            break;
        case Step::pause:
            juce::Thread::sleep(500);
            break;
        case Step::save:
            savedSettingsValues(*plugin);
            break;
        }
    }

    expectRunsAndSaves(*plugin, GetParam().expected);
    plugin->releaseResources();
}

using S = Step;

INSTANTIATE_TEST_SUITE_P(
    Interleavings, ProgramOrder,
    ::testing::Values(
        // The program reaches the edit controller after the knobs the host set later.
        OrderCase{"ProgramElsewhereThenKnobs",
                  {S::program1Elsewhere, S::finalKnobsHere, S::block, S::save, S::block},
                  finalKnobs},
        // The same, with the program already running when the knobs come.
        OrderCase{"ProgramElsewhereHeardThenKnobs",
                  {S::program1Elsewhere, S::block, S::finalKnobsHere, S::block, S::save, S::block},
                  finalKnobs},
        // Older knob values reach the edit controller after newer ones.
        OrderCase{"KnobsElsewhereThenKnobs",
                  {S::otherKnobsElsewhere, S::finalKnobsHere, S::block, S::save, S::block},
                  finalKnobs},
        // An older program reaches the edit controller after a newer one and the knobs.
        OrderCase{"ProgramsFromTwoThreadsThenKnobs",
                  {S::program1Elsewhere, S::block, S::program2Here, S::block, S::finalKnobsHere, S::block,
                   S::save, S::block},
                  finalKnobs},
        // The same two, however long the host waits before handing the late copies over.
        OrderCase{"KnobsElsewhereThenKnobsThenPause",
                  {S::otherKnobsElsewhere, S::finalKnobsHere, S::block, S::pause, S::save, S::block},
                  finalKnobs},
        OrderCase{"ProgramsFromTwoThreadsThenPause",
                  {S::program1Elsewhere, S::block, S::program2Here, S::block, S::finalKnobsHere, S::block,
                   S::pause, S::save, S::block},
                  finalKnobs},
        // Orders that never lost anything, the last with the program last.
        OrderCase{"ProgramThenKnobsOnOneThread",
                  {S::program2Here, S::block, S::finalKnobsHere, S::block, S::save, S::block},
                  finalKnobs},
        OrderCase{"KnobsThenProgram",
                  {S::finalKnobsHere, S::block, S::program2Here, S::block, S::save, S::block},
                  program2}),
    [](const auto& info) { return std::string(info.param.name); });

//==============================================================================
// Hosts name the program nearest the program parameter's value; the plug-in runs that one, whether
// the value comes with audio or, with none running, to the edit controller.
class ProgramParameterValues : public ::testing::TestWithParam<bool>
{
};

TEST_P(ProgramParameterValues, SelectTheProgramTheHostNames)
{
    const bool withAudio = GetParam();

    struct ValueCase
    {
        float value;
        int program;
        Knobs knobs;
    };

    // Each differs from the one before, so each loads a program.
    const ValueCase cases[] = {
        {0.3f, 1, program1},
        {0.8f, 2, program2},
        {0.2f, 0, program0},
        {0.7f, 1, program1},
    };

    auto plugin = makePlugin();
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->getParameters().size(), numKnobs + 2);

    for (const auto& c : cases)
    {
        SCOPED_TRACE("program parameter at " + std::to_string(c.value));
        plugin->getParameters()[programIndex]->setValue(c.value);

        if (withAudio)
            processBlock(*plugin);

        ASSERT_EQ(plugin->getCurrentProgram(), c.program) << "the program the host names";
        const auto saved = savedSettingsValues(*plugin);
        ASSERT_EQ(saved.size(), (size_t)numKnobs);

        for (int i = 0; i < numKnobs; ++i)
            EXPECT_NEAR(saved[(size_t)i], c.knobs[(size_t)i], 1.0e-6) << "knob " << i;
    }

    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(Paths, ProgramParameterValues, ::testing::Bool(),
                         [](const auto& info)
                         { return std::string(info.param ? "WithAudio" : "WithoutAudio"); });

//==============================================================================
// A program the host selects, on its message thread (its edit controller hears of it first) or on
// another thread (its audio calls carry it first), with or without audio calls after it: after one
// pass of the host's message loop the host shows the program's values, the plug-in runs them and
// saves them, and restoring that state changes nothing the host shows.
enum class Where
{
    here,     // the host's message thread
    elsewhere // another host thread
};

struct Selection
{
    Where where;
    int index; // as the host asks for it; the program parameter maps it onto a program
};

struct SelectionCase
{
    const char* name;
    std::vector<Selection> selections; // one after another, each checked
};

std::ostream& operator<<(std::ostream& out, const SelectionCase& c)
{
    return out << c.name;
}

class ProgramSelection : public ::testing::TestWithParam<std::tuple<SelectionCase, bool>>
{
};

constexpr Knobs startKnobs = {0.3f, 0.2f, 0.0f, 0.0f, 1.0f}; // no program's values

Knobs programKnobs(int index)
{
    const Knobs programs[] = {program0, program1, program2};
    return programs[juce::jlimit(0, 2, index)];
}

Knobs hostView(juce::AudioPluginInstance& plugin)
{
    Knobs knobs{};

    for (int i = 0; i < numKnobs; ++i)
        knobs[(size_t)i] = plugin.getParameters()[i]->getValue();

    return knobs;
}

TEST_P(ProgramSelection, IsWhatTheHostShowsThePluginRunsAndSaves)
{
    const auto& [c, audioAfter] = GetParam();

    auto plugin = makePlugin();
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->getParameters().size(), numKnobs + 2);

    setKnobs(*plugin, startKnobs);
    processBlock(*plugin);
    processBlock(*plugin);
    HostEnvironment::runMessageLoop(50);

    for (const auto& selection : c.selections)
    {
        SCOPED_TRACE("program " + std::to_string(selection.index) +
                     (selection.where == Where::here ? " here" : " elsewhere"));

        if (selection.where == Where::here)
            plugin->setCurrentProgram(selection.index);
        else
            onAnotherThread([&] { plugin->setCurrentProgram(selection.index); });

        // The host's audio thread.
        if (audioAfter)
            onAnotherThread(
                [&]
                {
                    processBlock(*plugin);
                    processBlock(*plugin);
                });

        HostEnvironment::runMessageLoop(250);

        EXPECT_EQ(plugin->getCurrentProgram(), juce::jlimit(0, 2, selection.index)) << "the host's program";
        expectShowsAndSaves(*plugin, programKnobs(selection.index));
    }

    // Opening what was saved shows the host nothing new.
    const auto shown = hostView(*plugin);
    juce::MemoryBlock state;
    plugin->getStateInformation(state);
    plugin->setStateInformation(state.getData(), (int)state.getSize());
    HostEnvironment::runMessageLoop(50);
    EXPECT_EQ(hostView(*plugin), shown) << "restored, the host shows these";

    expectRunsAndSaves(*plugin, programKnobs(c.selections.back().index));
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, ProgramSelection,
    ::testing::Combine(::testing::Values(SelectionCase{"SoftHere", {{Where::here, 1}}},
                                         SelectionCase{"StrongHere", {{Where::here, 2}}},
                                         // Outside the list: the program parameter maps these onto its ends.
                                         SelectionCase{"BelowTheListHere", {{Where::here, -1}}},
                                         SelectionCase{"AboveTheListHere", {{Where::here, 3}}},
                                         SelectionCase{"SoftElsewhere", {{Where::elsewhere, 1}}},
                                         SelectionCase{"OneAfterAnother",
                                                       {{Where::here, 1},
                                                        {Where::elsewhere, 2},
                                                        {Where::here, 0},
                                                        {Where::elsewhere, 1}}}),
                       ::testing::Bool()),
    [](const auto& info)
    {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "WithAudio" : "WithoutAudio");
    });

//==============================================================================
// Selections that come back to a program selected a moment before, faster than the host's message
// loop hands its edit controller the copies: the last one is what the host shows and the plug-in
// runs and saves, however many the host's message thread and its other threads made in between.
enum class Act
{
    here0, // the host's message thread selects a program
    here1,
    here2,
    elsewhere0, // another host thread selects a program: the audio calls carry it first
    elsewhere1,
    elsewhere2,
    block, // one audio call
    loop   // a pass of the host's message loop
};

struct SequenceCase
{
    const char* name;
    std::vector<Act> acts;
    int expected; // the last program selected
};

std::ostream& operator<<(std::ostream& out, const SequenceCase& c)
{
    return out << c.name;
}

class ProgramSequence : public ::testing::TestWithParam<SequenceCase>
{
};

TEST_P(ProgramSequence, TheLastSelectionIsWhatTheHostShowsAndThePluginRuns)
{
    auto plugin = makePlugin();
    ASSERT_NE(plugin, nullptr);
    processBlock(*plugin);
    HostEnvironment::runMessageLoop(50);

    for (const auto act : GetParam().acts)
    {
        const auto index = act == Act::here0 || act == Act::elsewhere0   ? 0
                           : act == Act::here1 || act == Act::elsewhere1 ? 1
                                                                         : 2;
        switch (act)
        {
        case Act::here0:
        case Act::here1:
        case Act::here2:
            plugin->setCurrentProgram(index);
            break;
        case Act::elsewhere0:
        case Act::elsewhere1:
        case Act::elsewhere2:
            onAnotherThread([&] { plugin->setCurrentProgram(index); });
            break;
        case Act::block:
            processBlock(*plugin);
            break;
        case Act::loop:
            HostEnvironment::runMessageLoop(250);
            break;
        }
    }

    EXPECT_EQ(plugin->getCurrentProgram(), GetParam().expected) << "the host's program";
    expectRunsAndSaves(*plugin, programKnobs(GetParam().expected));
    plugin->releaseResources();
}

using A = Act;

INSTANTIATE_TEST_SUITE_P(
    Hosts, ProgramSequence,
    ::testing::Values(
        SequenceCase{"AwayAndBackElsewhere",
                     {A::elsewhere2, A::block, A::elsewhere0, A::block, A::loop, A::block, A::block, A::loop},
                     0},
        SequenceCase{"HereThenAwayAndBackElsewhere",
                     {A::here1, A::block, A::loop, A::elsewhere2, A::block, A::elsewhere1, A::block, A::loop,
                      A::block, A::block, A::loop},
                     1},
        SequenceCase{"FourQuickSelections",
                     {A::here1, A::elsewhere2, A::block, A::here0, A::elsewhere1, A::block, A::loop, A::block,
                      A::loop},
                     1},
        SequenceCase{"FourQuickSelectionsWithoutAudioBetween",
                     {A::elsewhere2, A::here1, A::elsewhere0, A::here2, A::block, A::loop, A::block, A::loop},
                     2}),
    [](const auto& info) { return std::string(info.param.name); });

//==============================================================================
// Edits the host's audio calls do not carry reach the plug-in through the edit controller, and a
// state saved straight after holds them: once the host has stopped the calls (saying so or not), and
// for parameters they have not carried.
struct StopCase
{
    const char* name;
    bool release;  // the host says so (setProcessing and setActive off)
    int silenceMs; // how long the host has made no audio call
};

std::ostream& operator<<(std::ostream& out, const StopCase& c)
{
    return out << c.name;
}

class AfterAudioStops : public ::testing::TestWithParam<StopCase>
{
};

TEST_P(AfterAudioStops, EditsReachThePlugin)
{
    auto plugin = makePlugin();
    ASSERT_NE(plugin, nullptr);
    processBlock(*plugin);

    if (GetParam().release)
        plugin->releaseResources();

    juce::Thread::sleep(GetParam().silenceMs);
    setKnobs(*plugin, finalKnobs);

    const auto saved = savedSettingsValues(*plugin);
    ASSERT_EQ(saved.size(), (size_t)numKnobs);

    for (int i = 0; i < numKnobs; ++i)
        EXPECT_NEAR(saved[(size_t)i], finalKnobs[(size_t)i], 1.0e-6) << "knob " << i;

    if (!GetParam().release)
        plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(Hosts, AfterAudioStops,
                         ::testing::Values(StopCase{"Released", true, 0},
                                           StopCase{"StoppedWithoutSaying", false, 500}),
                         [](const auto& info) { return std::string(info.param.name); });

//==============================================================================
// Four host threads automate all seven parameters during audio; then the host's message thread
// sets the knobs. Short: the interleavings above pin the orders a longer storm finds.
TEST(ProgramOrderStorm, KnobsSetAfterwardsAreWhatThePluginRuns)
{
    auto plugin = makePlugin();
    ASSERT_NE(plugin, nullptr);
    auto& parameters = plugin->getParameters();
    ASSERT_EQ(parameters.size(), numKnobs + 2);

    std::atomic<bool> automating{true}, playing{true};

    std::thread audio(
        [&]
        {
            while (playing)
            {
                processBlock(*plugin);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });

    std::vector<std::thread> automation;

    for (int t = 0; t < 4; ++t)
        automation.emplace_back(
            [&, t]
            {
                juce::Random random(359 + t);

                while (automating)
                {
                    parameters[random.nextInt(numKnobs + 2)]->setValue(random.nextFloat());
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });

    HostEnvironment::runMessageLoop(1000); // the host's message thread goes on with its timers
    automating = false;

    for (auto& thread : automation)
        thread.join();

    // The host's timers go on: they hand the edit controller the last of the other threads' changes.
    HostEnvironment::runMessageLoop(100);

    parameters[bypassIndex]->setValue(0.0f);
    setKnobs(*plugin, finalKnobs);
    HostEnvironment::runMessageLoop(300);

    playing = false;
    audio.join();

    expectRunsAndSaves(*plugin, finalKnobs);
    plugin->releaseResources();
}
} // namespace
