#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "dsp/HBXRMS.h"
#include "dsp/OnePoleLowPass.h"
#include "dsp/ScratchBufferPool.h"

namespace dqm359test
{
/** JUCE's filter, its two memories readable so that the engine's can be compared. */
struct ReferenceFilter : juce::IIRFilter
{
    float memory1() const noexcept { return v1; }
    float memory2() const noexcept { return v2; }
};

/** One channel of ReferenceDeEsser. */
struct ReferenceChannel
{
    static constexpr int numHarmonicFilters = 6;

    void clearState() noexcept;

    ReferenceFilter bandSplit;
    OnePoleLowPass hfSmoother;
    ReferenceFilter harmonicFilters[numHarmonicFilters];
    HBXRMS hfDetector;
    HBXRMS levelDetector;
    OnePoleLowPass dcBlocker;
    juce::Random noise;
    bool active = false;
    double gainReductionDb = 0.0;
};

/** The de-esser as first written: one channel per call, one vector operation after
    another over the block on scratch buffers, JUCE's own filters. Kept as the definition
    of every output sample and meter value; the engine is tested against it. Since first
    written it takes samples beyond +-32768 and non-numbers as silence (dropAbsurdInput).
    Single-threaded: no locks. */
class ReferenceDeEsser
{
public:
    void prepareToPlay(double newSampleRate, int newNumChannels);
    void setFreqRes(double resistance, bool force);
    void processSamples(float* samples, int numSamples, int channel) noexcept;

    double sampleRate = 44100.0;
    int numChannels = 1;
    juce::OwnedArray<ReferenceChannel> channels;
    ScratchBufferPool scratchPool;
    double inputScale = 13.790836922;
    double freqRes = 0.0;
    double rangeDb = 7.0;
    bool hfOnly = false;
    int listenMode = 0;
    bool dropAbsurdInput = true; // false: as first written

private:
    void designBandSplits(double resistance) noexcept;
};
} // namespace dqm359test
