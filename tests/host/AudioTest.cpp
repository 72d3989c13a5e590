// Audio through the hosted plug-in, with host automation on the way.

#include "HostAudio.h"
#include "HostedPlugin.h"
#include "plugin/ParameterIndex.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

class InSwitch : public ::testing::TestWithParam<std::tuple<PluginFormatKind, int>>
{
};

TEST_P(InSwitch, OffPassesTheInputBitForBit)
{
    const auto [format, channels] = GetParam();
    auto plugin = HostedPlugin::instantiate(format, sampleRate, blockSize);
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(hostaudio::prepare(*plugin, channels, sampleRate, blockSize));

    const auto input = hostaudio::makeNoise(channels, 8 * blockSize, 0.5f);

    // With In on the engine works on the signal, so the comparison below
    // can tell the two apart.
    auto processed = input;
    hostaudio::process(*plugin, processed, blockSize);
    EXPECT_NE(std::memcmp(processed.getReadPointer(0), input.getReadPointer(0),
                          sizeof(float) * (size_t)input.getNumSamples()),
              0);

    plugin->getParameters()[ParameterIndex::in]->setValue(0.0f); // host automation: In off

    auto bypassed = input;
    hostaudio::process(*plugin, bypassed, blockSize);

    for (int c = 0; c < channels; ++c)
        EXPECT_EQ(std::memcmp(bypassed.getReadPointer(c), input.getReadPointer(c),
                              sizeof(float) * (size_t)input.getNumSamples()),
                  0)
            << "channel " << c;

    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(FormatsAndChannels, InSwitch,
                         ::testing::Combine(::testing::Values(PluginFormatKind::vst3, PluginFormatKind::vst2),
                                            ::testing::Values(1, 2)),
                         [](const auto& info)
                         {
                             return HostedPlugin::getFormatName(std::get<0>(info.param)).toStdString() +
                                    (std::get<1>(info.param) == 1 ? "_Mono" : "_Stereo");
                         });

struct ListenCase
{
    const char* name;
    double frequency;          // of the test tone
    float listenMode;          // normalised value the host automates to
    double minRatio, maxRatio; // output/input amplitude at the tone
};

std::ostream& operator<<(std::ostream& out, const ListenCase& c)
{
    return out << c.name;
}

class ListenModeAutomation : public ::testing::TestWithParam<std::tuple<PluginFormatKind, ListenCase>>
{
};

TEST_P(ListenModeAutomation, ReachesTheEngine)
{
    const auto [format, c] = GetParam();
    auto plugin = HostedPlugin::instantiate(format, sampleRate, blockSize);
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(hostaudio::prepare(*plugin, 2, sampleRate, blockSize));

    // Some signal in the default mode first, then the host's automation point.
    auto lead = hostaudio::makeSine(2, 8 * blockSize, c.frequency, sampleRate, 0.5f);
    hostaudio::process(*plugin, lead, blockSize);

    plugin->getParameters()[ParameterIndex::listenMode]->setValue(c.listenMode);

    const auto input = hostaudio::makeSine(2, 24 * blockSize, c.frequency, sampleRate, 0.5f);
    auto output = input;
    hostaudio::process(*plugin, output, blockSize);

    // Measure after the detectors have settled.
    const int start = 8 * blockSize, length = 16 * blockSize;

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto ratio = hostaudio::amplitudeAt(output, channel, start, length, c.frequency, sampleRate) /
                           hostaudio::amplitudeAt(input, channel, start, length, c.frequency, sampleRate);
        EXPECT_GE(ratio, c.minRatio) << "channel " << channel;
        EXPECT_LE(ratio, c.maxRatio) << "channel " << channel;
    }

    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ListenModeAutomation,
    ::testing::Combine(
        ::testing::Values(PluginFormatKind::vst3, PluginFormatKind::vst2),
        // A low tone lies below the band split and is no sibilance; an
        // 8 kHz tone lies above it and is attenuated.
        ::testing::Values(ListenCase{"LowToneOut", 200.0, 0.0f, 0.95, 1.05},      // passes
                          ListenCase{"LowToneDetector", 200.0, 0.5f, 0.01, 0.1},  // high band only: little
                          ListenCase{"LowToneDS", 200.0, 1.0f, 0.0, 1.0e-6},      // nothing removed: silence
                          ListenCase{"SibilantOut", 8000.0, 0.0f, 0.5, 0.9},      // de-essed
                          ListenCase{"SibilantDetector", 8000.0, 0.5f, 1.0, 1.5}, // the high band, unreduced
                          ListenCase{"SibilantDS", 8000.0, 1.0f, 0.1, 0.5})),     // the part removed
    [](const auto& info)
    {
        return HostedPlugin::getFormatName(std::get<0>(info.param)).toStdString() + "_" +
               std::get<1>(info.param).name;
    });
} // namespace
