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

// Found once, when the library loads, with the same log10 the exact formula uses.
const GateLevels gateLevels{lowestPassingLevel(gateOpenThreshold), lowestPassingLevel(gateHoldThreshold)};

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

enum class Output
{
    colour,     // listen mode 0: coloured, DC-blocked result
    plain,      // any other mode but 1 and 2: the result as it is
    detector,   // listen mode 1: the high band
    difference, // listen mode 2: what the gain took away
};

} // namespace

// The body once per instruction set. Nothing here keeps fused multiply-adds out: AVX-512F
// brings FMA, and only -ffp-contract=off (dsp/CMakeLists.txt) stops the compiler from
// fusing a multiply and an add, which would round once where the output is defined by two
// roundings. The engine's build checks that no copy holds one.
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
#define DQM359_TARGET_BEGIN(set) DQM359_PRAGMA(clang attribute push(__attribute__((target(set))), apply_to = function))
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

// Known before any engine exists: the library's load-time set-up.
const InstructionSet bestSet = findBestInstructionSet();
} // namespace

double gateLevel(bool open) noexcept
{
    return open ? gateLevels.hold : gateLevels.open;
}

InstructionSet bestInstructionSet() noexcept
{
    return bestSet;
}

void process(DeEsserChannel* const* states, float* const* samples, int numChannels, int numSamples,
             const BlockSettings& settings, InstructionSet set) noexcept
{
    jassert(numSamples > 0 && (numChannels == 1 || numChannels == 2));
    jassert(set <= bestSet);

    switch (set)
    {
#if DQM359_KERNEL_X86
    case InstructionSet::avx512:
        avx512::process(states, samples, numChannels, numSamples, settings);
        break;
    case InstructionSet::avx2:
        avx2::process(states, samples, numChannels, numSamples, settings);
        break;
#else
    case InstructionSet::avx512:
    case InstructionSet::avx2:
#endif
    case InstructionSet::baseline:
        baseline::process(states, samples, numChannels, numSamples, settings);
        break;
    }
}
} // namespace DeEsserKernel
