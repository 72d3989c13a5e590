/*
 * Locates and loads the built plug-in for a test. The format kind picks the binary and JUCE's
 * format name; describe scans that binary with the matching default format and requires exactly
 * one description. instantiate creates an instance from that description, and getVst2Effect
 * reaches the raw VST2 effect of an instance. Failures are recorded as non-fatal gtest failures,
 * so callers must check for null.
 */
#include "HostedPlugin.h"

#include <gtest/gtest.h>

std::ostream& operator<<(std::ostream& out, PluginFormatKind kind)
{
    // Prints "VST2" in test output, while getFormatName returns "VST", the name that describe
    // matches against JUCE's formats.
    return out << (kind == PluginFormatKind::vst3 ? "VST3" : "VST2");
}

juce::String HostedPlugin::getFormatName(PluginFormatKind kind)
{
    return kind == PluginFormatKind::vst3 ? "VST3" : "VST";
}

juce::File HostedPlugin::getBinary(PluginFormatKind kind)
{
    return juce::File(kind == PluginFormatKind::vst3 ? DQM359_VST3_BUNDLE : DQM359_VST2_MODULE);
}

juce::PluginDescription HostedPlugin::describe(PluginFormatKind kind)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    juce::OwnedArray<juce::PluginDescription> found;

    for (auto* format : formats.getFormats())
        if (format->getName() == getFormatName(kind))
            format->findAllTypesForFile(found, getBinary(kind).getFullPathName());

    if (found.size() != 1)
    {
        ADD_FAILURE() << "scanning " << getBinary(kind).getFullPathName() << " found " << found.size()
                      << " plug-ins, expected 1";
        // After recording the failure, returns an empty description and lets the test continue.
        return {};
    }

    return *found.getFirst();
}

std::unique_ptr<juce::AudioPluginInstance> HostedPlugin::instantiate(PluginFormatKind kind, double sampleRate,
                                                                     int blockSize)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    juce::String error;
    auto instance = formats.createPluginInstance(describe(kind), sampleRate, blockSize, error);

    if (instance == nullptr)
        ADD_FAILURE() << "the " << kind << " host could not create an instance: " << error;

    return instance;
}

void* HostedPlugin::getVst2Effect(juce::AudioPluginInstance& instance)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        // Only a VST2 instance calls this, so for other formats effect stays null.
        void visitVSTClient(const VSTClient& client) override { effect = client.getAEffectPtr(); }
        void* effect = nullptr;
    };

    Visitor visitor;
    instance.getExtensions(visitor);
    return visitor.effect;
}
