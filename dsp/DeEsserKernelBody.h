// The one-pass block routine's vector code. Included once per instruction set by
// DeEsserKernel.cpp, each time inside its own namespace and target options, so every
// processor runs code compiled for it. Not a header to include anywhere else: no include
// guard, no includes of its own.

// GCC's vector extensions, which clang shares: element by element, each lane exactly the scalar IEEE
// operation.
using Float2 = float __attribute__((vector_size(8)));
using Float4 = float __attribute__((vector_size(16)));
using Float8 = float __attribute__((vector_size(32)));
using Float16 = float __attribute__((vector_size(64)));
using Double2 = double __attribute__((vector_size(16)));
using Double8 = double __attribute__((vector_size(64)));
using Mask2 = std::int64_t __attribute__((vector_size(16)));
using Mask8 = std::int32_t __attribute__((vector_size(32)));
using Mask8q = std::int64_t __attribute__((vector_size(64)));
using Seeds8 = std::uint64_t __attribute__((vector_size(64)));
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

// juce::Random's generator 1 to 8 steps on (see noiseJumps).
const Seeds8 jumpMultiplier{noiseJumps.multiplier[0], noiseJumps.multiplier[1], noiseJumps.multiplier[2],
                            noiseJumps.multiplier[3], noiseJumps.multiplier[4], noiseJumps.multiplier[5],
                            noiseJumps.multiplier[6], noiseJumps.multiplier[7]};
const Seeds8 jumpIncrement{noiseJumps.increment[0], noiseJumps.increment[1], noiseJumps.increment[2],
                           noiseJumps.increment[3], noiseJumps.increment[4], noiseJumps.increment[5],
                           noiseJumps.increment[6], noiseJumps.increment[7]};

// The colouring's six filters of both channels run as twelve lanes of one vector (lane
// 2 k + c: filter k, channel c; lanes 12 to 15 idle), skewed in time so that all advance
// at once: the step that takes in sample t runs filter 0 (power 2) on t, filters 1 and 2
// (powers 3 and 4) on t - 1 and filters 3 to 5 (powers 5 to 7) on t - 2. Every filter's
// input is then a product of outputs that the last two steps made. With u holding u (t - 2),
// u (t - 1) and u (t) of both channels in lanes 0 to 5, and last and beforeLast the last two
// steps' outputs:
//   t = stepU (u, beforeLast)               u (t), u (t - 1), p2 (t - 2), zeros
//   input = stepA (t, last) * stepB (t, last)
// Each takes lanes 0 to 15 of its first vector as 0 to 15 and those of its second as 16 to 31.
Float16 stepU(Float16 u, Float16 beforeLast) noexcept
{
    return __builtin_shufflevector(u, beforeLast, 4, 5, 2, 3, 16, 17, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31);
}

Float16 stepA(Float16 t, Float16 last) noexcept
{
    // Filter:                              0     1     2       3     4       5       idle
    return __builtin_shufflevector(t, last, 0, 1, 2, 3, 16, 17, 4, 5, 18, 19, 18, 19, 6, 6, 6, 6);
}

Float16 stepB(Float16 t, Float16 last) noexcept
{
    // Filter:                              0     1       2       3       4       5       idle
    return __builtin_shufflevector(t, last, 0, 1, 16, 17, 16, 17, 18, 19, 18, 19, 20, 21, 6, 6, 6, 6);
}

// Which of the skewed filters have a sample at step g of a block of n samples: at the start
// of a block the later filters have none yet, at its end the earlier ones none any more.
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

