#include "plugin/PluginProcessor.h"
#include "tests/support/ProcessorHosting.h"
#include "tests/support/SettingsEnvelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")

namespace
{
using testsupport::configureAndPrepare;
using testsupport::processBlockAsHost;

constexpr int blockSize = 256;
constexpr int numBlocks = 1500;
constexpr int maxPreparations = 300;

TEST(ThreadStress, AudioAutomationProgramsMeterAndPreparationRunTogether)
{
    Dqm359AudioProcessor processor;
    configureAndPrepare(processor, 2, 44100.0, blockSize);

    std::atomic<bool> audioDone{false};
    std::atomic<bool> allDone{false};
    std::atomic<int> nonFiniteSamples{0};
    std::atomic<int> badPanelReadings{0};
    std::atomic<int> preparations{0};

    // The host's audio thread.
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, blockSize);

            for (int block = 0; block < numBlocks; ++block)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample(c, i,
                                         0.8f * std::sin(0.7f * (float)(block * blockSize + i) + (float)c));

                processBlockAsHost(processor, buffer);

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        if (!std::isfinite(buffer.getSample(c, i)))
                            ++nonFiniteSamples;
            }

            audioDone = true;
        });

    // A host preparing again and again with other rates and channel counts.
    std::thread preparer(
        [&]
        {
            const double sampleRates[] = {48000.0, 96000.0, 22050.0, 44100.0};

            for (int i = 0; i < maxPreparations && !audioDone; ++i)
            {
                configureAndPrepare(processor, 1 + i % 2, sampleRates[i % 4], blockSize);
                ++preparations;
                std::this_thread::yield();
            }
        });

    // Host automation of all five parameters, by object and by index, and program switches.
    std::thread host(
        [&]
        {
            juce::MemoryBlock settings;

            for (int i = 0; !allDone; ++i)
            {
                const auto value = (float)(i % 101) / 100.0f;
                processor.getParameters()[i % ParameterIndex::count]->setValueNotifyingHost(value);
                processor.setParameter((i + 2) % ParameterIndex::count, 1.0f - value);

                if (i % 40 == 0)
                    processor.setCurrentProgram((i / 40) % 3);

                if (i % 100 == 0)
                    processor.getStateInformation(settings);
            }
        });

    // The panel: knob moves and clicks, and the reads of its sync and meter ticks.
    std::thread panel(
        [&]
        {
            for (int i = 0; !allDone; ++i)
            {
                const auto knob = i % 2 == 0 ? ParameterIndex::frequency : ParameterIndex::range;
                processor.setParameterNotifyingHost(knob, (float)(i % 37) / 36.0f);

                if (i % 10 == 0)
                    processor.setParameterNotifyingHost(ParameterIndex::listenMode, (float)(i % 3) * 0.5f);

                const auto synced = (float)processor.inParam->isOn + (float)processor.hfParam->isOn +
                                    (float)processor.listenModeParam->mode +
                                    processor.frequencyParam->getValue() + processor.rangeParam->getValue();

                if (!std::isfinite(synced))
                    ++badPanelReadings;

                auto meanDb = 0.0;

                if (processor.inParam->isOn && processor.deEsser.getMeanGainReductionDb(meanDb))
                    if (!std::isfinite(meanDb) || meanDb < 0.0)
                        ++badPanelReadings;
            }
        });

    audio.join();
    preparer.join();
    allDone = true;
    host.join();
    panel.join();

    EXPECT_EQ(nonFiniteSamples, 0);
    EXPECT_EQ(badPanelReadings, 0);
    EXPECT_GT(preparations, 0);

    // However the changes interleaved, the engine ends with the parameters' last values.
    EXPECT_EQ(processor.deEsser.freqRes, processor.frequencyParam->resistance.load());
    EXPECT_EQ(processor.deEsser.rangeDb, processor.rangeParam->valueDb.load());
    EXPECT_EQ(processor.deEsser.hfOnly, processor.hfParam->isOn.load());
    EXPECT_EQ(processor.deEsser.listenMode, processor.listenModeParam->mode.load());
}
/** Lets a fixed number of threads meet before each of them goes on. */
class SpinBarrier
{
public:
    explicit SpinBarrier(int numThreadsToWaitFor) : numThreads(numThreadsToWaitFor) {}

