#include "dsp/DeEsserKernel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "dsp/DeEsserConstants.h"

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

// juce::Random::nextDouble, with the seed in a register.
double nextNoise(std::uint64_t& seed) noexcept
{
    seed = (seed * 0x5deece66dULL + 11) & 0xffffffffffffULL;
    return static_cast<double>(static_cast<std::uint32_t>(seed >> 16)) * (1.0 / 4294967296.0);
}

enum class Output
{
    colour,     // listen mode 0: coloured, DC-blocked result
    plain,      // any other mode but 1 and 2: the result as it is
    detector,   // listen mode 1: the high band
    difference, // listen mode 2: what the gain took away
};

// Wide vectors are passed between this file's own inlined functions only: the ABI note
// about them does not concern any caller.
#pragma GCC diagnostic ignored "-Wpsabi"

// GCC vector extensions: element by element, each lane exactly the scalar IEEE operation.
using Float2 = float __attribute__((vector_size(8)));
using Float4 = float __attribute__((vector_size(16)));
using Float8 = float __attribute__((vector_size(32)));
using Float16 = float __attribute__((vector_size(64)));
using Double2 = double __attribute__((vector_size(16)));
using Double4 = double __attribute__((vector_size(32)));
using Double8 = double __attribute__((vector_size(64)));
using Mask2 = std::int64_t __attribute__((vector_size(16)));
using Mask16 = std::int32_t __attribute__((vector_size(64)));

template <typename To, typename From> To convert(From v) noexcept
{
    return __builtin_convertvector(v, To);
}