// Everything a sample carries to the next, both channels side by side: a lane per channel,
// but for the colouring (see stepU above). s*: the band split's biquad, c*: the colouring's
// six biquads (b* and a* their coefficients, v* their memories).
struct Lanes
{
    std::uint64_t seed0, seed1;
    Float2 sb0, sb1, sb2, sa1, sa2, sv1, sv2;
    Double2 smootherA, smootherB, smoothed;
    Double2 levelCoeff, levelFloor, level, highCoeff, highFloor, high;
    Double2 gateOpen, gateHold, skipRatio;
    Mask2 open;
    Float16 cb0, cb1, cb2, ca1, ca2, cv1, cv2, last, beforeLast;
    Double2 dcA, dcB, dcState;
    float scale;
    long colourSteps; // colouring steps made in this block
    long blockLength;

    // The states of two channels (one twice, for a single channel) for a block of n samples.
    static Lanes fromChannels(const DeEsserChannel& ch0, const DeEsserChannel& ch1,
                              const BlockSettings& settings, const GateLevels& gate, long n) noexcept
    {
        Lanes l;
        l.seed0 = static_cast<std::uint64_t>(ch0.noise.getSeed());
        l.seed1 = static_cast<std::uint64_t>(ch1.noise.getSeed());
        const Biquad &s0 = ch0.bandSplit, &s1 = ch1.bandSplit;
        l.sb0 = Float2{s0.b0, s1.b0};
        l.sb1 = Float2{s0.b1, s1.b1};
        l.sb2 = Float2{s0.b2, s1.b2};
        l.sa1 = Float2{s0.a1, s1.a1};
        l.sa2 = Float2{s0.a2, s1.a2};
        l.sv1 = Float2{s0.v1, s1.v1};
        l.sv2 = Float2{s0.v2, s1.v2};
        l.smootherA = Double2{ch0.hfSmoother.a, ch1.hfSmoother.a};
        l.smootherB = Double2{ch0.hfSmoother.b, ch1.hfSmoother.b};
        l.smoothed = Double2{ch0.hfSmoother.state, ch1.hfSmoother.state};
        l.levelCoeff = Double2{ch0.levelDetector.coeff, ch1.levelDetector.coeff};
        l.levelFloor = Double2{ch0.levelDetector.floor, ch1.levelDetector.floor};
        l.level = Double2{ch0.levelDetector.state, ch1.levelDetector.state};
        l.highCoeff = Double2{ch0.hfDetector.coeff, ch1.hfDetector.coeff};
        l.highFloor = Double2{ch0.hfDetector.floor, ch1.hfDetector.floor};
        l.high = Double2{ch0.hfDetector.state, ch1.hfDetector.state};
        l.gateOpen = Double2{} + gate.open;
        l.gateHold = Double2{} + gate.hold;
        l.skipRatio = Double2{} + certainlyUnreducedRatio(settings.rangeDb);
        l.open = Mask2{ch0.active ? -1 : 0, ch1.active ? -1 : 0};
        l.cb0 = l.cb1 = l.cb2 = l.ca1 = l.ca2 = l.cv1 = l.cv2 = Float16{};
        for (int k = 0; k < DeEsserChannel::numHarmonicFilters; ++k)
            for (int c = 0; c < 2; ++c)
            {
                const Biquad& f = (c == 0 ? ch0 : ch1).harmonicFilters[k];
                const int lane = 2 * k + c;
                l.cb0[lane] = f.b0;
                l.cb1[lane] = f.b1;
                l.cb2[lane] = f.b2;
                l.ca1[lane] = f.a1;
                l.ca2[lane] = f.a2;
                l.cv1[lane] = f.v1;
                l.cv2[lane] = f.v2;
            }
        l.last = l.beforeLast = Float16{};
        l.dcA = Double2{ch0.dcBlocker.a, ch1.dcBlocker.a};
        l.dcB = Double2{ch0.dcBlocker.b, ch1.dcBlocker.b};
        l.dcState = Double2{ch0.dcBlocker.state, ch1.dcBlocker.state};
        l.scale = settings.inputScale;
        l.colourSteps = 0;
        l.blockLength = n;
        return l;
    }

