#pragma once

#include "dsp/DeEsserChannel.h"

/** The de-esser's block routine in one pass over up to two channels side by side.

    Every float and double operation is the one, and in the order, of the stage-by-stage
    routine (HBXDeEsser::processSamples for one channel), so the output, the meter and every
    carried state are bit-identical to it. What changes is what is skipped where its result
    is known: the gate compares the level with precomputed level thresholds instead of
    taking its logarithm, and log10 and pow run only on samples whose gain is really
    reduced. The vector code is compiled once per instruction set and chosen at run time.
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

/** The compiled code paths, each giving the same samples. */
enum class InstructionSet
{
    baseline, /**< Any x86-64 processor (SSE2). */
    avx2,     /**< AVX2, without FMA. */
    avx512    /**< AVX-512 F, VL, DQ and BW, without FMA. */
};

/** The full-band detector level at which the gate opens (open false) or at which it stays
    open (open true): the smallest level whose log10 form, log10 (level / 0.775) * 20 * 0.01,
    reaches the gate's threshold. The one-pass routine compares levels with these. */
double gateLevel(bool open) noexcept;

/** The fastest path this processor runs, found when the library loads. */
InstructionSet bestInstructionSet() noexcept;

/** Processes numSamples samples (> 0) of one or two channels in place: channel c's state
    states[c] and samples samples[c], for c < numChannels (1 or 2), the states distinct and
    prepared. Writes back every state and the meter value. set must not exceed
    bestInstructionSet(). */
void process(DeEsserChannel* const* states, float* const* samples, int numChannels, int numSamples,
             const BlockSettings& settings, InstructionSet set) noexcept;
} // namespace DeEsserKernel
