/*
 * Provides host-side helpers for the hosted-plug-in tests. prepare sets one matching input and
 * output bus, then calls prepareToPlay. makeSine and makeNoise build test buffers. process feeds a
 * buffer through processBlock in host-sized pieces, and amplitudeAt measures the amplitude at one
 * frequency by correlating with a complex exponential.
 */
#include "HostAudio.h"

#include <complex>

namespace hostaudio
{
bool prepare(juce::AudioPluginInstance& plugin, int channels, double sampleRate, int blockSize)
{
    // canonicalChannelSet gives mono for 1 and stereo for 2.
    const auto set = juce::AudioChannelSet::canonicalChannelSet(channels);

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);

    if (!plugin.setBusesLayout(layout))
        return false;

    plugin.prepareToPlay(sampleRate, blockSize);
    return true;
}

juce::AudioBuffer<float> makeSine(int channels, int numSamples, double frequency, double sampleRate,
                                  float amplitude)
{
    juce::AudioBuffer<float> buffer(channels, numSamples);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample(
                c, i,
                amplitude * (float)std::sin(juce::MathConstants<double>::twoPi * frequency * i / sampleRate));

    return buffer;
}

juce::AudioBuffer<float> makeNoise(int channels, int numSamples, float amplitude)
{
    // The fixed seed makes every call return the same noise; the channels differ because one
    // generator runs through them in turn.
    juce::Random random(359);
    juce::AudioBuffer<float> buffer(channels, numSamples);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample(c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));

    return buffer;
}

void process(juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;

    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto length = juce::jmin(blockSize, buffer.getNumSamples() - start);
        // Each block refers into the caller's buffer from start without copying, so the plug-in
        // processes it in place. The last block may be shorter: 1000 samples in blocks of 512 give
        // 512, then 488.
        juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                       length);
        plugin.processBlock(block, midi);
    }
}

double amplitudeAt(const juce::AudioBuffer<float>& buffer, int channel, int start, int length,
                   double frequency, double sampleRate)
{
    std::complex<double> sum;
    const auto* samples = buffer.getReadPointer(channel, start);

    for (int i = 0; i < length; ++i)
        sum += (double)samples[i] *
               std::polar(1.0, -juce::MathConstants<double>::twoPi * frequency * i / sampleRate);

    // Over a whole number of cycles the correlation of a sine sums to amplitude * length / 2, so
    // scaling by 2 / length gives the amplitude back, 0.5 for a sine of 0.5.
    return 2.0 * std::abs(sum) / length;
}
} // namespace hostaudio