    // Lane c's states back into its channel, with the filters' end-of-block rounding to zero;
    // the colouring's only when it ran.
    void storeInto(DeEsserChannel& ch, int c, bool coloured) const noexcept
    {
        ch.noise.setSeed(static_cast<juce::int64>(c == 0 ? seed0 : seed1));
        ch.bandSplit.v1 = sv1[c];
        ch.bandSplit.v2 = sv2[c];
        ch.bandSplit.endBlock();
        ch.hfSmoother.state = smoothed[c];
        ch.levelDetector.state = level[c];
        ch.hfDetector.state = high[c];
        ch.active = open[c] != 0;
        if (coloured)
        {
            for (int k = 0; k < DeEsserChannel::numHarmonicFilters; ++k)
            {
                Biquad& f = ch.harmonicFilters[k];
                f.v1 = cv1[2 * k + c];
                f.v2 = cv2[2 * k + c];
                f.endBlock();
            }
            ch.dcBlocker.state = dcState[c];
        }
    }
};

enum class Colouring
{
    none,
    steady, // every filter has a sample
    edge    // the block's first two or last two steps: some filters have none
};

// Scaling and noise for count samples of a chunk (x, from index lead on), eight at a time
// per channel: the noise generator's seed k steps on is A^k seed + C_k (mod 2^48), so eight
// draws need one vector multiply. Samples beyond the input limit, and non-numbers, count as 0.
void scaleWithNoise(Lanes& lanes, Chunk& next, const float* in0, const float* in1, int count) noexcept
{
    const Float8 scale = Float8{} + lanes.scale;
    const Float8 limit = Float8{} + inputLimit;

    // Eight samples of one channel from its seed; the seed moves on by n of them.
    const auto channel = [&](std::uint64_t& seed, Float8 sample, int n)
    {
        const Seeds8 seeds = (jumpMultiplier * seed + jumpIncrement) & noiseSeedMask;
        seed = n == 8 ? seeds[7] : seeds[n - 1];
        const Double8 r = convert<Double8>(seeds >> 16) * (1.0 / 4294967296.0);
        const Float8 kept = (Float8)(((sample >= -limit) & (sample <= limit)) & (Mask8)sample);
        return convert<Float8>(convert<Double8>(kept * scale) + (r + -0.5) * noiseAmplitude);
    };
    const auto interleave = [](Float8 a, Float8 b)
    { return __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15); };

    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const Float8 x0 = channel(lanes.seed0, load<Float8>(in0 + i), 8);
        const Float8 x1 = channel(lanes.seed1, load<Float8>(in1 + i), 8);
        store(&next.x[2 * (lead + i)], interleave(x0, x1));
    }
    if (i < count)
    {
        const int n = count - i;
        Float8 tail0{}, tail1{};
        std::memcpy(&tail0, in0 + i, sizeof(float) * static_cast<std::size_t>(n));
        std::memcpy(&tail1, in1 + i, sizeof(float) * static_cast<std::size_t>(n));
        const Float8 x0 = channel(lanes.seed0, tail0, n);
        const Float8 x1 = channel(lanes.seed1, tail1, n);
        store(&next.x[2 * (lead + i)], interleave(x0, x1));
    }
}

