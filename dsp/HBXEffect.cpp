/*
 * Stores the preparation values; the default multi-channel form calls the per-channel form once
 * per prepared channel, in channel order.
 */
#include "dsp/HBXEffect.h"

HBXEffect::~HBXEffect() = default;

void HBXEffect::prepareToPlay(double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = newNumChannels;
}

void HBXEffect::processSamples(float* const* channels, int numSamples) noexcept
{
    if (channels == nullptr)
        return;

    for (int i = 0; i < numChannels; ++i)
        processSamples(channels[i], numSamples, i);
}
