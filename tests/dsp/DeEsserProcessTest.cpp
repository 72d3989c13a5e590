/*
 * Runs HBXDeEsser::processSamples over whole test signals and checks the output and channel state
 * against references built outside the engine. Each test prepares an engine with makeDeEsser,
 * which uses a fixed noise seed, and feeds tones at chosen dBu levels through process in
 * 512-sample blocks. References replay the engine's input path: scaledWithNoise with a copy of the
 * channel's noise generator, lowBand with the channel's band-split coefficients, then unscaled.
 * This lets most checks be bit-exact. Listen modes, gate thresholds, range, channel and block
 * independence, scratch-pool bookkeeping and bad or missing input are covered.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>

#include "tests/dsp/DeEsserTestHelpers.h"

using namespace dqm359test;

namespace
{
// Holds the per-channel state the tests compare: noise seed, smoother, detector and DC-blocker
// memories, published gain reduction and gate flag. Equality has no tolerance, so two channels
// match only if they took bit-identical paths.
struct Snapshot
{
    juce::int64 seed;
    double smoother, level, high, dc, gainReduction;
    bool active;

    bool operator==(const Snapshot& o) const
    {
        return seed == o.seed && smoother == o.smoother && level == o.level && high == o.high && dc == o.dc &&
               gainReduction == o.gainReduction && active == o.active;
    }
};

// Copies a channel's state out field by field, so two engines can be compared after running.
Snapshot snapshot(const DeEsserChannel& ch)
{
    return {ch.noise.getSeed(),
            ch.hfSmoother.state,
            ch.levelDetector.state,
            ch.hfDetector.state,
            ch.dcBlocker.state,
            ch.gainReductionDb.load(),
            ch.active};
}

// Checks the scratch pool is back at rest. top must sit at numBuffers - 1, and no slot up to
// stackCapacity may keep a nonzero use count.
void expectPoolReturned(const HBXDeEsser& d)
{
    EXPECT_EQ(d.scratchPool.top, ScratchBufferPool::numBuffers - 1);
    for (int i = 0; i < d.scratchPool.stackCapacity; ++i)
        EXPECT_EQ(d.scratchPool.useCounts[(size_t)i], 0);
}

// Loud, sibilant-like: a voice-band tone with a strong tone above the band split.
std::vector<float> sibilant(int n, double fs = rate)
{
    // The 8 kHz tone is 6 dB louder than the 300 Hz one, which is enough to open the gate and
    // cause gain reduction in the tests that use it.
    return mix(sine(300.0, amplitudeForDbu(-6.0), n, fs), sine(8000.0, amplitudeForDbu(0.0), n, fs));
}
} // namespace

// Zero input is not silent inside the engine: scaledWithNoise adds a small random dither per
// sample. After one second of it, the gate stays closed, the gain is unity and the output is that
// dither with the input scale removed.
TEST(DeEsserProcess, SilenceSettlesAtTheDetectorFloorWithUnityGain)
{
    auto d = makeDeEsser();
    d->listenMode = 3; // uncoloured, so the output shows the gain directly
    std::vector<float> in((size_t)rate, 0.0f);
    // Taken before process, because the generator is passed by value and the engine's own
    // generator then walks the same sequence.
    const auto x = scaledWithNoise(in, d->channels[0]->noise);
    auto out = in;
    process(*d, out);

    const auto& ch = *d->channels[0];
    // The detectors start at 1e-5 after preparation, as the setup tests show, and here settle at
    // its square root.
    EXPECT_NEAR(ch.levelDetector.state, std::sqrt(1e-5), 1e-12);
    EXPECT_NEAR(ch.hfDetector.state, std::sqrt(1e-5), 1e-12);
    EXPECT_FALSE(ch.active);
    EXPECT_EQ(ch.gainReductionDb.load(), 0.0);
    EXPECT_EQ(out, unscaled(x));
}

// In listen mode 2 the output is exactly zero while the gate is closed. Both -45 dBu tones stay
// below the -36 dBu opening threshold pinned down by the gate test.
TEST(DeEsserProcess, DsIsExactlyZeroWhileTheGateIsClosed)
{
    auto d = makeDeEsser();
    d->listenMode = 2;
    auto out = mix(sine(7000.0, amplitudeForDbu(-45.0), 22050), sine(500.0, amplitudeForDbu(-45.0), 22050));
    process(*d, out);
    ASSERT_FALSE(d->channels[0]->active);
    for (float s : out)
        ASSERT_EQ(s, 0.0f);
}

// Mode 0, the default, still alters a quiet signal with the gate closed, but by less than 1e-4 per
// sample.
TEST(DeEsserProcess, OutModeColoursEvenWithTheGateClosed)
{
    auto d = makeDeEsser();
    const auto in = sine(1000.0, amplitudeForDbu(-45.0), 4096);
    auto out = in;
    process(*d, out);
    ASSERT_FALSE(d->channels[0]->active);
    EXPECT_NE(out, in);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(out[i], in[i], 1e-4);
}

// In mode 1 the expected output is the high band, x minus its low band, where lowBand runs a
// juce::IIRFilter with the channel's own coefficients in the same block sizes. Exact equality
// means the engine must form the band the same way. The output is the same for both hfOnly
// settings, while the gate still opens and reduces gain.
TEST(DeEsserProcess, DetectorModeOutputsTheHighBandWhileTheGateStillWorks)
{
    for (bool hf : {false, true})
    {
        auto d = makeDeEsser();
        d->listenMode = 1;
        d->hfOnly = hf;
        const auto in = sibilant(8192);
        const auto x = scaledWithNoise(in, d->channels[0]->noise);
        const auto lo = lowBand(x, d->channels[0]->bandSplit);
        std::vector<float> hi(x.size());
        for (size_t i = 0; i < x.size(); ++i)
            hi[i] = x[i] - lo[i];

        auto out = in;
        process(*d, out);
        EXPECT_EQ(out, unscaled(hi)) << "hf " << hf;
        EXPECT_TRUE(d->channels[0]->active);
        EXPECT_GT(d->channels[0]->gainReductionDb.load(), 0.0);
    }
}

// Each case runs 22050 samples of 1 kHz. A NaN start means a fresh engine; otherwise a first tone
// at startDbu sets the gate's state. Starting closed, -35 opens the gate and -37 does not. Once
// -30 has opened it, -37 and -39 keep it open and -40 closes it. After -45, -37 stays closed.
TEST(DeEsserProcess, GateOpensAtMinus36AndHoldsToMinus39Point5Dbu)
{
    struct Case
    {
        double startDbu; // NaN: start from a fresh (closed) gate
        double levelDbu;
        bool open;
    };
    const double fresh = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {fresh, -35.0, true}, {fresh, -37.0, false}, {fresh, -39.0, false}, {-30.0, -37.0, true},
        {-30.0, -39.0, true}, {-30.0, -40.0, false}, {-45.0, -37.0, false},
    };
    for (const auto& c : cases)
    {
        auto d = makeDeEsser();
        if (!std::isnan(c.startDbu))
        {
            auto start = sine(1000.0, amplitudeForDbu(c.startDbu), 22050);
            process(*d, start);
        }
        auto level = sine(1000.0, amplitudeForDbu(c.levelDbu), 22050);
        process(*d, level);
        EXPECT_EQ(d->channels[0]->active, c.open) << c.startDbu << " then " << c.levelDbu << " dBu";
        // A closed gate must also publish exactly zero gain reduction.
        if (!c.open)
            EXPECT_EQ(d->channels[0]->gainReductionDb.load(), 0.0);
    }
}

TEST(DeEsserProcess, RangeSetsTheGainAndCutsOffAt100Db)
{
    // A tone far above the split opens the gate; mode 3 shows the gain uncoloured.
    const auto in = sine(15000.0, amplitudeForDbu(-10.0), 8192);
    const int tail = 1024;
    for (double range : {0.0, 90.0, 150.0})
    {
        auto d = makeDeEsser();
        d->listenMode = 3;
        d->rangeDb = range;
        const auto x = scaledWithNoise(in, d->channels[0]->noise);
        auto out = in;
        process(*d, out);
        const double gr = d->channels[0]->gainReductionDb.load();
        ASSERT_TRUE(d->channels[0]->active);

        // Only the last 1024 samples are compared, by which point the gain has settled.
        const float* outTail = out.data() + out.size() - tail;
        const float* inTail = in.data() + in.size() - tail;
        if (range == 0.0)
        {
            // The high band never outweighs the full band: unity gain, bit for bit.
            EXPECT_EQ(gr, 0.0);
            EXPECT_EQ(out, unscaled(x));
        }
        else if (range == 90.0)
        {
            ASSERT_GT(gr, 60.0);
            ASSERT_LT(gr, 100.0);
            // Example: a tail RMS one thousandth of the input's gives -60 dB, which must lie
            // within 0.5 dB of -gr.
            const double measured = 20.0 * std::log10(rms(outTail, tail) / rms(inTail, tail));
            EXPECT_NEAR(measured, -gr, 0.5);
        }
        else
        {
            EXPECT_GE(gr, 100.0);
            for (int i = 0; i < tail; ++i)
                ASSERT_EQ(outTail[i], 0.0f);
        }
    }
}

// With hfOnly the low band is added back untouched. At range 150 the high band is silenced once
// the gate opens, so from sample 4096 the output must equal the low band alone.
TEST(DeEsserProcess, HfModeAddsTheLowBandBackUntouched)
{
    const auto in =
        mix(sine(200.0, amplitudeForDbu(-10.0), 8192), sine(12000.0, amplitudeForDbu(-10.0), 8192));
    const int settled = 4096;
    for (int mode : {0, 3})
    {
        auto d = makeDeEsser();
        d->hfOnly = true;
        d->listenMode = mode;
        d->rangeDb = 150.0; // the high band is cut to silence once the gate opens
        const auto x = scaledWithNoise(in, d->channels[0]->noise);
        const auto expected = unscaled(lowBand(x, d->channels[0]->bandSplit));
        auto out = in;
        process(*d, out);
        ASSERT_TRUE(d->channels[0]->active);
        for (size_t i = settled; i < out.size(); ++i)
        {
            if (mode == 3)
                ASSERT_EQ(out[i], expected[i]) << "sample " << i;
            else // only the fading colouring of the silenced high band is added
                ASSERT_NEAR(out[i], expected[i], 1e-5) << "sample " << i;
        }
    }
}

// Modes -1, INT_MIN and INT_MAX are expected to give the same uncoloured result as mode 3.
TEST(DeEsserProcess, ListenModesOutsideTheRangeOutputTheUncolouredResult)
{
    // Gate closed, so the gain is 1: the result is x, or in HF mode the high band
    // with the low band added back.
    const auto quiet =
        mix(sine(3000.0, amplitudeForDbu(-50.0), 4096), sine(9000.0, amplitudeForDbu(-50.0), 4096));
    for (int mode : {3, -1, INT_MIN, INT_MAX})
        for (bool hf : {false, true})
        {
            auto d = makeDeEsser();
            d->listenMode = mode;
            d->hfOnly = hf;
            const auto x = scaledWithNoise(quiet, d->channels[0]->noise);
            auto expected = x;
            if (hf)
            {
                const auto lo = lowBand(x, d->channels[0]->bandSplit);
                for (size_t i = 0; i < x.size(); ++i)
                    expected[i] = (x[i] - lo[i]) + lo[i];
                ASSERT_NE(expected, x); // the split must show in the last bits
            }
            auto out = quiet;
            process(*d, out);
            ASSERT_FALSE(d->channels[0]->active);
            EXPECT_EQ(out, unscaled(expected)) << "mode " << mode << ", hf " << hf;
            // With the gate closed, the DC blocker's memory stays at zero in each of these modes.
            EXPECT_EQ(d->channels[0]->dcBlocker.state, 0.0) << "mode " << mode;
        }
}

// Interleaves blocks for channels 0 and 1 on one engine and compares them with engines that only
// ever see one channel. Exact equality of samples and snapshots shows no state crosses between
// channels. Both gates open, so the active path is covered.
TEST(DeEsserProcess, ChannelsNeverDisturbEachOther)
{
    auto both = makeDeEsser(rate, 2);
    auto leftOnly = makeDeEsser(rate, 2);
    auto rightOnly = makeDeEsser(rate, 2);
    const auto left = sibilant(8192);
    const auto right = sine(1000.0, amplitudeForDbu(-20.0), 8192);
    auto l1 = left, r1 = right, l2 = left, r2 = right;

    for (size_t start = 0; start < left.size(); start += blockSize)
    {
        both->processSamples(l1.data() + start, blockSize, 0);
        both->processSamples(r1.data() + start, blockSize, 1);
        leftOnly->processSamples(l2.data() + start, blockSize, 0);
        rightOnly->processSamples(r2.data() + start, blockSize, 1);
    }
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);
    EXPECT_TRUE(snapshot(*both->channels[0]) == snapshot(*leftOnly->channels[0]));
    EXPECT_TRUE(snapshot(*both->channels[1]) == snapshot(*rightOnly->channels[1]));
    EXPECT_TRUE(both->channels[0]->active);
    EXPECT_TRUE(both->channels[1]->active);
}

// The block sizes 1, 37, 700, 512, 2000, 4000 and 1750 add up to 9000, the 6000 sibilant samples
// plus the 3000-sample -60 dBu tail; the ASSERT_EQ checks this. Modes 1 and 2 must match the
// single-block run exactly, and mode 0 must match within 1e-7.
TEST(DeEsserProcess, OutputDoesNotDependOnHowTheStreamIsCutIntoBlocks)
{
    const auto in = concat(sibilant(6000), sine(1000.0, amplitudeForDbu(-60.0), 3000));
    for (int mode : {0, 1, 2})
        for (bool hf : {false, true})
        {
            auto whole = makeDeEsser();
            auto pieces = makeDeEsser();
            for (auto* d : {whole.get(), pieces.get()})
            {
                d->listenMode = mode;
                d->hfOnly = hf;
            }
            auto a = in, b = in;
            whole->processSamples(a.data(), (int)a.size(), 0);
            size_t start = 0;
            for (int n : {1, 37, 700, 512, 2000, 4000, 1750})
            {
                pieces->processSamples(b.data() + start, n, 0);
                start += (size_t)n;
            }
            ASSERT_EQ(start, b.size());
            if (mode != 0)
            {
                EXPECT_EQ(a, b) << "mode " << mode << ", hf " << hf;
                continue;
            }
            // juce::IIRFilter snaps memories below 1e-8 to zero at the end of each
            // block, which moves the tiny high powers of the colouring by an ulp or so.
            for (size_t i = 0; i < a.size(); ++i)
                ASSERT_NEAR(a[i], b[i], 1e-7) << "hf " << hf << ", sample " << i;
        }
}

// One engine is reused for all eight mode and hf combinations. A buffer left checked out by any
// block would therefore show in a later expectPoolReturned.
TEST(DeEsserProcess, EveryBlockReturnsEveryScratchBuffer)
{
    auto d = makeDeEsser();
    auto in = sibilant(2048);
    for (int mode : {0, 1, 2, 3})
        for (bool hf : {false, true})
        {
            d->listenMode = mode;
            d->hfOnly = hf;
            process(*d, in);
            expectPoolReturned(*d);
        }
}

// Channels 2 and 3 lie beyond the two prepared, and -1 and INT_MIN are negative. Each must leave
// the block untouched, while channel 1 on the same data does change it. An unprepared engine must
// also leave the data alone, and a null buffer must return without touching memory.
TEST(DeEsserProcess, MissingChannelStateLeavesSamplesUnchanged)
{
    auto d = makeDeEsser(rate, 2);
    const auto in = sibilant(512);
    for (int channel : {2, 3, -1, INT_MIN})
    {
        auto out = in;
        d->processSamples(out.data(), 512, channel);
        EXPECT_EQ(out, in) << "channel " << channel;
    }
    auto processed = in;
    d->processSamples(processed.data(), 512, 1);
    EXPECT_NE(processed, in);

    HBXDeEsser unprepared;
    auto out = in;
    unprepared.processSamples(out.data(), 512, 0);
    EXPECT_EQ(out, in);

    d->processSamples(nullptr, 512, 0); // must simply return
}

// Counts 0 and -5 must touch neither the sample nor the channel state, and must hand out no
// scratch buffer. Afterwards the engine must still match an untouched twin, with its pool sized
// for one 512-sample block. A zero-length call after real processing must change nothing either.
TEST(DeEsserProcess, EmptyBlocksChangeNothing)
{
    auto d = makeDeEsser();
    const auto before = snapshot(*d->channels[0]);
    float sample = 0.5f;
    for (int n : {0, -5})
        d->processSamples(&sample, n, 0);
    EXPECT_EQ(sample, 0.5f);
    EXPECT_TRUE(snapshot(*d->channels[0]) == before);
    EXPECT_EQ(d->scratchPool.bufferCount, 0); // no zero-byte buffers were handed out

    auto twin = makeDeEsser();
    auto a = sibilant(2048), b = a;
    process(*d, a);
    process(*twin, b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(d->scratchPool.capacity, blockSize);

    const auto after = snapshot(*d->channels[0]);
    d->processSamples(&sample, 0, 0);
    EXPECT_TRUE(snapshot(*d->channels[0]) == after);
}

// A bad sample from upstream (not a number, infinite, or far beyond any signal) is taken
// as silence: the output around it is that of the same signal with a 0 there, bit for bit,
// so it stays finite and the engine goes on as if nothing had happened.
class DeEsserAbsurdInput : public ::testing::TestWithParam<float>
{
};

// The bad value goes either at sample 100 or over the whole second block, and the output is
// compared with a twin, also seeded 77, that got zeros there. There are 32 cases: two entry
// points, four listen modes, two hfOnly settings and two placements. They are counted, so one
// message reports how many failed.
TEST_P(DeEsserAbsurdInput, IsTakenAsSilenceAndLeavesNothingBehind)
{
    const float bad = GetParam();
    int failures = 0;
    for (bool onePass : {true, false})
        for (int mode : {0, 1, 2, 3})
            for (bool hf : {false, true})
                for (bool wholeBlock : {false, true})
                {
                    auto d = makeDeEsser(rate, 1, defaultResistance, 77);
                    auto twin = makeDeEsser(rate, 1, defaultResistance, 77);
                    for (auto* e : {d.get(), twin.get()})
                    {
                        e->listenMode = mode;
                        e->hfOnly = hf;
                    }
                    auto in = sibilant(4 * blockSize), silenced = in;
                    // wholeBlock replaces samples 512 to 1023; otherwise only sample 100 is
                    // replaced.
                    for (int i = wholeBlock ? blockSize : 100; i < (wholeBlock ? 2 * blockSize : 101); ++i)
                    {
                        in[(size_t)i] = bad;
                        silenced[(size_t)i] = 0.0f;
                    }

                    // Both engines process each block before the next one starts; their state is
                    // separate, so the order between them does not matter.
                    for (int start = 0; start < (int)in.size(); start += blockSize)
                        for (auto [engine, signal] :
                             {std::pair{d.get(), &in}, std::pair{twin.get(), &silenced}})
                        {
                            float* block = signal->data() + start;
                            if (onePass)
                                engine->processSamples(&block, blockSize);
                            else
                                engine->processSamples(block, blockSize, 0);
                        }

                    // NaN never compares equal, so a NaN in the output fails both allFinite and
                    // the == match.
                    if (!(allFinite(in) && in == silenced))
                    {
                        ++failures;
                        ADD_FAILURE() << (onePass ? "one pass" : "per channel") << ", mode " << mode
                                      << ", hf " << hf << (wholeBlock ? ", a whole block" : ", one sample");
                    }
                }
    EXPECT_EQ(failures, 0) << failures << " of 32 cases";
}

// Bad values run from NaN and both infinities through FLT_MAX down to 32768.5 and -40000. Each
// must be handled exactly like a zero.
INSTANTIATE_TEST_SUITE_P(BadSamples, DeEsserAbsurdInput,
                         ::testing::Values(std::numeric_limits<float>::quiet_NaN(),
                                           std::numeric_limits<float>::infinity(),
                                           -std::numeric_limits<float>::infinity(), FLT_MAX, -FLT_MAX,
                                           3.0e37f, 1.0e30f, -1.0e30f, 1.0e20f, 32768.5f, -40000.0f));
