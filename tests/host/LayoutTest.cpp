// Which channel layouts the plug-in accepts when a host asks for them.

#include "HostedPlugin.h"
#include "Vst2Effect.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

// Channel counts rather than sets: parameter tables outlive JUCE's leak checks.
struct LayoutCase
{
    const char* name;
    int inputChannels, outputChannels; // 1 mono, 2 stereo, 6 for 5.1
    bool accepted;
};

Set toSet(int channels)
{
    return channels == 1 ? Set::mono() : channels == 2 ? Set::stereo() : Set::create5point1();
}

std::ostream& operator<<(std::ostream& out, const LayoutCase& c)
{
    return out << c.name;
}

/** A VST 2 speaker arrangement for a mono, stereo or 5.1 set. */
Vst2::VstSpeakerArrangement toVst2Arrangement(const Set& set)
{
    Vst2::VstSpeakerArrangement arrangement{};
    arrangement.numChannels = set.size();

    if (set == Set::mono())
        arrangement.type = Vst2::kSpeakerArrMono;
    else if (set == Set::stereo())
        arrangement.type = Vst2::kSpeakerArrStereo;
    else
        arrangement.type = Vst2::kSpeakerArr51;

    return arrangement;
}

/** Asks the hosted plug-in to take the layout, the way each format's host
    does, and says whether the plug-in agreed. */
bool requestLayout(PluginFormatKind format, juce::AudioPluginInstance& plugin, const LayoutCase& c)
{
    if (format == PluginFormatKind::vst2)
    {
        // JUCE's VST 2 host only checks channel counts itself; the
        // plug-in's own answer comes from effSetSpeakerArrangement.
        auto in = toVst2Arrangement(toSet(c.inputChannels)), out = toVst2Arrangement(toSet(c.outputChannels));
        return Vst2Effect(plugin).dispatch(Vst2::effSetSpeakerArrangement, 0, (juce::pointer_sized_int)&in,
                                           &out) == 1;
    }

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(toSet(c.inputChannels));
    layout.outputBuses.add(toSet(c.outputChannels));

    const bool applied = plugin.setBusesLayout(layout);
    EXPECT_EQ(applied, plugin.getBusesLayout() == layout) << "the host's view of the layout";
    return applied;
}

class Layouts : public ::testing::TestWithParam<std::tuple<PluginFormatKind, LayoutCase>>
{
};

TEST_P(Layouts, MonoAndStereoAreAcceptedOthersRefused)
{
    const auto [format, layoutCase] = GetParam();
    auto plugin = HostedPlugin::instantiate(format);
    ASSERT_NE(plugin, nullptr);

    EXPECT_EQ(requestLayout(format, *plugin, layoutCase), layoutCase.accepted);
}

INSTANTIATE_TEST_SUITE_P(Formats, Layouts,
                         ::testing::Combine(::testing::Values(PluginFormatKind::vst3, PluginFormatKind::vst2),
                                            ::testing::Values(LayoutCase{"MonoToMono", 1, 1, true},
                                                              LayoutCase{"StereoToStereo", 2, 2, true},
                                                              LayoutCase{"MonoToStereo", 1, 2, false},
                                                              LayoutCase{"StereoToMono", 2, 1, false},
                                                              LayoutCase{"SurroundToSurround", 6, 6, false})),
                         [](const auto& info)
                         {
                             return HostedPlugin::getFormatName(std::get<0>(info.param)).toStdString() + "_" +
                                    std::get<1>(info.param).name;
                         });
} // namespace
