#pragma once

#include <memory>

#include "dsp/DeEsserChannel.h"

/** The de-esser's block routine in one pass over up to two channels side by side.

    It gives the same bits as the stage-by-stage routine (HBXDeEsser::processSamples for one
    channel): every output sample, the meter and every carried state. Most of it is that
    routine's float and double operations, in its order, run sample by sample; these places
    compute differently, each exact for its own reason:
    - the gate compares the level with two precomputed levels instead of taking its log10:
      they are the smallest doubles that pass, found with the same log10 when the workspace
      is made (gateLevel);
    - the gain computer is skipped where the high band lies so far below the full band that
      its reduction is certainly 0, whose gain is exactly 1;
    - the gain of a reduced sample is one division where every value within 1e-10 of the
      sample it gives rounds to the same float; elsewhere, and always for the meter, the
      exact formula runs (QuickGain in DeEsserKernel.cpp);
    - the noise generator is jumped eight steps at a time by the powers of its multiplier,
      which modular arithmetic gives exactly;
    - the six colouring filters run as lanes of one vector, skewed in time: each filter still
      sees its inputs in order, each lane the same IEEE operation as the scalar one;
    - non-finite samples are found with v - v rather than from their bits, with the same
      outcome.
    The vector code is compiled once per instruction set and chosen at run time.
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

/** The compiled code paths, each giving the same samples. Processors other than x86-64 have
    the portable one only. None uses fused multiply-adds: the build forbids the compiler to
    form them (-ffp-contract=off), though AVX-512 and arm64 have them. */
enum class InstructionSet
{
    baseline, /**< Any processor (on x86-64: SSE2). */
    avx2,     /**< AVX2. */
    avx512    /**< AVX-512 F, VL, DQ and BW. */
};

/** The full-band detector level at which the gate opens (open false) or at which it stays
    open (open true): the smallest level whose log10 form, log10 (level / 0.775) * 20 * 0.01,
    reaches the gate's threshold. The one-pass routine compares levels with these, found
    when its workspace is made. Found anew on each call (about 63 log10 calls). */
double gateLevel(bool open) noexcept;

/** The fastest path this processor runs. */
InstructionSet bestInstructionSet() noexcept;

/** The memory the routine works in, about 34 KB: two chunks of both channels' signals, and
    the gate levels and instruction set found when it is made. */
struct Workspace;

/** Frees a Workspace. */
struct WorkspaceDeleter
{
    /** Frees it. */
    void operator()(Workspace* workspace) const noexcept;
};

/** An owned Workspace. */
using WorkspacePtr = std::unique_ptr<Workspace, WorkspaceDeleter>;

/** A workspace with every byte written, so that no lane the routine reads past what it has
    written holds memory nobody wrote, holding the gate levels (gateLevel) and
    bestInstructionSet(), so that no block computes either. Allocates: not for the audio
    thread. */
WorkspacePtr makeWorkspace();

/** Processes numSamples samples (> 0) of one or two channels in place: channel c's state
    states[c] and samples samples[c], for c < numChannels (1 or 2), the states distinct and
    prepared. Writes back every state and the meter value. A set above bestInstructionSet()
    runs as that one. Reads no static and computes nothing lazily. */
void process(DeEsserChannel* const* states, float* const* samples, int numChannels, int numSamples,
             const BlockSettings& settings, InstructionSet set, Workspace& workspace) noexcept;
} // namespace DeEsserKernel
