#include "dsp/DeEsserKernel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "dsp/DeEsserConstants.h"

#if defined(__x86_64__) || defined(_M_X64)
#define DQM359_KERNEL_X86 1
#else
#define DQM359_KERNEL_X86 0
#endif

namespace DeEsserKernel
{
namespace
{
using namespace DeEsserConstants;

// The gate passes when log10 (level / 0.775) * 20 * 0.01 reaches its threshold. That
// expression never falls as the level rises, so one level divides passing from failing:
// the smallest double that passes, found by bisection over the doubles' bit patterns.
double lowestPassingLevel(double threshold) noexcept
{
    const auto passes = [threshold](double level)
    { return std::log10(level / levelReference) * 20.0 * 0.01 >= threshold; };
    const auto bits = [](double v)
    {
        std::uint64_t b;
        std::memcpy(&b, &v, sizeof(b));
        return b;
    };
    const auto value = [](std::uint64_t b)
    {
        double v;
        std::memcpy(&v, &b, sizeof(v));
        return v;
    };

    std::uint64_t fails = bits(1.0e-300), passing = bits(1.0e300);
    while (passing - fails > 1)
    {
        const auto mid = fails + (passing - fails) / 2;
        (passes(value(mid)) ? passing : fails) = mid;
    }
    return value(passing);
}

struct GateLevels
{
    double open; // level needed to open
    double hold; // level needed to stay open
};

// About 126 log10 calls: made with each workspace, so that no block makes them, and with the
// same log10 the exact formula uses, also for an engine made while the program is still
// being set up at load time.
GateLevels findGateLevels() noexcept
{
    return {lowestPassingLevel(gateOpenThreshold), lowestPassingLevel(gateHoldThreshold)};
}

// Below this ratio of high-band to full-band level, hfDb - (fullDb - range) is certainly
// negative: the margin (in dB) lies far above the rounding error of the exact formula.
double certainlyUnreducedRatio(double rangeDb) noexcept
{
    const double marginDb = 1.0e-6 * (1.0 + std::abs(rangeDb));
    const double ratio = std::pow(10.0, (-rangeDb - marginDb) / 20.0);
    return std::isfinite(ratio) ? ratio : 0.0; // 0: never skip the formula
}

// The exact gain computer for an open gate, as the stage-by-stage routine has it.
double reducedGain(double level, double high, double rangeDb, double& gr) noexcept
{
    const double fullDb = std::log10(level / levelReference) * 20.0;
    const double hfDb = std::log10(high / levelReference) * 20.0;
    double g = hfDb - (fullDb - rangeDb);
    if (!(g > 0.0))
        g = 0.0;
    gr = g;
    return g < gainCutOffDb ? std::pow(10.0, g * -0.05) : 0.0;
}

// The gain of a reduced sample without the maths library. Mathematically the gain
// computer's 10^(-gr / 20), with gr = 20 log10 (high / 0.775) - (20 log10 (level / 0.775)
// - range), is (level / high) 10^(-range / 20): one division. That and the exact formula
// differ by the rounding of its log10, pow and arithmetic, below 1e-12 of the gain for
// levels within 120 dB of 0 dBu and ranges within 200 dB (the maths library's documented
// error is a few units in the last place). What the sample needs is float (target * gain):
// where every value within 1e-10 of target * gain rounds to the same float, the division's
// gain gives that sample to the bit. Elsewhere (about one reduced sample in 400, and near
// the gain computer's edges at 0 and 100 dB) the exact formula runs.
struct QuickGain
{
    double factor; // 10^(-range / 20); 0 where the quick form is not used
};

QuickGain quickGainFor(double rangeDb) noexcept
{
    if (!(std::abs(rangeDb) <= 200.0))
        return {0.0};
    return {std::pow(10.0, -rangeDb / 20.0)};
}

constexpr double quickLowest = 7.75e-7, quickHighest = 7.75e5; // levels within 0 dBu +- 120 dB
constexpr double quickBelowOne = 1.0 - 1.0e-9;                 // certainly reduced: gr above 0
constexpr double quickAboveCutOff = 1.0e-5 * (1.0 + 1.0e-9);   // certainly below the 100 dB cut-off

// juce::Random's generator, seed -> (A seed + 11) mod 2^48, k = 1 to 8 steps on:
// seed -> A^k seed + C_k (mod 2^48), so that eight draws take one vector multiply.
struct NoiseJumps
{
    std::uint64_t multiplier[8], increment[8];
};

constexpr std::uint64_t noiseSeedMask = 0xffffffffffffULL;

constexpr NoiseJumps makeNoiseJumps() noexcept
{
    NoiseJumps jumps{};
    std::uint64_t a = 1, c = 0;
    for (int k = 0; k < 8; ++k)
    {
        a = (a * 0x5deece66dULL) & noiseSeedMask;
        c = (c * 0x5deece66dULL + 11) & noiseSeedMask;
        jumps.multiplier[k] = a;
        jumps.increment[k] = c;
    }
    return jumps;
}

constexpr NoiseJumps noiseJumps = makeNoiseJumps();

// Samples per chunk. One chunk's signals take about 16.6 KB; each step works on two chunks
// (one detected, one coloured) and the output, about 34 KB in all: a little more than a
// 32 KB first-level data cache holds, well within the second level.
constexpr int chunkSize = 128;

// The colouring finishes a sample two steps after it takes it in (see stepU), so a chunk's
// arrays begin two samples before the chunk.
constexpr int lead = 2;

// One chunk's signals, both channels interleaved: element 2 j + c is channel c at sample
// (chunk start - lead + j). The room past the end takes the last vector loads and stores
// (8 floats or doubles over the chunk, 16 floats from the colouring's last step); the lanes
// there hold what an earlier chunk or the workspace's making left, never memory nobody wrote.
struct Chunk
{
    static constexpr int length = chunkSize + lead;
    static constexpr int size = 2 * length + 16;