// count samples through the per-sample stages: band split, detectors and gate of the chunk
// next from index lead + detectFrom, and colouring with DC blocker of the chunk now from
// index lead + colourFrom. The state is copied into locals for the loop and back after it,
// so that the compiler keeps it in registers.
template <bool detecting, Colouring colouring>
void runSamples(Lanes& lanes, Chunk& next, int detectFrom, Chunk& now, int colourFrom, int count) noexcept
{
    const Float2 sb0 = lanes.sb0, sb1 = lanes.sb1, sb2 = lanes.sb2, sa1 = lanes.sa1, sa2 = lanes.sa2;
    Float2 sv1 = lanes.sv1, sv2 = lanes.sv2;
    const Double2 smootherA = lanes.smootherA, smootherB = lanes.smootherB;
    Double2 smoothed = lanes.smoothed;
    const Double2 levelCoeff = lanes.levelCoeff, levelFloor = lanes.levelFloor;
    const Double2 highCoeff = lanes.highCoeff, highFloor = lanes.highFloor;
    Double2 level = lanes.level, high = lanes.high;
    const Double2 gateOpen = lanes.gateOpen, gateHold = lanes.gateHold, skipRatio = lanes.skipRatio;
    Mask2 open = lanes.open;
    Mask2 anyReduced = load<Mask2>(next.anyReduced);

    const Float16 cb0 = lanes.cb0, cb1 = lanes.cb1, cb2 = lanes.cb2, ca1 = lanes.ca1, ca2 = lanes.ca2;
    Float16 cv1 = lanes.cv1, cv2 = lanes.cv2, last = lanes.last, beforeLast = lanes.beforeLast;
    const Double2 dcA = lanes.dcA, dcB = lanes.dcB;
    Double2 dcState = lanes.dcState;
    long g = lanes.colourSteps;
    const long n = lanes.blockLength;

    const Float16 weights{colourCoefficients[0], colourCoefficients[0], colourCoefficients[1],
                          colourCoefficients[1], colourCoefficients[2], colourCoefficients[2],
                          colourCoefficients[3], colourCoefficients[3], colourCoefficients[4],
                          colourCoefficients[4], colourCoefficients[5], colourCoefficients[5]};
    const Mask16 fromBeforeLast{-1, -1}, fromLast{0, 0, -1, -1, -1, -1};

    for (int i = 0; i < count; ++i)
    {
        if constexpr (detecting)
        {
            // Band split, detectors and gate.
            const int j = lead + detectFrom + i;
            const Float2 x = load<Float2>(&next.x[2 * j]);

            const Float2 lo = sb0 * x + sv1;
            sv1 = sb1 * x - sa1 * lo + sv2;
            sv2 = sb2 * x - sa2 * lo;
            const Float2 hi = x - lo;

            const Double2 h = convert<Double2>(hi);
            smoothed = smootherA * h + smootherB * smoothed;
            const Float2 d = convert<Float2>(h - smoothed);

            const Double2 vx = convert<Double2>(x), vd = convert<Double2>(d);
            Double2 squaredX = vx * vx, squaredD = vd * vd;
            squaredX = squaredX >= levelFloor ? squaredX : levelFloor; // also replaces NaN
            squaredD = squaredD >= highFloor ? squaredD : highFloor;
            level = (squaredX / level - level) * levelCoeff + level;
            high = (squaredD / high - high) * highCoeff + high;
            open = level >= select(open, gateHold, gateOpen);
            const Mask2 reduce = open & ~(high < skipRatio * level);
            anyReduced |= reduce;

            store(&next.lo[2 * j], lo);
            store(&next.hi[2 * j], hi);
            store(&next.level[2 * j], level);
            store(&next.high[2 * j], high);
            store(&next.reduce[2 * j], reduce);
        }

        if constexpr (colouring != Colouring::none)
        {
            // One colouring step; from the block's third on it finishes the sample two
            // before, DC blocker included.
            const int j = lead + colourFrom + i;
            const Float16 u = load<Float16>(&now.u[2 * (j - 2)]); // u (t - 2), u (t - 1), u (t), ...
            const Float16 t = stepU(u, beforeLast);
            const Float16 in = stepA(t, last) * stepB(t, last);

            const Float16 out = cb0 * in + cv1;
            const Float16 newV1 = cb1 * in - ca1 * out + cv2;
            const Float16 newV2 = cb2 * in - ca2 * out;
            if constexpr (colouring == Colouring::steady)
            {
                cv1 = newV1;
                cv2 = newV2;
            }
            else
            {
                const Mask16 active = activeFilters(g, n);
                cv1 = select(active, newV1, cv1);
                cv2 = select(active, newV2, cv2);
            }

            if (colouring == Colouring::steady || g >= 2)
            {
                // The finished sample's powers 2 to 7, each weighted, added to u (t - 2) in
                // order; lanes 0 and 1 carry the two channels.
                const Float16 w = weights * select(fromBeforeLast, beforeLast, select(fromLast, last, out));
                Float4 sum = lanePair<0>(w) + lanePair<0>(u);
                sum = lanePair<1>(w) + sum;
                sum = lanePair<2>(w) + sum;
                sum = lanePair<3>(w) + sum;
                sum = lanePair<4>(w) + sum;
                sum = lanePair<5>(w) + sum;
                const Float4 z = sum * colourScale;

                const Double2 zd = convert<Double2>(Float2{z[0], z[1]});
                dcState = dcA * zd + dcB * dcState;
                store(&now.y[2 * (j - 2)], convert<Float2>(zd - dcState));
            }
            beforeLast = last;
            last = out;
            ++g;
        }
    }

    lanes.sv1 = sv1;
    lanes.sv2 = sv2;
    lanes.smoothed = smoothed;
    lanes.level = level;
    lanes.high = high;
    lanes.open = open;
    store(next.anyReduced, anyReduced);
    lanes.cv1 = cv1;
    lanes.cv2 = cv2;
    lanes.last = last;
    lanes.beforeLast = beforeLast;
    lanes.dcState = dcState;
    lanes.colourSteps = g;
}

