#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Small pieces of a host's audio side: test signals, the block loop, and a
    level meter for one frequency. */
namespace hostaudio
{
/** Sets a hosted plug-in to the same number of channels in and out (1 or 2)
    and prepares it; returns false when the plug-in refuses the layout. */
bool prepare(juce::AudioPluginInstance&, int channels, double sampleRate, int blockSize);

/** A sine of the given amplitude on every channel. */
juce::AudioBuffer<float> makeSine(int channels, int numSamples, double frequency, double sampleRate,
                                  float amplitude);

/** White noise of the given amplitude, different on every channel. */
juce::AudioBuffer<float> makeNoise(int channels, int numSamples, float amplitude);

/** Runs the buffer through the plug-in in place, block by block, as a
    host's audio thread does. */
void process(juce::AudioPluginInstance&, juce::AudioBuffer<float>&, int blockSize);

/** The amplitude of the given frequency in samples [start, start + length)
    of one channel (a single-bin DFT). */
double amplitudeAt(const juce::AudioBuffer<float>&, int channel, int start, int length, double frequency,
                   double sampleRate);
} // namespace hostaudio
