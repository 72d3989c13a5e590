#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** The bytes the plug-in saved inside a state JUCE's host wrote: a VST 3 host's component
    state, taken out of its XML; any other state as it is. */
juce::MemoryBlock pluginBytesIn(const juce::MemoryBlock& hostState);

/** The five parameter values in the plug-in's own settings, found inside the
    state a host saves for it (a VST 3 host wraps them in its component state):
    what the plug-in would restore, whatever the host shows. Empty when the
    settings cannot be found. */
std::vector<float> savedSettingsValues(juce::AudioPluginInstance& plugin);

/** The five parameter values in the plug-in's own settings, found within bytes
    the plug-in saved (with or without a format's framing around them). Empty
    when the settings cannot be found. */
std::vector<float> settingsValuesIn(const juce::MemoryBlock& bytes);