// The per-sample stages for one step of the chunk loop: detection of next's nextLength samples
// and, with colouring, colouring of now's nowLength samples, started or finished at the
// block's edges. (Measured, one loop over both costs about what the two cost apart: it is
// bound by its arithmetic more than by the recursions' waits.)
template <bool colouring>
void detectAndColour(Lanes& lanes, Chunk& next, int nextLength, Chunk& now, int nowLength,
                     bool lastChunk) noexcept
{
    if constexpr (colouring)
    {
        // The block's first two colouring steps start the filters one after another; after
        // its last sample, two more steps with nothing new finish the last two.
        int coloured = 0;
        if (nowLength > 0 && lanes.colourSteps < 2)
        {
            coloured = std::min(2, nowLength);
            runSamples<false, Colouring::edge>(lanes, next, 0, now, 0, coloured);
        }
        const int both = std::min(nextLength, nowLength - coloured);
        runSamples<true, Colouring::steady>(lanes, next, 0, now, coloured, both);
        coloured += both;
        runSamples<true, Colouring::none>(lanes, next, both, now, 0, nextLength - both);
        runSamples<false, Colouring::steady>(lanes, next, 0, now, coloured, nowLength - coloured);
        if (lastChunk)
            runSamples<false, Colouring::edge>(lanes, next, 0, now, nowLength, lead);
    }
    else
    {
        runSamples<true, Colouring::none>(lanes, next, 0, now, 0, nextLength);
    }
}