    void arriveAndWait()
    {
        const auto round = rounds.load();

        if (arrived.fetch_add(1) + 1 == numThreads)
        {
            arrived = 0;
            ++rounds;
            return;
        }

        while (rounds.load() == round)
            std::this_thread::yield();
    }

private:
    const int numThreads;
    std::atomic<int> arrived{0};
    std::atomic<int> rounds{0};
};

TEST(ThreadStress, SimultaneousChangesLeaveTheEngineInStep)
{
    // A host thread and the panel moving the same knob at the same instant: whichever copy
    // into the engine finishes last must carry the value the parameter ends with.
    Dqm359AudioProcessor processor;
    configureAndPrepare(processor, 2, 44100.0, blockSize);

    constexpr int numRounds = 5000;
    SpinBarrier barrier(2);
    std::atomic<int> roundsOutOfStep{0};

    auto changeFrequency = [&](float firstValue, bool checks)
    {
        for (int round = 0; round < numRounds; ++round)
        {
            barrier.arriveAndWait();
            processor.setParameter(ParameterIndex::frequency, firstValue + (float)(round % 2) * 0.1f);
            barrier.arriveAndWait();

            if (checks && processor.deEsser.freqRes != processor.frequencyParam->resistance.load())
                ++roundsOutOfStep;

            barrier.arriveAndWait();
        }
    };

    std::thread host(changeFrequency, 0.2f, true);
    std::thread panel(changeFrequency, 0.7f, false);
    host.join();
    panel.join();

    EXPECT_EQ(roundsOutOfStep, 0);
}

//==============================================================================
// A host restoring saved settings while it, or another of its threads, selects a program; a host
// saving while programs load. Each outcome is one that some order of the calls gives.

using Values = std::array<float, ParameterIndex::count>;

constexpr Values softValues = {0.75f, 0.3f, 1.0f, 0.0f, 1.0f};
constexpr Values strongValues = {0.5f, 0.45f, 0.0f, 0.0f, 1.0f};

// No program's values: each differs from Strong's.
const juce::String allValuesText =
    "<HBXDQM359SETTINGS Version=\"1.0.0\" Frequency=\"0.2\" Range=\"0.9\" HF=\"1\" "
    "Listen=\"0.5\" In=\"0\"/>";

Values valuesOf(Dqm359AudioProcessor& processor)
{
    Values values{};

    for (int i = 0; i < ParameterIndex::count; ++i)
        values[(size_t)i] = processor.getParameters()[i]->getValue();

    return values;
}

void restore(Dqm359AudioProcessor& processor, const juce::MemoryBlock& settings)
{
    processor.setStateInformation(settings.getData(), (int)settings.getSize());
}

/** The values a fresh processor holds after program 1, then the given calls, one after another. */
template <typename... Calls> Values valuesAfter(Calls&&... calls)
{
    Dqm359AudioProcessor processor;
    processor.setCurrentProgram(1);
    (calls(processor), ...);
    return valuesOf(processor);
}

/** The five values in saved settings; -1 for one that is missing. */
Values savedValues(const juce::MemoryBlock& settings)
{
    Values values;
    values.fill(-1.0f);

    if (const auto xml = juce::AudioProcessor::getXmlFromBinary(settings.getData(), (int)settings.getSize()))
    {
        const char* names[] = {"Frequency", "Range", "HF", "Listen", "In"};

        for (size_t i = 0; i < values.size(); ++i)
            values[i] = (float)xml->getDoubleAttribute(names[i], -1.0);
    }

    return values;
}

std::string describe(const Values& values)
{
    std::string text;

    for (const auto value : values)
        text += " " + std::to_string(value);

    return text;
}

using Clock = std::chrono::steady_clock;

/** How long f takes, at the least of a few runs. */
template <typename Function> Clock::duration timeOf(Function&& f)
{
    auto shortest = Clock::duration::max();

    for (int run = 0; run < 20; ++run)
    {
        const auto start = Clock::now();
        f();
        shortest = std::min(shortest, Clock::now() - start);
    }

    return shortest;
}

/** Keeps the thread busy for a while without giving up its processor. */
void spinFor(Clock::duration duration)
{
    const auto end = Clock::now() + duration;

    while (Clock::now() < end)
    {
    }
}

struct RestoreCase
{
    const char* name;
    juce::String text;
};

void PrintTo(const RestoreCase& c, std::ostream* out)
{
    *out << c.name;
}

class RestoreAgainstProgram : public ::testing::TestWithParam<RestoreCase>
{
};

