// Input no signal chain should ever deliver, but a faulty one upstream does: a single sample
// of 1e30, FLT_MAX, NaN or infinity, or a whole block of them. None of it may reach the mix
// bus as Inf or NaN, nor linger: the plug-in takes such samples as silence.

#include "HostAudio.h"
#include "HostedPlugin.h"
#include "plugin/ParameterIndex.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <sstream>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numChannels = 2;
constexpr int numBlocks = 12;
constexpr int badBlock = 4;

struct BadInput
{
    const char* name;
    float value;
    bool wholeBlock;
};

const BadInput badInputs[] = {
    {"one sample of 1e30", 1.0e30f, false},
    {"one sample of FLT_MAX", FLT_MAX, false},
    {"one sample of -FLT_MAX", -FLT_MAX, false},
    {"one NaN", std::numeric_limits<float>::quiet_NaN(), false},
    {"one +Inf", std::numeric_limits<float>::infinity(), false},
    {"a block of -1e30", -1.0e30f, true},
    {"a block of NaN", std::numeric_limits<float>::quiet_NaN(), true},
    {"a block of 1e20", 1.0e20f, true},
};

/** Where the output first goes wrong, or empty: every sample finite, and none louder than
    the plug-in makes the same signal without the bad input (plus a margin for its noise). */
std::string checkOutput(const juce::AudioBuffer<float>& output, float loudestClean)
{
    for (int c = 0; c < output.getNumChannels(); ++c)
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            const float s = output.getSample(c, i);
            if (!std::isfinite(s) || std::abs(s) > loudestClean * 1.5f + 1.0e-3f)
            {
                std::ostringstream os;
                os << "channel " << c << ", sample " << i << " (block " << i / blockSize << "): " << s
                   << " where the clean signal peaks at " << loudestClean;
                return os.str();
            }
        }
    return {};
}

class AbsurdInput : public ::testing::TestWithParam<PluginFormatKind>
{
};

TEST_P(AbsurdInput, NeverReachesTheOutputInAnyListenMode)
{
    const auto format = GetParam();
    int failures = 0, cases = 0;

    for (const float listenMode : {0.0f, 0.5f, 1.0f})
        for (const float hf : {0.0f, 1.0f})
            for (const auto& bad : badInputs)
            {
                ++cases;
                auto plugin = HostedPlugin::instantiate(format, sampleRate, blockSize);
                ASSERT_NE(plugin, nullptr);
                ASSERT_TRUE(hostaudio::prepare(*plugin, numChannels, sampleRate, blockSize));
                plugin->getParameters()[ParameterIndex::listenMode]->setValue(listenMode);
                plugin->getParameters()[ParameterIndex::hf]->setValue(hf);

                // Voice band and sibilance, loud enough to open the gate and reduce the gain.
                auto clean =
                    hostaudio::makeSine(numChannels, numBlocks * blockSize, 7000.0, sampleRate, 0.3f);
                const auto voice =
                    hostaudio::makeSine(numChannels, numBlocks * blockSize, 300.0, sampleRate, 0.2f);
                for (int c = 0; c < numChannels; ++c)
                    clean.addFrom(c, 0, voice, c, 0, clean.getNumSamples());

                auto signal = clean;
                const int from = badBlock * blockSize + (bad.wholeBlock ? 0 : 100);
                const int to = bad.wholeBlock ? from + blockSize : from + 1;
                for (int c = 0; c < numChannels; ++c)
                    for (int i = from; i < to; ++i)
                        signal.setSample(c, i, bad.value);

                hostaudio::process(*plugin, signal, blockSize);
                hostaudio::process(*plugin, clean, blockSize); // the same instance, now warmed up
                const float loudestClean = clean.getMagnitude(0, clean.getNumSamples());

                const auto problem = checkOutput(signal, loudestClean);
                if (!problem.empty())
                {
                    ++failures;
                    ADD_FAILURE() << bad.name << ", listen mode " << listenMode << ", HF " << hf << ": "
                                  << problem;
                }
            }

    EXPECT_EQ(failures, 0) << failures << " of " << cases << " cases";
}

INSTANTIATE_TEST_SUITE_P(BothFormats, AbsurdInput,
                         ::testing::Values(PluginFormatKind::vst3, PluginFormatKind::vst2),
                         [](const auto& info)
                         { return info.param == PluginFormatKind::vst3 ? "Vst3" : "Vst2"; });
} // namespace
