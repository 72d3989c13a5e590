// A host's real-time thread makes audio calls back to back while its message thread works the
// plug-in hard: inside those calls the plug-in's own code allocates and frees nothing, waits on no
// lock another thread holds and makes no blocking call. The probe library (RealtimeProbe.cpp,
// loaded with LD_PRELOAD) sees each such call and whose code made it; the host's own code inside
// the audio call does not count.

#include "AudioCallProbe.h"
#include "HostAudio.h"
#include "HostEnvironment.h"
#include "HostedPlugin.h"

#include "plugin/ParameterIndex.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <iostream>
#include <thread>
#include <tuple>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;
constexpr int numChannels = 2;
constexpr int numKnobs = ParameterIndex::count;
constexpr int programIndex = numKnobs + 1; // the VST 3 adapter's program parameter, after its bypass
constexpr int numPrograms = 3;

/** Runs the storm on this (the host's message) thread while another thread makes audio calls,
    each marked for the probe, from before the storm begins until it has ended; returns how many
    calls it made. */
template <typename Function>
long long runDuringAudio(juce::AudioPluginInstance& plugin, const AudioCallProbe& probe, Function&& storm)
{
    std::atomic<bool> stopping{false}, realtime{false};
    std::atomic<long long> calls{0};

    std::thread audio(
        [&]
        {
            // As a host's audio thread runs, where the system allows it.
            sched_param priority{};
            priority.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
            realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;

            const auto input = hostaudio::makeNoise(numChannels, blockSize, 0.1f);
            juce::AudioBuffer<float> buffer(numChannels, blockSize);
            juce::MidiBuffer midi;

            while (!stopping.load(std::memory_order_acquire))
            {
                buffer.makeCopyOf(input, true);

                probe.enterAudioCall();
                plugin.processBlock(buffer, midi);
                probe.exitAudioCall();

                calls.fetch_add(1, std::memory_order_release);
            }
        });

    while (calls.load(std::memory_order_acquire) == 0)
        std::this_thread::yield();

    storm();

    stopping.store(true, std::memory_order_release);
    audio.join();

    if (!realtime)
        std::cout << "[ probe    ] the system refused SCHED_FIFO: audio calls ran at normal priority"
                  << std::endl;

    return calls.load();
}

/** Runs f on a thread of its own, as a host's automation thread would, alongside g on this one. */
template <typename F, typename G> void alongside(F&& f, G&& g)
{
    std::thread other(std::forward<F>(f));
    g();
    other.join();
}

//==============================================================================
// The storms, each a bounded number of rounds of about a second.

void editParameters(juce::AudioPluginInstance& plugin, PluginFormatKind)
{
    auto& parameters = plugin.getParameters();
    constexpr int rounds = 8000;

    const auto edit = [&](int seed, bool messageThread)
    {
        juce::Random random(seed);

        for (int round = 0; round < rounds; ++round)
        {
            for (int knob = 0; knob < numKnobs; ++knob)
                parameters[knob]->setValue(random.nextFloat());

            if (messageThread && round % 32 == 0)
                HostEnvironment::runMessageLoop(1);
        }
    };

    alongside([&] { edit(1, false); }, [&] { edit(359, true); });
}

void selectPrograms(juce::AudioPluginInstance& plugin, PluginFormatKind format)
{
    constexpr int rounds = 10000;

    if (format == PluginFormatKind::vst2)
    {
        for (int round = 0; round < rounds; ++round)
        {
            plugin.setCurrentProgram(round % numPrograms);

            if (round % 32 == 0)
                HostEnvironment::runMessageLoop(1);
        }

        return;
    }

    // The VST 3 host's edit controller hears of a program set here first; one set on another
    // thread reaches the plug-in with the next audio call.
    auto* program = plugin.getParameters()[programIndex];

    const auto select = [&](int offset, bool messageThread)
    {
        for (int round = 0; round < rounds; ++round)
        {
            program->setValue((float)((round + offset) % numPrograms) / (float)(numPrograms - 1));

            if (messageThread && round % 32 == 0)
                HostEnvironment::runMessageLoop(1);
        }
    };

    alongside([&] { select(1, false); }, [&] { select(0, true); });
}

