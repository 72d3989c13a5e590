// The real panel's meter and sync ticks on the message thread while the host's audio
// thread processes and another thread prepares the processor again and again.
// Built for ThreadSanitizer: it proves the ticks never touch channel states that a
// preparation is replacing.

#include "plugin/PluginProcessor.h"
#include "tests/support/ProcessorHosting.h"
#include "ui/PluginEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cmath>
#include <thread>

namespace
{
using testsupport::configureAndPrepare;
using testsupport::processBlockAsHost;

constexpr int blockSize = 256;
} // namespace

TEST(MeterThreads, PanelTicksRunSafelyBesideAudioAndPreparation)
{
    setenv("DISPLAY", ":none", 1); // offscreen only: never any X server another test runs
    juce::ScopedJuceInitialiser_GUI gui;
    Dqm359AudioProcessor processor;
    configureAndPrepare(processor, 2, 44100.0, blockSize);

    Dqm359AudioProcessorEditor editor(processor);
    auto& panel = *editor.mainUI;

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> preparations{0};

    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, blockSize);

            while (!stop)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample(c, i, 0.9f * std::sin(0.9f * (float)(blocks * blockSize + i)));

                processBlockAsHost(processor, buffer);
                ++blocks;
            }
        });

    std::thread preparer(
        [&]
        {
            const double rates[]{48000.0, 44100.0, 96000.0};
            for (int i = 0; !stop; ++i)
            {
                configureAndPrepare(processor, 1 + i % 2, rates[i % 3], blockSize);
                ++preparations;
                std::this_thread::yield();
            }
        });

    // This thread is the message thread: the ticks as the timers would run them, for
    // as long as it takes both other threads to get well under way.
    for (int tick = 0; tick < 4000 || blocks < 200 || preparations < 50; ++tick)
    {
        panel.timerCallback(DQM359UI::meterTimerId);
        if (tick % 3 == 0)
            panel.timerCallback(DQM359UI::uiSyncTimerId);
    }

    stop = true;
    audio.join();
    preparer.join();

    // Quiet again, the meter reads the engine's final channels.
    for (auto* channel : processor.deEsser.channels)
        channel->gainReductionDb = 5.0;
    panel.timerCallback(DQM359UI::meterTimerId);
    EXPECT_EQ(panel.meterLeds[3]->getAlpha(), 1.0f);
    EXPECT_EQ(panel.meterLeds[4]->getAlpha(), 0.0f);
}
