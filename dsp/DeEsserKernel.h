#pragma once

#include "dsp/DeEsserChannel.h"

/** The de-esser's block routine in one pass: every stage of a sample (scaling and noise,
    band split, detectors, gate and gain, colouring, DC blocker, listen mode) runs before
    the next sample starts, for up to two channels side by side.

    Every float and double operation is the one, and in the order, of the stage-by-stage
    routine (HBXDeEsser::processSamples for one channel): the output and the meter are
    bit-identical to it. What changes is only what is skipped where its result is known:
    the gate compares the level with precomputed level thresholds instead of taking its
    logarithm, and log10 / pow run only on samples whose gain is really reduced.
*/
namespace DeEsserKernel
{
/** Settings of one block, read once before it. */
struct BlockSettings
{
    float inputScale; /**< The input scale as applied to samples. */
    double rangeDb;   /**< Range of the gain computer in dB. */
    bool hfOnly;      /**< Gain on the high band only. */
    int listenMode;   /**< 0 "Out", 1 "Detector", 2 "DS", others uncoloured output. */
};

/** Makes sure the load-time set-up (the gate's level thresholds and the code path for
    this processor) is done; call before the first block, off the audio thread. */
void prepare() noexcept;

/** Processes numSamples samples (> 0) of one or two channels in place: channel c's state
    states[c], its samples samples[c], for c < numChannels (1 or 2). The states must be
    distinct and prepared. Writes back every state and the meter value. */
void process(DeEsserChannel* const* states, float* const* samples, int numChannels, int numSamples,
             const BlockSettings& settings) noexcept;
} // namespace DeEsserKernel