void saveAndRestore(juce::AudioPluginInstance& plugin, PluginFormatKind)
{
    constexpr int rounds = 5000;

    // Two states that differ in every knob, so that each restore changes the engine's settings.
    juce::MemoryBlock states[2];

    for (int s = 0; s < 2; ++s)
    {
        for (int knob = 0; knob < numKnobs; ++knob)
            plugin.getParameters()[knob]->setValue(s == 0 ? 0.1f : 0.9f);

        plugin.getStateInformation(states[s]);
    }

    juce::MemoryBlock saved;

    for (int round = 0; round < rounds; ++round)
    {
        plugin.getStateInformation(saved);
        const auto& state = states[round % 2];
        plugin.setStateInformation(state.getData(), (int)state.getSize());

        if (round % 32 == 0)
            HostEnvironment::runMessageLoop(1);
    }
}

void openAndCloseEditor(juce::AudioPluginInstance& plugin, PluginFormatKind)
{
    const auto* display = HostEnvironment::getDisplay();
    ASSERT_NE(display, nullptr);
    ASSERT_TRUE(display->isAvailable()) << display->getError();

    for (int opening = 0; opening < 6; ++opening)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin.createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);

        editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible(true);
        HostEnvironment::runMessageLoop(100);

        editor.reset();
        HostEnvironment::runMessageLoop(20);
    }
}

struct Storm
{
    const char* name;
    void (*run)(juce::AudioPluginInstance&, PluginFormatKind);
};

std::ostream& operator<<(std::ostream& out, const Storm& storm)
{
    return out << storm.name;
}

const Storm storms[] = {
    {"ParameterEdits", editParameters},
    {"ProgramSelections", selectPrograms},
    {"StateSavesAndRestores", saveAndRestore},
    {"EditorOpenings", openAndCloseEditor},
};

//==============================================================================
class RealtimeAudio : public ::testing::TestWithParam<std::tuple<PluginFormatKind, Storm>>
{
};

TEST_P(RealtimeAudio, PluginNeitherAllocatesNorWaitsNorBlocks)
{
    const auto [format, storm] = GetParam();

    AudioCallProbe probe;
    ASSERT_TRUE(probe.isLoaded()) << "the probe library (dqm359_realtime_probe) is not in LD_PRELOAD";

    auto plugin = HostedPlugin::instantiate(format, sampleRate, blockSize);
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(hostaudio::prepare(*plugin, numChannels, sampleRate, blockSize)) << "stereo refused";

    const char* module = format == PluginFormatKind::vst3 ? DQM359_VST3_MODULE : DQM359_VST2_MODULE;
    ASSERT_TRUE(probe.watch(module)) << module << " is not loaded";

    const auto calls = runDuringAudio(*plugin, probe, [&] { storm.run(*plugin, format); });

    std::cout << "[ probe    ] " << format << " " << storm.name << ": " << calls << " audio calls";
    for (int kind = 0; kind < rtProbeNumKinds; ++kind)
        std::cout << ", " << probe.count((RtProbeKind)kind) << " "
                  << AudioCallProbe::getKindName((RtProbeKind)kind);
    std::cout << std::endl;

    for (int k = 0; k < rtProbeNumKinds; ++k)
    {
        const auto kind = (RtProbeKind)k;
        EXPECT_EQ(probe.count(kind), 0u)
            << AudioCallProbe::getKindName(kind) << " in the plug-in's code during " << calls
            << " audio calls; the first:\n  " << probe.describeFirst(kind);
    }

    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(Storms, RealtimeAudio,
                         ::testing::Combine(::testing::Values(PluginFormatKind::vst3, PluginFormatKind::vst2),
                                            ::testing::ValuesIn(storms)),
                         [](const auto& info)
                         {
                             return HostedPlugin::getFormatName(std::get<0>(info.param)).toStdString() + "_" +
                                    std::get<1>(info.param).name;
                         });
} // namespace