TEST_P(RestoreAgainstProgram, FromTwoThreadsEndsAsOneOrderOrTheOther)
{
    Dqm359AudioProcessor processor;
    configureAndPrepare(processor, 2, 44100.0, blockSize);

    const auto settings = testsupport::settingsEnvelope(GetParam().text);
    const auto selectStrong = [](Dqm359AudioProcessor& p) { p.setCurrentProgram(2); };
    const auto restoreSettings = [&](Dqm359AudioProcessor& p) { restore(p, settings); };
    const auto restoreLast = valuesAfter(selectStrong, restoreSettings);
    ASSERT_EQ(valuesAfter(restoreSettings, selectStrong), strongValues);
    ASSERT_NE(restoreLast, strongValues);

    // A restore reads the settings text before it sets anything, so the program starts later and
    // later into it, round by round, to meet every part of its writes.
    const auto restoreTime = timeOf([&] { restore(processor, settings); });

    constexpr int numRounds = 3000, numOffsets = 60;
    SpinBarrier barrier(2);
    int mixedRounds = 0, roundsWithoutStrong = 0;
    std::string firstMix;

    std::thread restorer(
        [&]
        {
            for (int round = 0; round < numRounds; ++round)
            {
                barrier.arriveAndWait();
                restore(processor, settings);
                barrier.arriveAndWait();
                barrier.arriveAndWait();
            }
        });

    for (int round = 0; round < numRounds; ++round)
    {
        processor.setCurrentProgram(1); // away from both outcomes, before the round opens
        barrier.arriveAndWait();
        spinFor(restoreTime * (round % numOffsets) / (numOffsets / 2));
        processor.setCurrentProgram(2);
        barrier.arriveAndWait();

        // Strong then the restore, or the restore then Strong; Strong is the program either way.
        const auto values = valuesOf(processor);

        if (values != strongValues && values != restoreLast && ++mixedRounds == 1)
            firstMix = "round " + std::to_string(round) + ":" + describe(values);

        if (processor.getCurrentProgram() != 2)
            ++roundsWithoutStrong;

        barrier.arriveAndWait();
    }

    restorer.join();

    EXPECT_EQ(mixedRounds, 0) << "of " << numRounds << " rounds end mixed, the first " << firstMix;
    EXPECT_EQ(roundsWithoutStrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, RestoreAgainstProgram,
    ::testing::Values(RestoreCase{"AllValues", allValuesText},
                      // The others keep what the program before the restore left.
                      RestoreCase{"TwoValues", "<HBXDQM359SETTINGS Version=\"1.0.0\" Frequency=\"0.2\" "
                                               "Range=\"0.9\"/>"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ProgramsAndRestores, SavesDuringProgramLoadsAndRestoresHoldOneWhole)
{
    Dqm359AudioProcessor processor;
    configureAndPrepare(processor, 2, 44100.0, blockSize);
    processor.setCurrentProgram(1);

    const auto settings = testsupport::settingsEnvelope(allValuesText);
    const auto restored = valuesAfter([&](Dqm359AudioProcessor& p) { restore(p, settings); });

    std::atomic<bool> saving{true};
    std::vector<std::thread> hosts;

    // The audio thread loads programs with its blocks, as a VST 3 host's audio calls carry them;
    // another host thread loads them too, and a third restores. Each pauses between its calls, as
    // hosts do: a save waits while a program or a restore is being written.
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::microseconds(50)); };

    hosts.emplace_back(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 32);

            for (int i = 0; saving; ++i)
            {
                processor.setCurrentProgram(1 + i % 2);
                buffer.clear();
                processBlockAsHost(processor, buffer);
                pause();
            }
        });
    hosts.emplace_back(
        [&]
        {
            for (int i = 0; saving; ++i)
            {
                processor.setCurrentProgram(2 - i % 2);
                pause();
            }
        });
    hosts.emplace_back(
        [&]
        {
            while (saving)
            {
                restore(processor, settings);
                pause();
            }
        });

    constexpr int numSaves = 20000;
    int mixedSaves = 0;
    std::string firstMix;
    juce::MemoryBlock saved;

    for (int save = 0; save < numSaves; ++save)
    {
        processor.getStateInformation(saved);
        const auto values = savedValues(saved);

        if (values != softValues && values != strongValues && values != restored && ++mixedSaves == 1)
            firstMix = "save " + std::to_string(save) + ":" + describe(values);
    }

    saving = false;

    for (auto& host : hosts)
        host.join();

    EXPECT_EQ(mixedSaves, 0) << "of " << numSaves << " saves hold a mix, the first " << firstMix;
}
} // namespace

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
