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

// Two channels side by side in the lanes of one vector (GCC vector extensions: element
// by element, each lane exactly the scalar IEEE operation).
using Float2 = float __attribute__((vector_size(8)));
using Float4 = float __attribute__((vector_size(16)));
using Float8 = float __attribute__((vector_size(32)));
using Double2 = double __attribute__((vector_size(16)));
using Mask2 = std::int64_t __attribute__((vector_size(16)));

template <typename To, typename From> To convert(From v) noexcept
{
    return __builtin_convertvector(v, To);
}

// Biquad coefficients and memories for several filters at once, one per lane.
template <typename V> struct BiquadLanes
{
    V b0, b1, b2, a1, a2, v1, v2;

    V process(V x) noexcept
    {
        const V y = b0 * x + v1;
        v1 = b1 * x - a1 * y + v2;
        v2 = b2 * x - a2 * y;
        return y;
    }
};

// Samples per chunk: the chunk's intermediate signals stay in the first-level cache.
constexpr int chunkSize = 64;

template <int numLanes, Output output>
void run(DeEsserChannel* const* states, float* const* samples, int n, const BlockSettings& settings) noexcept
{
    static_assert(numLanes == 1 || numLanes == 2);

    // With one channel the second lane repeats the first and is thrown away.
    DeEsserChannel& ch0 = *states[0];
    DeEsserChannel& ch1 = numLanes == 2 ? *states[1] : *states[0];
    float* const io0 = samples[0];
    float* const io1 = numLanes == 2 ? samples[1] : samples[0];

    const float scale = settings.inputScale;
    const float unscale = 1.0f / scale;
    const bool hfOnly = settings.hfOnly;
    const double rangeDb = settings.rangeDb;
    const Double2 skipRatio = Double2{} + certainlyUnreducedRatio(rangeDb);
    const Double2 gateOpen = Double2{} + gateLevels.open, gateHold = Double2{} + gateLevels.hold;

    std::uint64_t seed0 = static_cast<std::uint64_t>(ch0.noise.getSeed());
    std::uint64_t seed1 = static_cast<std::uint64_t>(ch1.noise.getSeed());

    BiquadLanes<Float2> split{{ch0.bandSplit.b0, ch1.bandSplit.b0}, {ch0.bandSplit.b1, ch1.bandSplit.b1},
                              {ch0.bandSplit.b2, ch1.bandSplit.b2}, {ch0.bandSplit.a1, ch1.bandSplit.a1},
                              {ch0.bandSplit.a2, ch1.bandSplit.a2}, {ch0.bandSplit.v1, ch1.bandSplit.v1},
                              {ch0.bandSplit.v2, ch1.bandSplit.v2}};

    const Double2 smootherA{ch0.hfSmoother.a, ch1.hfSmoother.a},
        smootherB{ch0.hfSmoother.b, ch1.hfSmoother.b};
    Double2 smoothed{ch0.hfSmoother.state, ch1.hfSmoother.state};

    const Double2 levelCoeff{ch0.levelDetector.coeff, ch1.levelDetector.coeff};
    const Double2 levelFloor{ch0.levelDetector.floor, ch1.levelDetector.floor};
    const Double2 highCoeff{ch0.hfDetector.coeff, ch1.hfDetector.coeff};
    const Double2 highFloor{ch0.hfDetector.floor, ch1.hfDetector.floor};
    Double2 level{ch0.levelDetector.state, ch1.levelDetector.state};
    Double2 high{ch0.hfDetector.state, ch1.hfDetector.state};
    Mask2 open{ch0.active ? -1 : 0, ch1.active ? -1 : 0};

    // Colouring: filter 0 (power 2) alone, then 1 and 2 (powers 3, 4), then 3, 4 and 5
    // (powers 5, 6, 7): each group needs the outputs of the one before, for both channels.
    const auto group = [&](auto zero, std::initializer_list<int> filters)
    {
        using V = decltype(zero);
        BiquadLanes<V> g{};
        int lane = 0;
        for (int k : filters)
            for (const DeEsserChannel* ch : {&ch0, &ch1})
            {
                const Biquad& f = ch->harmonicFilters[k];
                g.b0[lane] = f.b0, g.b1[lane] = f.b1, g.b2[lane] = f.b2, g.a1[lane] = f.a1, g.a2[lane] = f.a2;
                g.v1[lane] = f.v1, g.v2[lane] = f.v2;
                ++lane;
            }
        return g;
    };
    auto colour0 = group(Float2{}, {0});
    auto colour1 = group(Float4{}, {1, 2});
    auto colour2 = group(Float8{}, {3, 4, 5});
    const Double2 dcA{ch0.dcBlocker.a, ch1.dcBlocker.a}, dcB{ch0.dcBlocker.b, ch1.dcBlocker.b};
    Double2 dcState{ch0.dcBlocker.state, ch1.dcBlocker.state};

    // Stays 0 while every x, lo and result is finite (v - v is NaN for Inf and NaN).
    Float2 nonFinite{};
    double grLast[2] = {0.0, 0.0};

    // One chunk's signals.
    Float2 xs[chunkSize], los[chunkSize], his[chunkSize];
    Double2 levels[chunkSize], highs[chunkSize], gains[chunkSize];
    Mask2 reduce[chunkSize];

    for (int start = 0; start < n; start += chunkSize)
    {
        const int m = std::min(chunkSize, n - start);
        Mask2 anyReduced{};

        // Scaling and noise, band split, detectors and gate.
        for (int i = 0; i < m; ++i)
        {
            const Float2 scaled = Float2{io0[start + i], io1[start + i]} * scale;
            const Double2 r{nextNoise(seed0), nextNoise(seed1)};
            const Float2 x = convert<Float2>(convert<Double2>(scaled) + (r + -0.5) * noiseAmplitude);

            const Float2 lo = split.process(x);
            const Float2 hi = x - lo;

            const Double2 h = convert<Double2>(hi);
            smoothed = smootherA * h + smootherB * smoothed;
            const Float2 d = convert<Float2>(h - smoothed);

            const Double2 vx = convert<Double2>(x), vd = convert<Double2>(d);
            Double2 mx = vx * vx, md = vd * vd;
            mx = mx >= levelFloor ? mx : levelFloor; // also replaces NaN
            md = md >= highFloor ? md : highFloor;
            level = (mx / level - level) * levelCoeff + level;
            high = (md / high - high) * highCoeff + high;

            open = level >= (open ? gateHold : gateOpen);
            const Mask2 reduced = open & ~(high < skipRatio * level);

            xs[i] = x;
            los[i] = lo;
            his[i] = hi;
            levels[i] = level;
            highs[i] = high;
            reduce[i] = reduced;
            anyReduced |= reduced;
        }

        // The gain computer where its result is not known to be 1: log10 and pow, as the
        // stage-by-stage routine calls them.
        for (int i = 0; i < m; ++i)
            gains[i] = Double2{1.0, 1.0};
        for (int c = 0; c < numLanes; ++c)
        {
            if (anyReduced[c] == 0)
            {
                grLast[c] = 0.0;
                continue;
            }
            double gr = 0.0;
            for (int i = 0; i < m; ++i)
            {
                gr = 0.0;
                if (reduce[i][c] != 0)
                    gains[i][c] = reducedGain(levels[i][c], highs[i][c], rangeDb, gr);
            }
            grLast[c] = gr;
        }

        // Gain, colouring, DC blocker and listen mode.
        for (int i = 0; i < m; ++i)
        {
            const Float2 x = xs[i], lo = los[i], hi = his[i];
            Float2 y = convert<Float2>(convert<Double2>(hfOnly ? hi : x) * gains[i]);

            if constexpr (output == Output::colour)
            {
                const Float2 u = y * (1.0f / colourScale);
                const Float2 p2 = colour0.process(u * u);

                const Float4 q1 =
                    colour1.process(Float4{u[0], u[1], p2[0], p2[1]} * Float4{p2[0], p2[1], p2[0], p2[1]});
                const Float2 p3{q1[0], q1[1]}, p4{q1[2], q1[3]};

                const Float8 q2 =
                    colour2.process(Float8{p2[0], p2[1], p3[0], p3[1], p3[0], p3[1], 0.0f, 0.0f} *
                                    Float8{p3[0], p3[1], p3[0], p3[1], p4[0], p4[1], 0.0f, 0.0f});
                const Float2 p5{q2[0], q2[1]}, p6{q2[2], q2[3]}, p7{q2[4], q2[5]};

                Float2 sum = colourCoefficients[0] * p2 + u;
                sum = colourCoefficients[1] * p3 + sum;
                sum = colourCoefficients[2] * p4 + sum;
                sum = colourCoefficients[3] * p5 + sum;
                sum = colourCoefficients[4] * p6 + sum;
                sum = colourCoefficients[5] * p7 + sum;
                const Float2 z = sum * colourScale;

                const Double2 zd = convert<Double2>(z);
                dcState = dcA * zd + dcB * dcState;
                y = convert<Float2>(zd - dcState);
            }

            const Float2 result = hfOnly ? y + lo : y;
            nonFinite = nonFinite + ((x - x) + (lo - lo) + (result - result));

            Float2 out;
            if constexpr (output == Output::detector)
                out = hi * unscale;
            else if constexpr (output == Output::difference)
                out = (result - x) * unscale;
            else
                out = result * unscale;

            io0[start + i] = out[0];
            if constexpr (numLanes == 2)
                io1[start + i] = out[1];
        }
    }

    for (int c = 0; c < numLanes; ++c)
    {
        DeEsserChannel& ch = *states[c];
        ch.noise.setSeed(static_cast<juce::int64>(c == 0 ? seed0 : seed1));
        ch.bandSplit.v1 = split.v1[c];
        ch.bandSplit.v2 = split.v2[c];
        ch.bandSplit.endBlock();
        ch.hfSmoother.state = smoothed[c];
        ch.levelDetector.state = level[c];
        ch.hfDetector.state = high[c];
        ch.active = open[c] != 0;
        ch.gainReductionDb.store(grLast[c], std::memory_order_relaxed);

        if constexpr (output == Output::colour)
        {
            const auto put = [c](const auto& g, int lane, Biquad& f)
            {
                f.v1 = g.v1[lane + c];
                f.v2 = g.v2[lane + c];
                f.endBlock();
            };
            put(colour0, 0, ch.harmonicFilters[0]);
            put(colour1, 0, ch.harmonicFilters[1]);
            put(colour1, 2, ch.harmonicFilters[2]);
            put(colour2, 0, ch.harmonicFilters[3]);
            put(colour2, 2, ch.harmonicFilters[4]);
            put(colour2, 4, ch.harmonicFilters[5]);
            ch.dcBlocker.state = dcState[c];
        }

        // A non-finite input (or one that overflows once scaled) would otherwise stay in
        // the filter memories and detectors for good.
        const bool statesFinite = std::isfinite(ch.hfSmoother.state) &&
                                  std::isfinite(ch.levelDetector.state) &&
                                  std::isfinite(ch.hfDetector.state) && std::isfinite(ch.dcBlocker.state);
        if (!(nonFinite[c] == 0.0f && statesFinite))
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
