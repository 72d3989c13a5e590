#include "plugin/PluginProcessor.h"
#include "tests/support/ProcessorHosting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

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
} // namespace

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
