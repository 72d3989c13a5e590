#pragma once

#include <atomic>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include "dsp/DeEsserChannel.h"
#include "dsp/DeEsserKernel.h"
#include "dsp/HBXEffect.h"
#include "dsp/ScratchBufferPool.h"

/** The de-esser: a modelled RC band split, RMS detectors on the full band and the
    high band, a gated gain computer with a range, HF-only and listen modes and a
    polynomial colouring stage, with one DeEsserChannel per channel.

    Two block routines give the same samples: the per-channel one runs each stage over
    the whole block on scratch buffers, the multi-channel one (what the processor calls)
    runs every stage of a sample before the next, two channels side by side.

    Threads: nothing the audio thread calls takes a lock or waits for another thread.
    setFreqRes only stores the resistance (any thread, several at once); each block
    starts by designing the band split itself when the resistance changed or a design was
    forced. getMeanGainReductionDb and getBandSplitDesign never wait either.
    prepareToPlay announces itself, waits for a meter read already in progress (a few
    loads) and then swaps the new channel states in; a meter read that meets it declines.
    The caller keeps prepareToPlay and processSamples apart. rangeDb, hfOnly and
    listenMode may be written from any thread; each block reads them once.
*/
class HBXDeEsser : public HBXEffect
{
public:
    /** An unprepared de-esser: no channels, nothing allocated. */
    HBXDeEsser();

    /** Frees the scratch pool, then the channel states. */
    ~HBXDeEsser() override;

    /** Rebuilds every channel state from scratch for the sample rate and channel
        count (none when the count is 0 or less) and designs their band splits for
        the stored resistance. Waits for a meter read in progress before replacing the
        states. Not for the audio thread. */
    void prepareToPlay(double newSampleRate, int newNumChannels) override;

    /** De-esses one channel's block in place, stage by stage over the whole block. A
        channel without prepared state, a block of 0 samples or a scratch buffer that
        could not be allocated leaves the samples as they are. No allocation after the
        first (or a longer) block. */
    void processSamples(float* samples, int numSamples, int channel) noexcept override;

    /** De-esses every prepared channel's block in place in one pass: the same samples
        and meter values as the per-channel form channel after channel, several times
        faster. channels must hold a pointer for each prepared channel. Allocates nothing. */
    void processSamples(float* const* channels, int numSamples) noexcept override;

    /** As the one-pass processSamples, for a buffer of numChannelsGiven channels that need
        not match the preparation: the channels both have are processed, others left alone. */
    void processChannels(float* const* channels, int numChannelsGiven, int numSamples) noexcept;

    /** Makes the per-channel routine's scratch buffers ready for blocks of up to
        maximumSamplesPerBlock samples, so that its first block allocates nothing. Not for
        the audio thread. */
    void reserveBlockSize(int maximumSamplesPerBlock);

    /** Stores a potentiometer resistance in ohms for the band split; the next block to
        start designs it and runs it. Does nothing when resistance equals freqRes unless
        force is set, which has the next block design it again. Any thread, the audio
        thread included, several at once: takes no lock and allocates nothing; the last
        resistance stored is what the blocks run. */
    void setFreqRes(double resistance, bool force) noexcept;

    /** The modelled band split for a potentiometer resistance: a unity-gain Sallen-Key
        low-pass with two equal resistors (1540 ohms in series with the pot) and
        capacitors of 12 nF and 6.8 nF. */
    struct BandSplitModel
    {
        /** Corner frequency in Hz. */
        double cornerHz;
        /** 1/Q of the low-pass. */
        double invQ;
    };

    /** The band split's corner and 1/Q for a potentiometer resistance in ohms; the
        frequency parameter's display shows the same corner. */
    static BandSplitModel modelBandSplit(double resistance) noexcept;

    /** The band split's float coefficients for a resistance at a sample rate, the corner
        held below 0.49 of the sample rate. */
    static juce::IIRCoefficients designBandSplit(double resistance, double sampleRate) noexcept;

    /** The band-split design that blocks run from the next one on: freqRes designed for the
        sample rate of the last preparation. Any thread; takes no lock. */
    juce::IIRCoefficients getBandSplitDesign() const noexcept;

    /** For the meter (message thread): the channels' mean gain reduction formed as
        U = 0.0; r = 1.0 / n; U += gainReductionDb_i * r for i = 0..n-1; 0.0 when there are no channels.
        Never waits: returns false at once, leaving result untouched, while a preparation is
        replacing the channel states. */
    bool getMeanGainReductionDb(double& result) const noexcept;

    /** One state per prepared channel, index = channel index. */
    juce::OwnedArray<DeEsserChannel> channels;

    /** Temporaries of the block routine, shared by all channels. */
    ScratchBufferPool scratchPool;

    /** Factor applied to the input before processing and removed after it. */
    double inputScale = 13.790836922;

    /** Potentiometer resistance in ohms of the last band-split design: the last one
        setFreqRes stored. */
    std::atomic<double> freqRes{0.0};

    /** Range of the gain computer in dB. */
    std::atomic<double> rangeDb{7.0};

    /** When true only the band above the split is attenuated. */
    std::atomic<bool> hfOnly{false};

    /** 0 "Out", 1 "Detector", 2 "DS"; any other value outputs the result uncoloured. */
    std::atomic<int> listenMode{0};

    /** The compiled code path of the one-pass routine: the fastest this processor runs.
        Every path gives the same samples; tests pin each in turn. A path the processor
        lacks runs as the fastest it has. */
    DeEsserKernel::InstructionSet instructionSet = DeEsserKernel::bestInstructionSet();

private:
    void applyBandSplitDesign() noexcept;

    DeEsserKernel::WorkspacePtr workspace; // the one-pass routine's, made at the first preparation

    std::atomic<unsigned> forcedDesigns{0};    // bumped by every forced setFreqRes
    std::atomic<double> preparedRate{44100.0}; // sampleRate, readable during a preparation
    double appliedResistance = 0.0;            // audio thread: what its band splits were designed for
    unsigned appliedForcedDesigns = 0;         // audio thread: the forced designs it has made

    std::atomic<int> preparations{0};       // preparations replacing the channel states now
    mutable std::atomic<int> meterReads{0}; // meter reads in progress

    JUCE_DECLARE_NON_COPYABLE(HBXDeEsser)
};
