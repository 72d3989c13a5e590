#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <ostream>

/** The two formats this build makes for Linux hosts. */
enum class PluginFormatKind
{
    vst3,
    vst2
};

/** Gives test names and failure messages the format's name. */
std::ostream& operator<<(std::ostream&, PluginFormatKind);

/** This build tree's DQM359 binaries, scanned and instantiated through JUCE's
    own hosting classes (AudioPluginFormatManager with its VST 3 and VST
    formats), the way a Linux host loads them. Call on the message thread. */
class HostedPlugin
{
public:
    /** The name JUCE gives the format ("VST3", "VST"). */
    static juce::String getFormatName(PluginFormatKind);

    /** The built binary: the VST 3 bundle or the VST 2 module. */
    static juce::File getBinary(PluginFormatKind);

    /** What a host's scan of the binary finds; records a test failure unless
        the binary holds exactly one plug-in. */
    static juce::PluginDescription describe(PluginFormatKind);

    /** A new instance of the plug-in, as a host creates one; records a test
        failure and returns null when the format refuses. */
    static std::unique_ptr<juce::AudioPluginInstance>
    instantiate(PluginFormatKind, double sampleRate = 48000.0, int blockSize = 512);

    /** The VST 2 effect behind a hosted instance, or null for another format. */
    static void* getVst2Effect(juce::AudioPluginInstance&);
};