template <typename V, typename T> V load(const T* p) noexcept
{
    V v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

template <typename V, typename T> void store(T* p, V v) noexcept
{
    std::memcpy(p, &v, sizeof(v));
}

Double2 select(Mask2 m, Double2 a, Double2 b) noexcept
{
    return (Double2)((m & (Mask2)a) | (~m & (Mask2)b));
}

Float16 select(Mask16 m, Float16 a, Float16 b) noexcept
{
    return (Float16)((m & (Mask16)a) | (~m & (Mask16)b));
}

// Samples per chunk: a chunk's signals stay in the first-level cache.
constexpr int chunkSize = 64;

// The colouring finishes a sample two steps after it starts it (see ColourLanes), so a
// chunk's arrays begin two samples before the chunk.
constexpr int lead = 2;

// One chunk's signals, both channels interleaved: element 2 j + c is channel c at sample
// (chunk start - lead + j). Sized so that 8-float vectors over the chunk stay inside.
struct Chunk
{
    static constexpr int length = chunkSize + lead;

    float x[2 * length];  // scaled input with noise
    float lo[2 * length]; // low band
    float hi[2 * length]; // high band
    float y[2 * length];  // with the gain (colour: coloured, DC-blocked)
    float u[2 * length];  // colouring's input
    float z[2 * length];  // colouring's output before the DC blocker
    double gain[2 * length];
    double detectors[4 * length]; // per sample: level 0, level 1, high 0, high 1
    std::int64_t reduce[2 * length];
    Mask2 anyReduced{};

    // The last lead samples of a chunk of m become the first of the next one.
    void carryLead(int m) noexcept
    {
        for (float* a : {x, lo, hi, u})
            std::memmove(a, a + 2 * m, 2 * lead * sizeof(float));
    }
};

// The six colouring filters of both channels as twelve lanes of one vector (lane 2 k + c:
// filter k, channel c; lanes 12 to 15 idle), skewed in time so that all advance at once:
// the step that takes in sample t runs filter 0 (power 2) on t, filters 1 and 2 (powers 3
// and 4) on t - 1 and filters 3 to 5 (powers 5 to 7) on t - 2. Every filter's input is then
// a product of outputs that the last two steps have made.
struct ColourLanes
{
    Float16 b0, b1, b2, a1, a2, v1, v2;
    Float16 last{}, beforeLast{}; // outputs of the last two steps

    // One step: u holds u (t) of both channels in lanes 0, 1 and u (t - 1) in lanes 2, 3.
    Float16 step(Float16 u) noexcept
    {
        const Float16 p = last, q = beforeLast;
        // Filter:   0           1               2               3               4            5
        const Float16 a{u[0], u[1], u[2], u[3], p[0], p[1], q[0], q[1], p[2], p[3], p[2], p[3]};
        const Float16 b{u[0], u[1], p[0], p[1], p[0], p[1], p[2], p[3], p[2], p[3], p[4], p[5]};
        const Float16 in = a * b;

        const Float16 out = b0 * in + v1;
        v1 = b1 * in - a1 * out + v2;
        v2 = b2 * in - a2 * out;

        beforeLast = last;
        last = out;
        return out;
    }

    // A step in which only the filters in active advance: at the start of a block the later
    // filters have no sample yet, at its end the earlier ones have none any more.
    Float16 step(Float16 u, Mask16 active) noexcept
    {
        const Float16 oldV1 = v1, oldV2 = v2;
        const Float16 out = step(u);
        v1 = select(active, v1, oldV1);
        v2 = select(active, v2, oldV2);
        return out;
    }
};

// Which filters of ColourLanes have a sample at step g of a block of n samples.
Mask16 activeFilters(long g, long n) noexcept
{
    Mask16 active{};
    for (int k = 0; k < DeEsserChannel::numHarmonicFilters; ++k)
    {
        const long sample = g - (k == 0 ? 0 : k < 3 ? 1 : 2);
        active[2 * k] = active[2 * k + 1] = sample >= 0 && sample < n ? -1 : 0;
    }
    return active;
}

// One block of one or two channels, chunk by chunk and within a chunk stage by stage:
// scaling and noise; band split, detectors and gate (the one loop that waits for a
// division each sample); the gain computer (the maths library, only where the gain is
// really reduced); the gain; colouring and DC blocker (listen mode 0); the output.
template <int numLanes, Output output>
void run(DeEsserChannel* const* states, float* const* samples, int n, const BlockSettings& settings) noexcept
{
    static_assert(numLanes == 1 || numLanes == 2);
    constexpr bool colouring = output == Output::colour;

    // With one channel the second lane repeats the first and is thrown away.
    DeEsserChannel& ch0 = *states[0];
    DeEsserChannel& ch1 = numLanes == 2 ? *states[1] : *states[0];
    float* const io0 = samples[0];
    float* const io1 = numLanes == 2 ? samples[1] : samples[0];

    const float scale = settings.inputScale;
    const float unscale = 1.0f / scale;
    const bool hfOnly = settings.hfOnly;
    const double rangeDb = settings.rangeDb;

    std::uint64_t seed0 = static_cast<std::uint64_t>(ch0.noise.getSeed());
    std::uint64_t seed1 = static_cast<std::uint64_t>(ch1.noise.getSeed());

    // Band split, smoother and gate: a lane per channel. Detectors: level 0, level 1,
    // high 0, high 1.
    const Biquad &s0 = ch0.bandSplit, &s1 = ch1.bandSplit;
    const Float2 sb0{s0.b0, s1.b0}, sb1{s0.b1, s1.b1}, sb2{s0.b2, s1.b2}, sa1{s0.a1, s1.a1},
        sa2{s0.a2, s1.a2};
    Float2 sv1{s0.v1, s1.v1}, sv2{s0.v2, s1.v2};
    const Double2 smootherA{ch0.hfSmoother.a, ch1.hfSmoother.a},
        smootherB{ch0.hfSmoother.b, ch1.hfSmoother.b};
    Double2 smoothed{ch0.hfSmoother.state, ch1.hfSmoother.state};
    const Double4 coeff{ch0.levelDetector.coeff, ch1.levelDetector.coeff, ch0.hfDetector.coeff,
                        ch1.hfDetector.coeff};
    const Double4 floor{ch0.levelDetector.floor, ch1.levelDetector.floor, ch0.hfDetector.floor,
                        ch1.hfDetector.floor};
    Double4 detector{ch0.levelDetector.state, ch1.levelDetector.state, ch0.hfDetector.state,
                     ch1.hfDetector.state};
    const Double2 gateOpen = Double2{} + gateLevels.open, gateHold = Double2{} + gateLevels.hold;
    const Double2 skipRatio = Double2{} + certainlyUnreducedRatio(rangeDb);
    Mask2 open{ch0.active ? -1 : 0, ch1.active ? -1 : 0};
    double grLast[2] = {0.0, 0.0};

    ColourLanes colour{};
    for (int k = 0; k < DeEsserChannel::numHarmonicFilters; ++k)
        for (int c = 0; c < 2; ++c)
        {
            const Biquad& f = (c == 0 ? ch0 : ch1).harmonicFilters[k];
            const int lane = 2 * k + c;
            colour.b0[lane] = f.b0, colour.b1[lane] = f.b1, colour.b2[lane] = f.b2;
            colour.a1[lane] = f.a1, colour.a2[lane] = f.a2;
            colour.v1[lane] = f.v1, colour.v2[lane] = f.v2;
        }
    const Float16 weights{colourCoefficients[0], colourCoefficients[0], colourCoefficients[1],
                          colourCoefficients[1], colourCoefficients[2], colourCoefficients[2],
                          colourCoefficients[3], colourCoefficients[3], colourCoefficients[4],
                          colourCoefficients[4], colourCoefficients[5], colourCoefficients[5]};
    const Mask16 fromBeforeLast{-1, -1}, fromLast{0, 0, -1, -1, -1, -1};
    const Double2 dcA{ch0.dcBlocker.a, ch1.dcBlocker.a}, dcB{ch0.dcBlocker.b, ch1.dcBlocker.b};
    Double2 dcState{ch0.dcBlocker.state, ch1.dcBlocker.state};
    long colourSteps = 0;

    // Stays 0 while every x, lo and result is finite: v - v is NaN for Inf and NaN.
    Float8 nonFinite{};

    Chunk chunk;

    // The colouring step that takes in the sample at index j and finishes the one at j - 2.
    const auto colourStep = [&](int j)
    {
        const Float4 uu = load<Float4>(&chunk.u[2 * (j - 1)]); // u (t - 1) and u (t), both channels
        const Float16 u{uu[2], uu[3], uu[0], uu[1]};
        const Float16 q = colour.beforeLast, p = colour.last;
        const long g = colourSteps++;
        const Float16 out = g >= 2 && g < n ? colour.step(u) : colour.step(u, activeFilters(g, n));
        if (g < 2)
            return;

        // The finished sample's powers 2 to 7, each weighted.
        const Float16 w = weights * select(fromBeforeLast, q, select(fromLast, p, out));
        const Float2 uf = load<Float2>(&chunk.u[2 * (j - 2)]);
        Float2 sum = Float2{w[0], w[1]} + uf;
        sum = Float2{w[2], w[3]} + sum;
        sum = Float2{w[4], w[5]} + sum;
        sum = Float2{w[6], w[7]} + sum;
        sum = Float2{w[8], w[9]} + sum;
        sum = Float2{w[10], w[11]} + sum;
        store(&chunk.z[2 * (j - 2)], sum * colourScale);
    };

    // DC blocker and output for indices [from, to) of the chunk starting at sample start.
    const auto finishSamples = [&](int start, int from, int to)
    {
        if constexpr (colouring)
            for (int j = from; j < to; ++j)
            {
                const Double2 zd = convert<Double2>(load<Float2>(&chunk.z[2 * j]));
                dcState = dcA * zd + dcB * dcState;
                store(&chunk.y[2 * j], convert<Float2>(zd - dcState));
            }

        float out[2 * Chunk::length];
        for (int e = 2 * from; e < 2 * to; e += 8)
        {
            const Float8 x = load<Float8>(&chunk.x[e]), lo = load<Float8>(&chunk.lo[e]);
            const Float8 y = load<Float8>(&chunk.y[e]);
            const Float8 result = hfOnly ? y + lo : y;
            const Float8 o = output == Output::detector     ? load<Float8>(&chunk.hi[e]) * unscale
                             : output == Output::difference ? (result - x) * unscale
                                                            : result * unscale;
            store(&out[e], o);

            // Past the end of [from, to) the lanes hold stale samples: leave them out.
            const int valid = std::min(8, 2 * to - e);
            Float8 check = (x - x) + (lo - lo) + (result - result);
            for (int lane = valid; lane < 8; ++lane)
                check[lane] = 0.0f;
            nonFinite += check;
        }
        for (int j = from; j < to; ++j)
        {
            const int at = start - lead + j;
            io0[at] = out[2 * j];
            if constexpr (numLanes == 2)
                io1[at] = out[2 * j + 1];
        }
    };

    for (int start = 0; start < n; start += chunkSize)
    {
        const int m = std::min(chunkSize, n - start);
        const int first = lead, end = lead + m;

        // Scaling and noise.
        for (int j = first; j < end; ++j)
        {
            const int at = start - lead + j;
            const Float2 scaled = Float2{io0[at], io1[at]} * scale;
            const Double2 r{nextNoise(seed0), nextNoise(seed1)};
            store(&chunk.x[2 * j], convert<Float2>(convert<Double2>(scaled) + (r + -0.5) * noiseAmplitude));
        }

        // Band split, detectors and gate.
        chunk.anyReduced = Mask2{};
        for (int j = first; j < end; ++j)
        {
            const Float2 x = load<Float2>(&chunk.x[2 * j]);
            const Float2 lo = sb0 * x + sv1;
            sv1 = sb1 * x - sa1 * lo + sv2;
            sv2 = sb2 * x - sa2 * lo;
            const Float2 hi = x - lo;
            store(&chunk.lo[2 * j], lo);
            store(&chunk.hi[2 * j], hi);

            const Double2 h = convert<Double2>(hi);
            smoothed = smootherA * h + smootherB * smoothed;
            const Float2 d = convert<Float2>(h - smoothed);

            const Double4 v = convert<Double4>(Float4{x[0], x[1], d[0], d[1]});
            Double4 squared = v * v;
            squared = squared >= floor ? squared : floor; // also replaces NaN
            detector = (squared / detector - detector) * coeff + detector;
            store(&chunk.detectors[4 * j], detector);

            const Double2 level{detector[0], detector[1]}, high{detector[2], detector[3]};
            open = level >= select(open, gateHold, gateOpen);
            const Mask2 reduce = open & ~(high < skipRatio * level);
            store(&chunk.reduce[2 * j], reduce);
            chunk.anyReduced |= reduce;
        }

        // The gain computer where its result is not known to be 1: log10 and pow, as the
        // stage-by-stage routine calls them.
        for (int e = 2 * first; e < 2 * end; ++e)
            chunk.gain[e] = 1.0;
        for (int c = 0; c < numLanes; ++c)
        {
            double gr = 0.0;
            if (chunk.anyReduced[c] != 0)
                for (int j = first; j < end; ++j)
                {
                    gr = 0.0;
                    if (chunk.reduce[2 * j + c] != 0)
                        chunk.gain[2 * j + c] = reducedGain(chunk.detectors[4 * j + c],
                                                            chunk.detectors[4 * j + 2 + c], rangeDb, gr);
                }
            grLast[c] = gr;
        }

        // The gain, and the colouring's input.
        for (int e = 2 * first; e < 2 * end; e += 8)
        {
            const Float8 target = load<Float8>(hfOnly ? &chunk.hi[e] : &chunk.x[e]);
            const Float8 y = convert<Float8>(convert<Double8>(target) * load<Double8>(&chunk.gain[e]));
            store(&chunk.y[e], y);
            if constexpr (colouring)
                store(&chunk.u[e], y * (1.0f / colourScale));
        }

        if constexpr (colouring)
        {
            for (int j = first; j < end; ++j)
                colourStep(j);
            // Samples finished by this chunk's steps; the block's first two have no earlier ones.
            finishSamples(start, start == 0 ? lead : 0, m);
        }
        else
        {
            finishSamples(start, first, end);
        }

        if (start + m < n)
            chunk.carryLead(m);
        else if constexpr (colouring)
        {
            // The block's last two samples: two more steps with nothing new taken in.
            colourStep(lead + m);
            colourStep(lead + m + 1);
            finishSamples(start, start == 0 ? std::max(m, lead) : m, lead + m);
        }
    }

    // Every state back, with the filters' end-of-block rounding to zero.
    for (int c = 0; c < numLanes; ++c)
    {
        DeEsserChannel& ch = *states[c];
        ch.noise.setSeed(static_cast<juce::int64>(c == 0 ? seed0 : seed1));
        ch.bandSplit.v1 = sv1[c];
        ch.bandSplit.v2 = sv2[c];
        ch.bandSplit.endBlock();
        ch.hfSmoother.state = smoothed[c];
        ch.levelDetector.state = detector[c];
        ch.hfDetector.state = detector[2 + c];
        ch.active = open[c] != 0;
        ch.gainReductionDb.store(grLast[c], std::memory_order_relaxed);

        if constexpr (colouring)
        {
            for (int k = 0; k < DeEsserChannel::numHarmonicFilters; ++k)
            {
                Biquad& f = ch.harmonicFilters[k];
                f.v1 = colour.v1[2 * k + c];
                f.v2 = colour.v2[2 * k + c];
                f.endBlock();
            }
            ch.dcBlocker.state = dcState[c];
        }

        // A non-finite input (or one that overflows once scaled) would otherwise stay in
        // the filter memories and detectors for good.
        bool finite = true;
        for (int lane = c; lane < 8; lane += 2)
            finite = finite && nonFinite[lane] == 0.0f;
        const bool statesFinite = std::isfinite(ch.hfSmoother.state) &&
                                  std::isfinite(ch.levelDetector.state) &&
                                  std::isfinite(ch.hfDetector.state) && std::isfinite(ch.dcBlocker.state);
        if (!(finite && statesFinite))
            ch.clearState();
    }
}

template <int numLanes>
void runForMode(DeEsserChannel* const* states, float* const* samples, int n, const BlockSettings& s) noexcept
{
    switch (s.listenMode)
    {
    case 0:
        run<numLanes, Output::colour>(states, samples, n, s);
        break;
    case 1:
        run<numLanes, Output::detector>(states, samples, n, s);
        break;
    case 2:
        run<numLanes, Output::difference>(states, samples, n, s);
        break;
    default:
        run<numLanes, Output::plain>(states, samples, n, s);
        break;
    }
}
} // namespace

void process(DeEsserChannel* const* states, float* const* samples, int numChannels, int numSamples,
             const BlockSettings& settings) noexcept
{
    if (numChannels == 2)
        runForMode<2>(states, samples, numSamples, settings);
    else
        runForMode<1>(states, samples, numSamples, settings);
}
} // namespace DeEsserKernel
