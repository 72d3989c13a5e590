// What a host learns about the plug-in when it scans and loads each binary.

#include "HostedPlugin.h"
#include "Vst2Effect.h"
#include "Vst3Factory.h"

#include <gtest/gtest.h>
#include <pluginterfaces/vst/vsttypes.h>

namespace
{
// The scan results that differ between the two formats; the name, maker, channel counts and effect
// status are checked alike for both.
struct ScanExpectation
{
    PluginFormatKind format;
    const char* category; // as JUCE's host reports it
    const char* version;
};

class ScannedIdentity : public ::testing::TestWithParam<ScanExpectation>
{
};

// Only reads the PluginDescription from a scan and creates no instance, so this checks what a host
// lists before loading the plug-in.
TEST_P(ScannedIdentity, DescribesAStereoDynamicsEffectByHBXaudio)
{
    const auto& expected = GetParam();
    const auto description = HostedPlugin::describe(expected.format);

    EXPECT_EQ(description.pluginFormatName, HostedPlugin::getFormatName(expected.format));
    EXPECT_EQ(description.name, "DQM359");
    EXPECT_EQ(description.descriptiveName, "DQM359");
    EXPECT_EQ(description.manufacturerName, "HBXaudio");
    EXPECT_EQ(description.version, expected.version);
    EXPECT_EQ(description.category, expected.category);
    EXPECT_FALSE(description.isInstrument);
    EXPECT_EQ(description.numInputChannels, 2);
    EXPECT_EQ(description.numOutputChannels, 2);
}

// The name generator ends each run in JUCE's format name, VST3 or VST, instead of an index.
INSTANTIATE_TEST_SUITE_P(
    Formats, ScannedIdentity,
    ::testing::Values(ScanExpectation{PluginFormatKind::vst3, "Fx|Dynamics", "1.0.0"},
                      // JUCE's VST 2 host spells the version code 0x10000 with a build digit.
                      ScanExpectation{PluginFormatKind::vst2, "Effect", "1.0.0.0"}),
    [](const auto& info) { return HostedPlugin::getFormatName(info.param.format).toStdString(); });

class LoadedIdentity : public ::testing::TestWithParam<PluginFormatKind>
{
};

// Creates a live instance with the default 48 kHz and 512-sample setup and asks it directly, so it
// checks what the loaded binary reports rather than the scanned description.
TEST_P(LoadedIdentity, IsAnEffectWithoutMidiOrTailThatHasAnEditor)
{
    auto plugin = HostedPlugin::instantiate(GetParam());
    ASSERT_NE(plugin, nullptr);

    EXPECT_EQ(plugin->getName(), "DQM359");
    EXPECT_FALSE(plugin->acceptsMidi());
    EXPECT_FALSE(plugin->producesMidi());
    EXPECT_EQ(plugin->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE(plugin->hasEditor());
    EXPECT_EQ(plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ(plugin->getTotalNumOutputChannels(), 2);
}

INSTANTIATE_TEST_SUITE_P(Formats, LoadedIdentity,
                         ::testing::Values(PluginFormatKind::vst3, PluginFormatKind::vst2),
                         [](const auto& info)
                         { return HostedPlugin::getFormatName(info.param).toStdString(); });

// Reads the VST 3 factory records directly, beneath JUCE's wrapper, to check the vendor data and
// both class entries.
TEST(Vst3Identity, FactoryNamesTheMakerAndTwoClassesWithTheVst2DerivedComponentId)
{
    auto plugin = HostedPlugin::instantiate(PluginFormatKind::vst3); // loads and initialises the module
    ASSERT_NE(plugin, nullptr);

    Vst3Factory factory(juce::File(DQM359_VST3_MODULE));
    ASSERT_TRUE(factory.isValid());

    const auto info = factory.getInfo();
    EXPECT_EQ(info.vendor, "HBXaudio");
    EXPECT_EQ(info.url, "http://www.hbxaudio.example");
    EXPECT_EQ(info.email, "support@hbxaudio.example");
    EXPECT_EQ(info.flags, 16); // strings are Unicode

    const auto classes = factory.getClasses();
    ASSERT_EQ(classes.size(), 2);

    // Class order is not relied on: whichever entry has the audio-module category is the component
    // and the other is the controller. If neither has it, classes[1] becomes the component and the
    // category check below fails.
    const auto component = classes[0].category == "Audio Module Class" ? classes[0] : classes[1];
    const auto controller = classes[0].category == "Audio Module Class" ? classes[1] : classes[0];

    EXPECT_EQ(component.category, "Audio Module Class");
    EXPECT_EQ(component.classId, "565354514D647364716D333539000000");
    EXPECT_EQ(controller.category, "Component Controller Class");
    // The controller's class ID only has to differ from the component's.
    EXPECT_NE(controller.classId, component.classId);

    // SCOPED_TRACE labels each failure with the class's category, so a mismatch shows which of the
    // two classes broke it.
    for (const auto& c : {component, controller})
    {
        SCOPED_TRACE(c.category);
        EXPECT_EQ(c.name, "DQM359");
        EXPECT_EQ(c.subCategories, "Fx|Dynamics");
        EXPECT_EQ(c.vendor, "HBXaudio");
        EXPECT_EQ(c.version, "1.0.0");
        EXPECT_EQ(c.sdkVersion, kVstVersionString); // the SDK JUCE ships
        EXPECT_EQ(c.cardinality, 0x7fffffff);       // many instances
        EXPECT_EQ(c.classFlags, 0u);
    }
}

// The bus counts are ASSERTs because bus 0 is dereferenced just below, and a missing bus would
// otherwise crash the test.
TEST(Vst3Identity, OneStereoBusEachWayNamedAudioInputAndAudioOutput)
{
    auto plugin = HostedPlugin::instantiate(PluginFormatKind::vst3);
    ASSERT_NE(plugin, nullptr);

    ASSERT_EQ(plugin->getBusCount(true), 1);
    ASSERT_EQ(plugin->getBusCount(false), 1);
    EXPECT_EQ(plugin->getBus(true, 0)->getName(), "Audio Input");
    EXPECT_EQ(plugin->getBus(false, 0)->getName(), "Audio Output");
    EXPECT_EQ(plugin->getChannelLayoutOfBus(true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ(plugin->getChannelLayoutOfBus(false, 0), juce::AudioChannelSet::stereo());
    EXPECT_TRUE(plugin->getBus(true, 0)->isEnabled());
    EXPECT_TRUE(plugin->getBus(false, 0)->isEnabled());
}

// The file-name check runs before instantiation, so it still reports when loading fails.
TEST(Vst2Identity, EffectRecordAndStringsCarryTheIdentity)
{
    EXPECT_EQ(HostedPlugin::getBinary(PluginFormatKind::vst2).getFileName(), "DQM359.so");

    auto plugin = HostedPlugin::instantiate(PluginFormatKind::vst2);
    ASSERT_NE(plugin, nullptr);

    // If the instance is not VST 2, the constructor has already recorded a failure and get() is
    // null, which stops the test at the next assertion.
    Vst2Effect vst(*plugin);
    ASSERT_NE(vst.get(), nullptr);

    // The unique ID is the four-character code QMds packed big-endian into a 32-bit integer; the
    // cast matches the record's signed field.
    EXPECT_EQ(vst.get()->uniqueID, (int)juce::ByteOrder::bigEndianInt("QMds"));
    // JUCE 7 reports the version code itself in both places.
    EXPECT_EQ(vst.get()->version, 0x10000);
    EXPECT_EQ(vst.dispatch(Vst2::effGetVendorVersion), 0x10000);
    EXPECT_EQ(vst.get()->numInputs, 2);
    EXPECT_EQ(vst.get()->numOutputs, 2);
    // Each flag is masked on its own, so other bits the plug-in sets do not affect either check.
    EXPECT_NE(vst.get()->flags & Vst2::effFlagsHasEditor, 0);
    EXPECT_EQ(vst.get()->flags & Vst2::effFlagsIsSynth, 0);
    EXPECT_EQ(vst.dispatch(Vst2::effGetPlugCategory), Vst2::kPlugCategEffect);
    EXPECT_EQ(vst.getText(Vst2::effGetEffectName), "DQM359");
    EXPECT_EQ(vst.getText(Vst2::effGetProductString), "DQM359");
    EXPECT_EQ(vst.getText(Vst2::effGetVendorString), "HBXaudio");
}

class Vst2MidiQuery : public ::testing::TestWithParam<const char*>
{
};

// A VST 2 effCanDo answers 1 for yes, 0 for unknown and -1 for no, so each MIDI event query must
// be refused outright, not left unknown.
TEST_P(Vst2MidiQuery, IsAnsweredNo)
{
    auto plugin = HostedPlugin::instantiate(PluginFormatKind::vst2);
    ASSERT_NE(plugin, nullptr);

    EXPECT_EQ(Vst2Effect(*plugin).canDo(GetParam()), -1);
}

// This suite has no name generator, so its six runs are named 0 to 5 in the order listed.
INSTANTIATE_TEST_SUITE_P(Capabilities, Vst2MidiQuery,
                         ::testing::Values("receiveVstEvents", "receiveVstMidiEvent", "receiveVstMidiEvents",
                                           "sendVstEvents", "sendVstMidiEvent", "sendVstMidiEvents"));
} // namespace
