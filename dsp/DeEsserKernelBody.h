// The one-pass block routine's vector code. Included once per instruction set by
// DeEsserKernel.cpp, each time inside its own namespace and target options, so every
// processor runs code compiled for it. Not a header to include anywhere else: no include
// guard, no includes of its own.

// GCC vector extensions: element by element, each lane exactly the scalar IEEE operation.
using Float2 = float __attribute__((vector_size(8)));
using Float4 = float __attribute__((vector_size(16)));
using Float8 = float __attribute__((vector_size(32)));
using Float16 = float __attribute__((vector_size(64)));
using Double2 = double __attribute__((vector_size(16)));
using Double4 = double __attribute__((vector_size(32)));
using Double8 = double __attribute__((vector_size(64)));
using Mask2 = std::int64_t __attribute__((vector_size(16)));
using Mask4 = std::int32_t __attribute__((vector_size(16)));
using Mask8 = std::int32_t __attribute__((vector_size(32)));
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

// Lanes 2 k and 2 k + 1 of v, in lanes 0 and 1 (and again in 2 and 3).
template <int k> Float4 lanePair(Float16 v) noexcept
{
    return __builtin_shufflevector(v, v, 2 * k, 2 * k + 1, 2 * k, 2 * k + 1);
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
    Mask2 anyReduced{}; // any lane of reduce set

    // The last lead samples of this chunk of m samples become the first of the next one.
    void carryLeadTo(Chunk& next, int m) const noexcept
    {
        std::memcpy(next.x, x + 2 * m, sizeof(float) * 2 * lead);
        std::memcpy(next.lo, lo + 2 * m, sizeof(float) * 2 * lead);
        std::memcpy(next.hi, hi + 2 * m, sizeof(float) * 2 * lead);
        std::memcpy(next.u, u + 2 * m, sizeof(float) * 2 * lead);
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

    // One step. u: from lane 0, u (t - 1) and u (t) of both channels; other lanes unused.
    Float16 step(Float16 u) noexcept
    {
        // t: u (t), u (t - 1), p2 (t - 2), then zeros for the idle lanes.
        const Float16 t = __builtin_shuffle(
            u, beforeLast, Mask16{2, 3, 0, 1, 16, 17, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31});
        // Filter:                                  0      1       2       3       4       5    idle
        const Float16 a =
            __builtin_shuffle(t, last, Mask16{0, 1, 2, 3, 16, 17, 4, 5, 18, 19, 18, 19, 6, 6, 6, 6});
        const Float16 b =
            __builtin_shuffle(t, last, Mask16{0, 1, 16, 17, 16, 17, 18, 19, 18, 19, 20, 21, 6, 6, 6, 6});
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

    // Scaling and noise, band split, detectors and gate for the sample at index j of a chunk
    // starting at sample start.
    const auto detect = [&](Chunk& chunk, int start, int j)
    {
        const int at = start - lead + j;
        const Float2 scaled = Float2{io0[at], io1[at]} * scale;
        const Double2 r{nextNoise(seed0), nextNoise(seed1)};
        const Float2 x = convert<Float2>(convert<Double2>(scaled) + (r + -0.5) * noiseAmplitude);
        store(&chunk.x[2 * j], x);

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
    };

    // The gain computer where its result is not known to be 1: log10 and pow, as the
    // stage-by-stage routine calls them. Then the gain, and the colouring's input.
    const auto applyGains = [&](Chunk& chunk, int from, int to)
    {
        for (int e = 2 * from; e < 2 * to; ++e)
            chunk.gain[e] = 1.0;
        for (int c = 0; c < numLanes; ++c)
        {
            double gr = 0.0;
            if (chunk.anyReduced[c] != 0)
                for (int j = from; j < to; ++j)
                {
                    gr = 0.0;
                    if (chunk.reduce[2 * j + c] != 0)
                        chunk.gain[2 * j + c] = reducedGain(chunk.detectors[4 * j + c],
                                                            chunk.detectors[4 * j + 2 + c], rangeDb, gr);
                }
            grLast[c] = gr;
        }
        chunk.anyReduced = Mask2{};

        for (int e = 2 * from; e < 2 * to; e += 8)
        {
            const Float8 target = load<Float8>(hfOnly ? &chunk.hi[e] : &chunk.x[e]);
            const Float8 y = convert<Float8>(convert<Double8>(target) * load<Double8>(&chunk.gain[e]));
            store(&chunk.y[e], y);
            if constexpr (colouring)
                store(&chunk.u[e], y * (1.0f / colourScale));
        }
    };

    // The colouring step that takes in the sample at index j; from the block's third step
    // on it also finishes the sample at j - 2, DC blocker included.
    const auto colourStep = [&](Chunk& chunk, int j, bool steady)
    {
        const Float16 u = load<Float16>(&chunk.u[2 * (j - 2)]); // u (t - 2), u (t - 1), u (t), ...
        const Float16 q = colour.beforeLast, p = colour.last;
        const Float16 shifted =
            __builtin_shuffle(u, Mask16{2, 3, 4, 5, 0, 1, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
        const long g = colourSteps++;
        const Float16 out = steady ? colour.step(shifted) : colour.step(shifted, activeFilters(g, n));
        if (!steady && g < 2)
            return;

        // The finished sample's powers 2 to 7, each weighted, added to u (t - 2) in order.
        // Lanes 0 and 1 carry the two channels.
        const Float16 w = weights * select(fromBeforeLast, q, select(fromLast, p, out));
        Float4 sum = lanePair<0>(w) + lanePair<0>(u);
        sum = lanePair<1>(w) + sum;
        sum = lanePair<2>(w) + sum;
        sum = lanePair<3>(w) + sum;
        sum = lanePair<4>(w) + sum;
        sum = lanePair<5>(w) + sum;
        const Float4 z = sum * colourScale;

        const Double2 zd = convert<Double2>(Float2{z[0], z[1]});
        dcState = dcA * zd + dcB * dcState;
        store(&chunk.y[2 * (j - 2)], convert<Float2>(zd - dcState));
    };

    // The listen mode's output for indices [from, to) of a chunk starting at sample start.
    const auto emit = [&](const Chunk& chunk, int start, int from, int to)
    {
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

    // Chunk by chunk. The colouring of one chunk and the detection of the next share a loop:
    // the detectors wait for a division every sample, the colouring's filters for their own
    // outputs, and side by side the two chains overlap.
    Chunk buffers[2];
    Chunk* now = &buffers[0];
    Chunk* next = &buffers[1];
    int start = 0, m = std::min(chunkSize, n);
    for (int j = lead; j < lead + m; ++j)
        detect(*now, start, j);
    applyGains(*now, lead, lead + m);

    for (;;)
    {
        const int nextStart = start + m;
        const int nextM = nextStart < n ? std::min(chunkSize, n - nextStart) : 0;

        int i = lead; // next chunk's index
        if constexpr (colouring)
        {
            int j = lead;
            for (; j < lead + m && colourSteps < 2; ++j) // the filters start one after another
                colourStep(*now, j, false);
            for (; j < lead + m && i < lead + nextM; ++j, ++i)
            {
                detect(*next, nextStart, i);
                colourStep(*now, j, true);
            }
            for (; j < lead + m; ++j)
                colourStep(*now, j, true);
        }
        for (; i < lead + nextM; ++i)
            detect(*next, nextStart, i);

        if constexpr (colouring)
        {
            // The colouring finishes each sample two steps after taking it in.
            const int from = start == 0 ? lead : 0;
            if (nextM > 0)
            {
                emit(*now, start, from, m);
                // The last two samples are finished in the next chunk, at its first indices.
                now->carryLeadTo(*next, m);
            }
            else
            {
                // The block's last two samples: two more steps with nothing new taken in.
                colourStep(*now, lead + m, false);
                colourStep(*now, lead + m + 1, false);
                emit(*now, start, from, lead + m);
                break;
            }
        }
        else
        {
            emit(*now, start, lead, lead + m);
            if (nextM == 0)
                break;
        }

        applyGains(*next, lead, lead + nextM);
        std::swap(now, next);
        start = nextStart;
        m = nextM;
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

void process(DeEsserChannel* const* states, float* const* samples, int numChannels, int numSamples,
             const BlockSettings& settings) noexcept
{
    if (numChannels == 2)
        runForMode<2>(states, samples, numSamples, settings);
    else
        runForMode<1>(states, samples, numSamples, settings);
}
