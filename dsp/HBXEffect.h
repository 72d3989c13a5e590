#pragma once

/** An audio effect: prepared for a sample rate and channel count, then processes
    blocks of float samples in place, one channel at a time. */
class HBXEffect
{
public:
    virtual ~HBXEffect();

    /** Records the sample rate and channel count (stored as given, also when 0 or
        negative); an effect then prepares its own state for them. */
    virtual void prepareToPlay(double newSampleRate, int newNumChannels);

    /** Processes numSamples samples of one channel in place. */
    virtual void processSamples(float* samples, int numSamples, int channel) noexcept = 0;

    /** Processes channels[0 .. numChannels - 1] in place; by default one after another
        through the per-channel form. */
    virtual void processSamples(float* const* channels, int numSamples) noexcept;

    /** Sample rate in Hz of the last preparation. */
    double sampleRate = 44100.0;

    /** Channel count of the last preparation. */
    int numChannels = 1;
};
