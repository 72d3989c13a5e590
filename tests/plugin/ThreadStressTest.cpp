#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")

namespace
{
constexpr int blockSize = 256;
constexpr int numBlocks = 1500;
constexpr int maxPreparations = 300;

/** Configures and prepares the way adapters do, serialised with blocks by the callback lock. */
void configureAndPrepare(Dqm359AudioProcessor& processor, int numChannels, double sampleRate)
{
    const juce::ScopedLock lock(processor.getCallbackLock());
    processor.setPlayConfigDetails(numChannels, numChannels, sampleRate, blockSize);
    processor.prepareToPlay(sampleRate, blockSize);
}

TEST(ThreadStress, AudioAutomationProgramsMeterAndPreparationRunTogether)
{
    Dqm359AudioProcessor processor;
    configureAndPrepare(processor, 2, 44100.0);

    std::atomic<bool> audioDone{false};
    std::atomic<bool> allDone{false};
    std::atomic<int> nonFiniteSamples{0};
    std::atomic<int> badMeterReadings{0};
    std::atomic<int> preparations{0};

    // The host's audio thread, holding the callback lock around each block as the adapters do.
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, blockSize);
            juce::MidiBuffer midi;

            for (int block = 0; block < numBlocks; ++block)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample(c, i,
                                         0.8f * std::sin(0.7f * (float)(block * blockSize + i) + (float)c));

                {
                    const juce::ScopedLock lock(processor.getCallbackLock());
                    processor.processBlock(buffer, midi);
                }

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
                configureAndPrepare(processor, 1 + i % 2, sampleRates[i % 4]);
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
                processor.getParameters()[i % 5]->setValueNotifyingHost(value);
                processor.setParameter((i + 2) % 5, 1.0f - value);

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
                processor.setParameterNotifyingHost(i % 2, (float)(i % 37) / 36.0f);

                if (i % 10 == 0)
                    processor.setParameterNotifyingHost(3, (float)(i % 3) * 0.5f);

                [[maybe_unused]] const auto synced =
                    processor.inParam->isOn.load() && processor.hfParam->isOn.load() &&
                    processor.listenModeParam->mode.load() == 1 &&
                    processor.frequencyParam->getValue() > 0.5f && processor.rangeParam->getValue() > 0.5f;

                auto meanDb = 0.0;

                if (processor.inParam->isOn && processor.deEsser.getMeanGainReductionDb(meanDb))
                    if (!std::isfinite(meanDb) || meanDb < 0.0)
                        ++badMeterReadings;
            }
        });

    audio.join();
    preparer.join();
    allDone = true;
    host.join();
    panel.join();

    EXPECT_EQ(nonFiniteSamples, 0);
    EXPECT_EQ(badMeterReadings, 0);
    EXPECT_GT(preparations, 0);

    // However the changes interleaved, the engine ends with the parameters' last values.
    EXPECT_EQ(processor.deEsser.freqRes, processor.frequencyParam->resistance.load());
    EXPECT_EQ(processor.deEsser.rangeDb, processor.rangeParam->valueDb.load());
    EXPECT_EQ(processor.deEsser.hfOnly, processor.hfParam->isOn.load());
    EXPECT_EQ(processor.deEsser.listenMode, processor.listenModeParam->mode.load());
}
} // namespace

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
