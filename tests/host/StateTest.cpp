// Saving the plug-in's state with a host project and opening it again.

#include "HostAudio.h"
#include "HostEnvironment.h"
#include "HostedPlugin.h"
#include "plugin/ParameterIndex.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numParameters = ParameterIndex::count;

// Every parameter away from its default; In off last, so audio shows it.
constexpr float changedValues[numParameters] = {0.8f, 0.6f, 1.0f, 0.5f, 0.0f};
constexpr float defaultValues[numParameters] = {0.5f, 0.35f, 0.0f, 0.0f, 1.0f};

std::unique_ptr<juce::AudioPluginInstance> makePreparedPlugin(PluginFormatKind format)
{
    auto plugin = HostedPlugin::instantiate(format, sampleRate, blockSize);

    if (plugin != nullptr && !hostaudio::prepare(*plugin, 2, sampleRate, blockSize))
        ADD_FAILURE() << "stereo refused";

    return plugin;
}

class StateRestore : public ::testing::TestWithParam<PluginFormatKind>
{
};

TEST_P(StateRestore, BringsEveryParameterBackInAFreshInstance)
{
    auto original = makePreparedPlugin(GetParam());
    ASSERT_NE(original, nullptr);

    for (int i = 0; i < numParameters; ++i)
        original->getParameters()[i]->setValue(changedValues[i]);

    // The values reach a VST 3 processor with its next audio call.
    auto block = hostaudio::makeNoise(2, blockSize, 0.1f);
    hostaudio::process(*original, block, blockSize);

    juce::MemoryBlock state;
    original->getStateInformation(state);
    original->releaseResources();
    original.reset();

    auto restored = makePreparedPlugin(GetParam());
    ASSERT_NE(restored, nullptr);

    for (int i = 0; i < numParameters; ++i)
        ASSERT_EQ(restored->getParameters()[i]->getValue(), defaultValues[i])
            << "a fresh instance starts at its defaults";

    restored->setStateInformation(state.getData(), (int)state.getSize());
    HostEnvironment::runMessageLoop(50);

    for (int i = 0; i < numParameters; ++i)
        EXPECT_NEAR(restored->getParameters()[i]->getValue(), changedValues[i], 1.0e-6)
            << restored->getParameters()[i]->getName(1024);

    // The processor itself took the values, not only the host's view of them:
    // In came back off, so the audio passes untouched.
    const auto input = hostaudio::makeNoise(2, 4 * blockSize, 0.5f);
    auto output = input;
    hostaudio::process(*restored, output, blockSize);

    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(std::memcmp(output.getReadPointer(c), input.getReadPointer(c),
                              sizeof(float) * (size_t)input.getNumSamples()),
                  0)
            << "channel " << c;

    restored->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(Formats, StateRestore,
                         ::testing::Values(PluginFormatKind::vst3, PluginFormatKind::vst2),
                         [](const auto& info)
                         { return HostedPlugin::getFormatName(info.param).toStdString(); });

juce::uint32 bigEndianAt(const juce::MemoryBlock& block, size_t offset)
{
    return juce::ByteOrder::bigEndianInt(static_cast<const char*>(block.getData()) + offset);
}

juce::String textAt(const juce::MemoryBlock& block, size_t offset, size_t length)
{
    return juce::String(static_cast<const char*>(block.getData()) + offset, length);
}

// A VST 3 plug-in that replaces a VST 2 one frames its settings as the VST 2
// plug-in's bank, so hosts can move sessions from one to the other.
TEST(Vst3State, ComponentStateIsTheSettingsInAVst2Bank)
{
    auto plugin = HostedPlugin::instantiate(PluginFormatKind::vst3);
    ASSERT_NE(plugin, nullptr);

    juce::MemoryBlock hostState;
    plugin->getStateInformation(hostState);

    const auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int)hostState.getSize());
    ASSERT_NE(xml, nullptr);
    const auto* componentElement = xml->getChildByName("IComponent");
    ASSERT_NE(componentElement, nullptr);

    juce::MemoryBlock component;
    ASSERT_TRUE(component.fromBase64Encoding(componentElement->getAllSubText()));

    constexpr size_t bank = 16, chunk = bank + 160;
    ASSERT_GT(component.getSize(), chunk + 9);

    EXPECT_EQ(textAt(component, 0, 4), "VstW");
    EXPECT_EQ(bigEndianAt(component, 4), 8u);  // header size
    EXPECT_EQ(bigEndianAt(component, 8), 1u);  // header version
    EXPECT_EQ(bigEndianAt(component, 12), 0u); // not bypassed

    EXPECT_EQ(textAt(component, bank, 4), "CcnK");
    EXPECT_EQ(bigEndianAt(component, bank + 4), component.getSize() - bank - 8);
    EXPECT_EQ(textAt(component, bank + 8, 4), "FBCh");
    EXPECT_EQ(bigEndianAt(component, bank + 12), 2u);
    EXPECT_EQ(textAt(component, bank + 16, 4), "QMds");
    EXPECT_EQ(bigEndianAt(component, bank + 20), 0x10000u);
    EXPECT_EQ(bigEndianAt(component, bank + 156), component.getSize() - chunk);

    // The chunk: the processor's settings bytes, then the adapter's own data.
    EXPECT_EQ(textAt(component, chunk, 4), "VC2!");
    const auto textLength =
        juce::ByteOrder::littleEndianInt(static_cast<const char*>(component.getData()) + chunk + 4);
    ASSERT_LE(chunk + 9 + textLength, component.getSize());
    EXPECT_TRUE(textAt(component, chunk + 8, textLength).startsWith("<HBXDQM359SETTINGS Version=\"1.0.0\""));
    const juce::String trailer("JUCEPrivateData");
    EXPECT_EQ(textAt(component, component.getSize() - (size_t)trailer.length(), (size_t)trailer.length()),
              trailer);
}
} // namespace