// The listen mode's output of the chunk's indices [from, to) into the block's samples io0 and
// io1 from sample start (the chunk's first), through out; notes any non-finite x, lo or result
// in nonFinite.
template <int numLanes, Output output>
void writeOutput(const Chunk& chunk, int from, int to, float* io0, float* io1, int start, bool hfOnly,
                 float unscale, float* out, Float8& nonFinite) noexcept
{
    for (int e = 2 * from; e < 2 * to; e += 8)
    {
        const Float8 x = load<Float8>(&chunk.x[e]), lo = load<Float8>(&chunk.lo[e]);
        const Float8 y = load<Float8>(&chunk.y[e]);
        const Float8 result = hfOnly ? y + lo : y;
        const Float8 o = output == Output::detector     ? load<Float8>(&chunk.hi[e]) * unscale
                         : output == Output::difference ? (result - x) * unscale
                                                        : result * unscale;
        store(&out[e], o);

        // Past the end of [from, to) the lanes hold samples of an earlier chunk: leave them out.
        Float8 check = (x - x) + (lo - lo) + (result - result);
        for (int lane = std::min(8, 2 * to - e); lane < 8; ++lane)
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
}

// The gain computer for a chunk's count samples where its result is not known to be 1: the
// quick gain (see QuickGain) where it is certain, else the exact formula. Four samples of both
// channels at a time.
void computeGains(Chunk& chunk, int count, bool hfOnly, double rangeDb, const QuickGain& quick) noexcept
{
    const int from = lead, to = lead + count;
    if ((chunk.anyReduced[0] | chunk.anyReduced[1]) == 0)
    {
        for (int e = 2 * from; e < 2 * to; ++e)
            chunk.gain[e] = 1.0;
        return;
    }

    // The last group's lanes past the chunk count as not reduced, so that they never ask for
    // the exact formula.
    for (int e = 2 * to; (e - 2 * from) % 8 != 0; ++e)
        chunk.reduce[e] = 0;

    const float* targets = hfOnly ? chunk.hi : chunk.x;
    Mask8q anyExact{};
    for (int e = 2 * from; e < 2 * to; e += 8)
    {
        const Mask8q reduce = load<Mask8q>(&chunk.reduce[e]);
        const Double8 level = load<Double8>(&chunk.level[e]), high = load<Double8>(&chunk.high[e]);
        const Double8 gain = (level / high) * quick.factor;
        const Double8 y = convert<Double8>(load<Float8>(&targets[e])) * gain;
        const Double8 margin = (Double8)((Mask8q)y & std::numeric_limits<std::int64_t>::max()) * 1.0e-10;
        const Mask8q certain = (level >= quickLowest) & (level <= quickHighest) & (high >= quickLowest) &
                               (high <= quickHighest) & (gain < quickBelowOne) & (gain > quickAboveCutOff) &
                               convert<Mask8q>(convert<Float8>(y - margin) == convert<Float8>(y + margin));
        store(&chunk.gain[e], (Double8)((reduce & certain & (Mask8q)gain) |
                                        (~(reduce & certain) & (Mask8q)(Double8{} + 1.0))));
        const Mask8q exact = reduce & ~certain;
        store(&chunk.exact[e], exact);
        anyExact |= exact;
    }
    if ((anyExact[0] | anyExact[1] | anyExact[2] | anyExact[3] | anyExact[4] | anyExact[5] | anyExact[6] |
         anyExact[7]) != 0)
        for (int e = 2 * from; e < 2 * to; ++e)
            if (chunk.exact[e] != 0)
            {
                double gr;
                chunk.gain[e] = reducedGain(chunk.level[e], chunk.high[e], rangeDb, gr);
            }
}

// The gain on a chunk's count samples, and the colouring's input.
template <bool colouring> void applyGains(Chunk& chunk, int count, bool hfOnly) noexcept
{
    for (int e = 2 * lead; e < 2 * (lead + count); e += 8)
    {
        const Float8 target = load<Float8>(hfOnly ? &chunk.hi[e] : &chunk.x[e]);
        const Float8 y = convert<Float8>(convert<Double8>(target) * load<Double8>(&chunk.gain[e]));
        store(&chunk.y[e], y);
        if constexpr (colouring)
            store(&chunk.u[e], y * (1.0f / colourScale));
    }
}

// One block of one or two channels, chunk by chunk. Each step scales the next chunk and adds
// its noise, takes it through band split, detectors and gate while it colours the chunk before,
// writes out what is finished, and then runs the gain computer and the gain over the next
// chunk, which the following step colours.
template <int numLanes, Output output>
void run(DeEsserChannel* const* states, float* const* samples, int n, const BlockSettings& settings,
         Workspace& workspace) noexcept
{
    static_assert(numLanes == 1 || numLanes == 2);
    constexpr bool colouring = output == Output::colour;

    // With one channel the second lane repeats the first and is thrown away.
    DeEsserChannel& ch0 = *states[0];
    DeEsserChannel& ch1 = numLanes == 2 ? *states[1] : *states[0];
    float* const io0 = samples[0];
    float* const io1 = numLanes == 2 ? samples[1] : samples[0];

    const float unscale = 1.0f / settings.inputScale;
    const bool hfOnly = settings.hfOnly;
    const double rangeDb = settings.rangeDb;
    const QuickGain quick = quickGainFor(rangeDb);
    double grLast[2] = {0.0, 0.0};

    Lanes lanes = Lanes::fromChannels(ch0, ch1, settings, workspace.gate, n);

    // Stays 0 while every x, lo and result is finite: v - v is NaN for Inf and NaN.
    Float8 nonFinite{};

    Chunk* now = &workspace.chunks[0];  // being coloured and written out
    Chunk* next = &workspace.chunks[1]; // being detected
    int nowStart = 0, nowLength = 0;
    int nextStart = 0, nextLength = std::min(chunkSize, n);

    for (;;)
    {
        const bool lastChunk = nowLength > 0 && nextLength == 0;
        store(next->anyReduced, Mask2{});
        scaleWithNoise(lanes, *next, io0 + nextStart, io1 + nextStart, nextLength);
        detectAndColour<colouring>(lanes, *next, nextLength, *now, nowLength, lastChunk);

        if (nowLength > 0)
        {
            // What is finished: with colouring, all but the chunk's last two samples (they
            // finish in the next chunk), and none before the block's first.
            const int from = colouring ? (nowStart == 0 ? lead : 0) : lead;
            const int to = colouring && !lastChunk ? nowLength : lead + nowLength;
            writeOutput<numLanes, output>(*now, from, to, io0, io1, nowStart, hfOnly, unscale, workspace.out,
                                          nonFinite);
            if (colouring && !lastChunk)
                now->carryLeadTo(*next, nowLength);
        }

        if (nextLength == 0)
            break;

        computeGains(*next, nextLength, hfOnly, rangeDb, quick);
        if (nextStart + nextLength == n)
        {
            // The meter: the exact gain reduction of the block's last sample.
            for (int c = 0; c < numLanes; ++c)
            {
                const int e = 2 * (lead + nextLength - 1) + c;
                if (next->reduce[e] != 0)
                    reducedGain(next->level[e], next->high[e], rangeDb, grLast[c]);
            }
        }
        applyGains<colouring>(*next, nextLength, hfOnly);

        std::swap(now, next);
        nowStart = nextStart;
        nowLength = nextLength;
        nextStart = nowStart + nowLength;
        nextLength = std::min(chunkSize, n - nextStart);
    }

    for (int c = 0; c < numLanes; ++c)
    {
        DeEsserChannel& ch = *states[c];
        lanes.storeInto(ch, c, colouring);
        ch.gainReductionDb.store(grLast[c], std::memory_order_relaxed);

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
void runForMode(DeEsserChannel* const* states, float* const* samples, int n, const BlockSettings& s,
                Workspace& w) noexcept
{
    switch (s.listenMode)
    {
    case 0:
        run<numLanes, Output::colour>(states, samples, n, s, w);
        break;
    case 1:
        run<numLanes, Output::detector>(states, samples, n, s, w);
        break;
    case 2:
        run<numLanes, Output::difference>(states, samples, n, s, w);
        break;
    default:
        run<numLanes, Output::plain>(states, samples, n, s, w);
        break;
    }
}

void process(DeEsserChannel* const* states, float* const* samples, int numChannels, int numSamples,
             const BlockSettings& settings, Workspace& workspace) noexcept
{
    if (numChannels == 2)
        runForMode<2>(states, samples, numSamples, settings, workspace);
    else
        runForMode<1>(states, samples, numSamples, settings, workspace);
}
