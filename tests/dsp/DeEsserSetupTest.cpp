/*
 * Checks what HBXDeEsser and its channels hold before and after prepareToPlay: constructor
 * defaults, coefficients at 44.1 kHz to the last bit, and harmonic-filter and band-split responses
 * measured through the response helper. A resistance given to setFreqRes is stored whether or not
 * channels exist. Preparation builds the band split from it, and after a change every channel runs
 * with the new design by the next processed block. A second preparation starts all state afresh.
 * The gain-reduction meter, the multi-channel loop and stability from 8 kHz to 384 kHz are covered
 * too.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/dsp/DeEsserTestHelpers.h"

using namespace dqm359test;

namespace
{
const double pi = 3.141592653589793;

// Frequency where a second-order low-pass passes through -90 degrees: its corner.
double cornerOf(const juce::IIRCoefficients& c, double fs)
{
    // Bisects between 1 Hz and just under Nyquist for 200 rounds. If the phase at mid is still
    // above -90 degrees the corner lies higher, so lo moves up; otherwise hi moves down. This
    // relies on the phase falling steadily from 0 toward -180 degrees, as a second-order low-pass
    // does.
    double lo = 1.0, hi = 0.5 * fs - 1.0;
    for (int i = 0; i < 200; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        (std::arg(response(c, mid, fs)) > -0.5 * pi ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// Compares all five coefficients exactly; any difference counts.
void expectSameCoefficients(const juce::IIRCoefficients& ca, const juce::IIRCoefficients& cb)
{
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ca.coefficients[i], cb.coefficients[i]) << "coefficient " << i;
}
} // namespace

// A constructed engine has no channel states and an empty scratch pool. For HBXRMS, the test shows
// setTiming(44100, 0.05) leaves the constructed coefficient unchanged.
TEST(DeEsserSetup, ConstructedEngineHoldsItsDefaultsAndNoChannels)
{
    HBXDeEsser d;
    EXPECT_TRUE(d.channels.isEmpty());
    EXPECT_EQ(d.sampleRate, 44100.0);
    EXPECT_EQ(d.numChannels, 1);
    EXPECT_EQ(d.inputScale, 13.790836922);
    EXPECT_EQ(d.freqRes, 0.0);
    EXPECT_EQ(d.rangeDb.load(), 7.0);
    EXPECT_FALSE(d.hfOnly.load());
    EXPECT_EQ(d.listenMode.load(), 0);
    EXPECT_EQ(d.scratchPool.bufferCount, 0);

    HBXRMS rms;
    EXPECT_EQ(rms.coeff, 0.0002267059584820097);
    rms.setTiming(44100.0, 0.05);
    EXPECT_EQ(rms.coeff, 0.0002267059584820097);
}

TEST(DeEsserSetup, PreparedCoefficientsAt44100)
{
    // Both prepared channels get the same smoother, detector and DC-blocker coefficients. The two
    // detectors share one coefficient and a 5 ms time.
    const auto d = makeDeEsser(44100.0, 2);
    ASSERT_EQ(d->channels.size(), 2);
    for (auto* ch : d->channels)
    {
        EXPECT_DOUBLE_EQ(ch->hfSmoother.a, 0.594768566894265);
        EXPECT_DOUBLE_EQ(ch->hfSmoother.b, 0.40523143310573495);
        EXPECT_DOUBLE_EQ(ch->hfDetector.coeff, 0.0022624395699497035);
        EXPECT_DOUBLE_EQ(ch->levelDetector.coeff, 0.0022624395699497035);
        EXPECT_EQ(ch->hfDetector.timeSec, 0.005);
        EXPECT_EQ(ch->levelDetector.sampleRate, 44100.0);
        EXPECT_DOUBLE_EQ(ch->dcBlocker.a, 0.0004273362377656964);
    }
}

// The float coefficients the filters run with, to the last bit.
TEST(DeEsserSetup, FloatCoefficientsAt44100)
{
    // getCoefficients returns the floats a juce::IIRFilter runs: b0, b1, b2, a1, a2, with a0
    // normalised away, in the order response() reads them. Harmonic filter 2 sits at fs/8, and the
    // band split is designed for 1680 ohms.
    const auto d = makeDeEsser(44100.0, 2, 1680.0);
    struct Case
    {
        const char* filter;
        const Biquad& (*of)(const DeEsserChannel&);
        float expected[5];
    };
    const Case cases[] = {
        {"harmonic filter 2 (fs/8)",
         [](const DeEsserChannel& ch) -> const Biquad& { return ch.harmonicFilters[2]; },
         {0.0976310745f, 0.195262149f, 0.0976310745f, -0.942809045f, 0.333333343f}},
        {"band split at 1680 ohms",
         [](const DeEsserChannel& ch) -> const Biquad& { return ch.bandSplit; },
         {0.0944264308f, 0.188852862f, 0.0944264308f, -0.930180967f, 0.30788666f}},
    };
    for (const auto& c : cases)
        for (auto* ch : d->channels)
        {
            const auto coeffs = c.of(*ch).getCoefficients();
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(coeffs.coefficients[i], c.expected[i]) << c.filter << ", coefficient " << i;
        }
    EXPECT_EQ(d->freqRes, 1680.0);
}

// Filter k has both its -3 dB point and its -90 degree phase at 0.5*fs/(k+2). At 44.1 kHz, filter
// 0 sits at 11025 Hz and filter 1 at 7350 Hz. Gain is 1 at DC.
TEST(DeEsserSetup, HarmonicFiltersAreButterworthAtFractionsOfTheRate)
{
    for (double fs : {44100.0, 96000.0})
    {
        const auto d = makeDeEsser(fs, 1);
        const auto& ch = *d->channels[0];
        for (int k = 0; k < DeEsserChannel::numHarmonicFilters; ++k)
        {
            const auto c = ch.harmonicFilters[k].getCoefficients();
            const double corner = 0.5 * fs / (k + 2);
            EXPECT_NEAR(std::abs(response(c, corner, fs)), std::sqrt(0.5), 1e-5) << "filter " << k;
            EXPECT_NEAR(std::abs(response(c, 0.0, fs)), 1.0, 1e-5) << "filter " << k;
            EXPECT_NEAR(cornerOf(c, fs), corner, corner * 1e-5) << "filter " << k;
        }
    }
}

// The phase-found corner falls as resistance grows: 11440.75 Hz at 0 ohms, 845.43 Hz at 19300
// ohms, each checked to 0.01 Hz.
TEST(DeEsserSetup, BandSplitCornerFollowsThePotResistance)
{
    struct Case
    {
        double ohms;
        double cornerHz;
    };
    for (const auto& c :
         {Case{0.0, 11440.75}, Case{10.0, 11366.93}, Case{1680.0, 5471.66}, Case{19300.0, 845.43}})
    {
        const auto d = makeDeEsser(44100.0, 1, c.ohms);
        const auto coeffs = d->channels[0]->bandSplit.getCoefficients();
        EXPECT_NEAR(cornerOf(coeffs, 44100.0), c.cornerHz, 0.01) << c.ohms << " ohms";
        // Sallen-Key with these capacitors: Q is about 0.6642 whatever the resistance.
        EXPECT_NEAR(std::abs(response(coeffs, c.cornerHz, 44100.0)), 0.664211164155, 1e-4)
            << c.ohms << " ohms";
    }
}

// setFreqRes on an engine with no channels still stores the value. prepareToPlay then builds the
// band split from it, matching designBandSplit(1680, 44100) exactly.
TEST(DeEsserSetup, ResistanceSetBeforePreparationIsDesignedByIt)
{
    HBXDeEsser early;
    early.setFreqRes(1680.0, false);
    EXPECT_EQ(early.freqRes, 1680.0);
    early.prepareToPlay(44100.0, 1);

    EXPECT_EQ(early.freqRes, 1680.0);
    expectSameCoefficients(early.channels[0]->bandSplit.getCoefficients(),
                           HBXDeEsser::designBandSplit(1680.0, 44100.0));
}

TEST(DeEsserSetup, EqualResistanceRedesignsOnlyWhenForcedAndNeverClearsMemory)
{
    auto signal = mix(sine(7000.0, 0.3, 4096), sine(300.0, 0.3, 4096));

    // A subject whose running band split has gone wrong behind the engine's back shows
    // whether a call designed it again.
    const auto runAfter = [&](bool force)
    {
        auto reference = makeDeEsser();
        auto subject = makeDeEsser();
        reference->listenMode = 1; // the high band shows the band split directly
        subject->listenMode = 1;
        auto a = signal, b = signal;
        process(*reference, a);
        process(*subject, b);

        // Corrupts one coefficient directly, so only a fresh design can bring the subject back in
        // line with the reference.
        subject->channels[0]->bandSplit.b0 = 0.5f;
        subject->setFreqRes(defaultResistance, force);
        auto probeA = signal, probeB = signal;
        process(*reference, probeA);
        process(*subject, probeB);
        // Both engines ran the same first signal, so equal probes mean the band split was
        // redesigned while its filter memory was kept.
        return probeA == probeB;
    };

    EXPECT_FALSE(runAfter(false)) << "unforced and equal: nothing may be designed";
    // Forced: designed again, and the memory carried over from the earlier blocks still
    // counts, so the output continues exactly as the untouched engine's.
    EXPECT_TRUE(runAfter(true));
}

TEST(DeEsserSetup, NewResistanceRedesignsEveryChannel)
{
    auto d = makeDeEsser(44100.0, 2, 1680.0);
    // Moving from 1680 to 19300 ohms updates freqRes and the design at once, giving the same
    // 845.43 Hz corner found in the band-split test.
    d->setFreqRes(19300.0, false);
    EXPECT_EQ(d->freqRes, 19300.0);
    EXPECT_NEAR(cornerOf(d->getBandSplitDesign(), 44100.0), 845.43, 0.01);

    // The next block runs with it, in every channel.
    std::vector<float> left(64, 0.1f), right(64, 0.1f);
    float* const channels[] = {left.data(), right.data()};
    d->processSamples(channels, 64);
    for (auto* ch : d->channels)
        expectSameCoefficients(ch->bandSplit.getCoefficients(), d->getBandSplitDesign());
}

TEST(DeEsserSetup, ChannelCountOfZeroOrLessBuildsNoStates)
{
    // Counts 0 and -3 are stored as given but build no channel states. setFreqRes still records
    // its value. The meter reports true with a mean of 0, and the multi-channel loop leaves the
    // sample alone.
    for (int count : {0, -3})
    {
        HBXDeEsser d;
        d.setFreqRes(500.0, false);
        d.prepareToPlay(48000.0, count);
        EXPECT_TRUE(d.channels.isEmpty());
        EXPECT_EQ(d.numChannels, count);
        EXPECT_EQ(d.sampleRate, 48000.0);
        EXPECT_EQ(d.freqRes, 500.0);

        d.setFreqRes(900.0, false);
        EXPECT_EQ(d.freqRes, 900.0);

        double mean = -1.0;
        EXPECT_TRUE(d.getMeanGainReductionDb(mean));
        EXPECT_EQ(mean, 0.0);

        // The base loop must not touch any channel pointer.
        float sample = 0.25f;
        float* const channelPointers[] = {&sample};
        d.processSamples(channelPointers, 1);
        EXPECT_EQ(sample, 0.25f);
    }
}

TEST(DeEsserSetup, SecondPreparationStartsEveryStateAfresh)
{
    // A loud 8 kHz tone first opens the gate. Preparing again closes it, clears the meter, sets
    // the detectors back to 1e-5 and the smoother and DC blocker to 0, and reseeds the noise.
    // freqRes survives, and the band split's b0 equals the 1680-ohm value from the float test.
    auto d = makeDeEsser(44100.0, 1);
    auto loud = sine(8000.0, amplitudeForDbu(0.0), 8192);
    process(*d, loud);
    auto& before = *d->channels[0];
    ASSERT_TRUE(before.active);
    ASSERT_GT(before.gainReductionDb.load(), 0.0);
    const auto oldSeed = before.noise.getSeed();

    d->prepareToPlay(44100.0, 1);
    const auto& ch = *d->channels[0];
    EXPECT_FALSE(ch.active);
    EXPECT_EQ(ch.gainReductionDb.load(), 0.0);
    EXPECT_EQ(ch.levelDetector.state, 1e-5);
    EXPECT_EQ(ch.hfDetector.state, 1e-5);
    EXPECT_EQ(ch.hfSmoother.state, 0.0);
    EXPECT_EQ(ch.dcBlocker.state, 0.0);
    EXPECT_NE(ch.noise.getSeed(), oldSeed);
    EXPECT_EQ(d->freqRes, defaultResistance);
    EXPECT_EQ(ch.bandSplit.getCoefficients().coefficients[0], 0.0944264308f);

    // Filter memories are cleared too: the output matches a fresh engine's.
    d->channels[0]->noise.setSeed(99);
    auto fresh = makeDeEsser(44100.0, 1, defaultResistance, 99);
    auto a = loud, b = loud;
    process(*d, a);
    process(*fresh, b);
    EXPECT_EQ(a, b);
}

TEST(DeEsserSetup, BaseLoopProcessesEachPreparedChannel)
{
    // The float** entry with two prepared channels must give exactly what two per-channel calls
    // give, and must change the signal.
    auto viaLoop = makeDeEsser(44100.0, 2);
    auto perChannel = makeDeEsser(44100.0, 2);
    auto left = sine(6000.0, 0.5, 512), right = sine(2500.0, 0.2, 512);
    auto l1 = left, r1 = right, l2 = left, r2 = right;

    float* const channels[] = {l1.data(), r1.data()};
    viaLoop->processSamples(channels, 512);
    perChannel->processSamples(l2.data(), 512, 0);
    perChannel->processSamples(r2.data(), 512, 1);

    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);
    EXPECT_NE(l1, left);
}

TEST(DeEsserSetup, MeterShowsTheMeanOfTheChannels)
{
    struct Case
    {
        std::vector<double> channels;
        double mean;
    };
    for (const auto& c : {Case{{1.0, 2.5, 4.0}, 2.5}, Case{{6.0}, 6.0}, Case{{0.0, 12.0}, 6.0}})
    {
        // Gain reduction is written straight into each channel, so the meter must give the plain
        // mean: (1 + 2.5 + 4) / 3 = 2.5 and (0 + 12) / 2 = 6.
        auto d = makeDeEsser(44100.0, (int)c.channels.size());
        for (size_t i = 0; i < c.channels.size(); ++i)
            d->channels[(int)i]->gainReductionDb.store(c.channels[i]);

        double mean = -1.0;
        ASSERT_TRUE(d->getMeanGainReductionDb(mean));
        EXPECT_NEAR(mean, c.mean, 1e-12);
    }
}

class DeEsserSampleRate : public ::testing::TestWithParam<double>
{
};

// For each rate and resistance, the band-split poles must lie inside the unit circle: |a2| < 1 and
// |a1| < 1 + a2 on the float coefficients. DC gain must be 1 within 1e-3. One second of a 0.3*fs
// tone plus 1 kHz (2400 Hz plus 1 kHz at 8 kHz) then runs through modes 0 to 2 with both hfOnly
// settings on one engine. Every sample must be finite and below 4 in magnitude.
TEST_P(DeEsserSampleRate, BandSplitStaysStableAndOutputFinite)
{
    const double fs = GetParam();
    for (double ohms : {0.0, 1680.0, 19300.0})
    {
        auto d = makeDeEsser(fs, 1, ohms);
        const auto coeffs = d->channels[0]->bandSplit.getCoefficients();
        const auto* c = coeffs.coefficients;
        // Both poles inside the unit circle.
        EXPECT_LT(std::abs(c[4]), 1.0f) << fs << " Hz, " << ohms << " ohms";
        EXPECT_LT(std::abs(c[3]), 1.0f + c[4]) << fs << " Hz, " << ohms << " ohms";
        EXPECT_NEAR(std::abs(response(d->channels[0]->bandSplit.getCoefficients(), 0.0, fs)), 1.0, 1e-3);

        const int n = (int)fs; // one second
        const auto signal = mix(sine(0.3 * fs, 0.8, n, fs), sine(1000.0, 0.5, n, fs));
        for (int mode : {0, 1, 2})
            for (bool hf : {false, true})
            {
                d->listenMode = mode;
                d->hfOnly = hf;
                auto out = signal;
                process(*d, out);
                ASSERT_TRUE(allFinite(out))
                    << fs << " Hz, " << ohms << " ohms, mode " << mode << ", hf " << hf;
                for (float s : out)
                    ASSERT_LT(std::abs(s), 4.0f);
            }
    }
}

INSTANTIATE_TEST_SUITE_P(From8kTo384k, DeEsserSampleRate,
                         ::testing::Values(8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 96000.0, 192000.0,
                                           384000.0));
