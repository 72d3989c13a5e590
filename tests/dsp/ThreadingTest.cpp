// Runs the engine's operations on the threads they live on in the plug-in, so that
// ThreadSanitizer sees every pairing: preparation and the audio callback (kept
// apart by a callback lock, as the processor does), parameter changes from any
// thread, and the meter on the message thread.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/dsp/DeEsserTestHelpers.h"

using namespace dqm359test;

TEST(DeEsserThreading, PreparationParametersAudioAndMeterRunSideBySide)
{
    HBXDeEsser d;
    std::mutex callbackLock;
    {
        const std::lock_guard<std::mutex> lock(callbackLock);
        d.prepareToPlay(rate, 2);
        d.setFreqRes(defaultResistance, false);
    }

    std::atomic<bool> preparing{true};
    std::atomic<long> meterReads{0};
    std::atomic<int> badMeterValues{0};
    std::atomic<long> blocks{0};

    std::thread preparer(
        [&]
        {
            for (int i = 0; i < 100; ++i)
            {
                {
                    const std::lock_guard<std::mutex> lock(callbackLock);
                    d.prepareToPlay(i % 2 == 0 ? 48000.0 : 44100.0, 1 + i % 2);
                }
                // Let the others run on the new states before the next preparation.
                const long blocksBefore = blocks, readsBefore = meterReads;
                while (blocks == blocksBefore || meterReads == readsBefore)
                    std::this_thread::yield();
            }
            preparing = false;
        });

    std::thread audio(
        [&]
        {
            const auto signal = mix(sine(300.0, 0.3, 256), sine(8000.0, 0.6, 256));
            std::vector<float> left, right;
            while (preparing)
            {
                const std::lock_guard<std::mutex> lock(callbackLock);
                left = right = signal;
                // Both block routines, in turn.
                if (blocks % 2 == 0)
                {
                    float* const channels[] = {left.data(), right.data()};
                    d.processSamples(channels, (int)signal.size());
                }
                else
                {
                    for (int ch = 0; ch < d.channels.size(); ++ch)
                        d.processSamples(ch == 0 ? left.data() : right.data(), (int)signal.size(), ch);
                }
                ++blocks;
            }
        });

    std::thread parameters(
        [&]
        {
            for (int i = 0; preparing; ++i)
            {
                d.setFreqRes(i % 2 == 0 ? 1680.0 : 19300.0, false);
                d.rangeDb = (double)(i % 21);
                d.hfOnly = i % 3 == 0;
                d.listenMode = i % 3;
            }
        });

    std::thread meter(
        [&]
        {
            while (preparing)
            {
                double mean = -1.0;
                if (d.getMeanGainReductionDb(mean))
                {
                    ++meterReads;
                    if (!std::isfinite(mean) || mean < 0.0)
                        ++badMeterValues;
                }
            }
        });

    preparer.join();
    audio.join();
    parameters.join();
    meter.join();

    EXPECT_GT(blocks.load(), 0);
    EXPECT_GT(meterReads.load(), 0);
    EXPECT_EQ(badMeterValues.load(), 0);
    EXPECT_EQ(d.channels.size(), 2);
}