    float x[size];  // scaled input with noise
    float lo[size]; // low band
    float hi[size]; // high band
    float y[size];  // with the gain (listen mode 0: coloured, DC-blocked)
    float u[size];  // colouring's input
    double gain[size];
    double level[size]; // the detectors' states
    double high[size];
    std::int64_t reduce[size];    // all bits set where the gain computer reduces
    std::int64_t exact[size];     // all bits set where its exact formula must run
    std::int64_t anyReduced[2]{}; // any lane of reduce set, per channel

    // The last lead samples of this chunk of m samples become the first of the next one.
    void carryLeadTo(Chunk& next, int m) const noexcept
    {
        std::memcpy(next.x, x + 2 * m, sizeof(float) * 2 * lead);
        std::memcpy(next.lo, lo + 2 * m, sizeof(float) * 2 * lead);
        std::memcpy(next.hi, hi + 2 * m, sizeof(float) * 2 * lead);
        std::memcpy(next.u, u + 2 * m, sizeof(float) * 2 * lead);
    }
};

enum class Output
{
    colour,     // listen mode 0: coloured, DC-blocked result
    plain,      // any other mode but 1 and 2: the result as it is
    detector,   // listen mode 1: the high band
    difference, // listen mode 2: what the gain took away
};
} // namespace

struct Workspace
{
    Chunk chunks[2];
    float out[Chunk::size]; // one chunk's output, both channels interleaved
    GateLevels gate;        // found when the workspace is made
    InstructionSet best;    // bestInstructionSet(), read when the workspace is made
};

void WorkspaceDeleter::operator()(Workspace* workspace) const noexcept
{
    delete workspace;
}

WorkspacePtr makeWorkspace()
{
    WorkspacePtr workspace(new Workspace{});
    workspace->gate = findGateLevels();
    workspace->best = bestInstructionSet();
    // Positive levels for the lanes past a chunk's end that the quick gain divides before any
    // chunk has written them.
    for (auto& chunk : workspace->chunks)
    {
        std::fill(std::begin(chunk.level), std::end(chunk.level), 1.0);
        std::fill(std::begin(chunk.high), std::end(chunk.high), 1.0);
    }
    return workspace;
}

// The body once per instruction set. Nothing here keeps fused multiply-adds out: AVX-512F
// brings FMA, and only -ffp-contract=off (dsp/CMakeLists.txt) stops the compiler from
// fusing a multiply and an add, which would round once where the output is defined by two
// roundings. A test reads the compiled engine for them (tests/dsp/check-engine-instructions.sh).
namespace
{
namespace baseline
{
#include "dsp/DeEsserKernelBody.h"
} // namespace baseline

#if DQM359_KERNEL_X86
// Every function, lambda and template of a copy is compiled for its set: GCC takes the
// target through its pragma, clang through an attribute applied to each function.
#define DQM359_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define DQM359_TARGET_BEGIN(set)                                                                             \
    DQM359_PRAGMA(clang attribute push(__attribute__((target(set))), apply_to = function))
#define DQM359_TARGET_END DQM359_PRAGMA(clang attribute pop)
#else
#define DQM359_TARGET_BEGIN(set) DQM359_PRAGMA(GCC push_options) DQM359_PRAGMA(GCC target(set))
#define DQM359_TARGET_END DQM359_PRAGMA(GCC pop_options)
#endif

DQM359_TARGET_BEGIN("avx2")
namespace avx2
{
#include "dsp/DeEsserKernelBody.h"
} // namespace avx2
DQM359_TARGET_END

DQM359_TARGET_BEGIN("avx2,avx512f,avx512vl,avx512dq,avx512bw")
namespace avx512
{
#include "dsp/DeEsserKernelBody.h"
} // namespace avx512
DQM359_TARGET_END

#undef DQM359_TARGET_BEGIN
#undef DQM359_TARGET_END
#undef DQM359_PRAGMA

InstructionSet findBestInstructionSet() noexcept
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw"))
        return InstructionSet::avx512;
    if (__builtin_cpu_supports("avx2"))
        return InstructionSet::avx2;
    return InstructionSet::baseline;
}
#else
// Elsewhere the portable copy is the only one.
InstructionSet findBestInstructionSet() noexcept
{
    return InstructionSet::baseline;
}
#endif

} // namespace

double gateLevel(bool open) noexcept
{
    return lowestPassingLevel(open ? gateHoldThreshold : gateOpenThreshold);
}

InstructionSet bestInstructionSet() noexcept
{
    static const InstructionSet best = findBestInstructionSet();
    return best;
}

void process(DeEsserChannel* const* states, float* const* samples, int numChannels, int numSamples,
             const BlockSettings& settings, InstructionSet set, Workspace& workspace) noexcept
{
    jassert(numSamples > 0 && (numChannels == 1 || numChannels == 2));

    // A set this processor lacks would execute illegal instructions: take the best it has.
    const InstructionSet best = workspace.best;
    if (!(set >= InstructionSet::baseline && set <= best))
        set = best;

    switch (set)
    {
#if DQM359_KERNEL_X86
    case InstructionSet::avx512:
        avx512::process(states, samples, numChannels, numSamples, settings, workspace);
        break;
    case InstructionSet::avx2:
        avx2::process(states, samples, numChannels, numSamples, settings, workspace);
        break;
#else
    case InstructionSet::avx512:
    case InstructionSet::avx2:
#endif
    case InstructionSet::baseline:
        baseline::process(states, samples, numChannels, numSamples, settings, workspace);
        break;
    }
}
} // namespace DeEsserKernel
