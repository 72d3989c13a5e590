// The engine's output is defined to the last bit by the stage-by-stage routine it was
// first written as (tests/dsp/reference). Both block routines of today's engine must give
// every output sample, every meter value and every carried state exactly as it does, on
// every instruction set, whatever flush modes the host's audio thread has set.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <tuple>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "dsp/HBXDeEsser.h"
#include "tests/dsp/reference/ReferenceDeEsser.h"

using dqm359test::ReferenceDeEsser;

namespace
{
struct Case
{
    double sampleRate = 48000.0;
    double resistance = 1680.0;
    double rangeDb = 7.0;
    bool hfOnly = false;
    int listenMode = 0;
    int numChannels = 2;
    std::vector<int> blockSizes{512}; // used in turn, round and round
    const char* signal = "voice";
    juce::int64 noiseSeed = 1000; // channel c's generator starts at noiseSeed + c
};

std::ostream& operator<<(std::ostream& os, const Case& c)
{
    os << c.signal << " at " << c.sampleRate << " Hz, " << c.resistance << " ohm, range " << c.rangeDb
       << " dB, HF " << (c.hfOnly ? "on" : "off") << ", listen " << c.listenMode << ", " << c.numChannels
       << " ch, blocks";
    for (int b : c.blockSizes)
        os << ' ' << b;
    return os;
}

// Voice-like material that drives every path: voiced passages on a gliding fundamental,
// sibilant bursts of filtered noise that open the gain computer, quiet passages that close
// the gate, pauses of digital silence, and a level that wanders across the gate's
// thresholds. Channels differ.
std::vector<float> voice(int numSamples, double fs, int channel)
{
    std::vector<float> v((size_t)numSamples);
    juce::Random random(7 + channel);
    double phase = 0.0, hiss1 = 0.0, hiss2 = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / fs;
        const double segment = std::fmod(t * 3.1 + 0.37 * channel, 1.0); // a "syllable" every ~0.3 s
        const double f0 = 110.0 + 60.0 * std::sin(2.0 * 3.141592653589793 * 0.7 * t);
        phase += 2.0 * 3.141592653589793 * f0 / fs;
        double voiced = 0.0;
        for (int h = 1; h <= 12; ++h)
            voiced += std::sin(h * phase) / h;

        // Crude high-pass of white noise: the sibilant.
        const double white = random.nextDouble() * 2.0 - 1.0;
        hiss1 = 0.6 * hiss1 + 0.4 * white;
        hiss2 = white - hiss1;

        const double level =
            std::pow(10.0, (-30.0 + 26.0 * std::sin(2.0 * 3.141592653589793 * 0.23 * t)) / 20.0);
        double s;
        if (segment < 0.55)
            s = 0.3 * voiced;
        else if (segment < 0.75)
            s = 0.05 * voiced + 0.8 * hiss2;
        else if (segment < 0.9)
            s = 0.002 * voiced; // quiet: the gate closes
        else
            s = 0.0; // silence
        v[(size_t)i] = (float)(s * level);
    }
    return v;
}

constexpr size_t zeroNoiseSample = 999;

std::vector<float> makeSignal(const Case& c, int numSamples, int channel)
{
    auto v = voice(numSamples, c.sampleRate, channel);
    const std::string kind = c.signal;
    const auto put = [&v](size_t at, float value)
    {
        if (at < v.size())
            v[at] = value;
    };
    if (kind == "non-finite")
    {
        put(1000, std::numeric_limits<float>::quiet_NaN());
        put(5000 + (size_t)channel, std::numeric_limits<float>::infinity());
        put(9000, -std::numeric_limits<float>::infinity());
        put(13000, std::numeric_limits<float>::max());
    }
    else if (kind == "loud")
    {
        for (auto& s : v)
            s *= 3000.0f;
    }
    else if (kind == "gate edge")
    {
        // Hovers across the gate's thresholds (-36 dBu to open, -39.5 to stay open), so that
        // the level meets them at many values: 300 Hz between -41 and -34 dBu.
        for (size_t i = 0; i < v.size(); ++i)
        {
            const double t = (double)i / c.sampleRate;
            const double dbu = -37.5 + 3.5 * std::sin(2.0 * 3.141592653589793 * 1.3 * t + channel);
            const double amplitude = 0.775 * std::pow(10.0, dbu / 20.0) * std::sqrt(2.0) / 13.790836922;
            v[i] = (float)(amplitude * std::sin(2.0 * 3.141592653589793 * 300.0 * t));
        }
    }
    else if (kind == "hot")
    {
        // Far too hot, up to the input limit itself, but real numbers.
        for (auto& s : v)
            s = std::clamp(s * 300000.0f, -32768.0f, 32768.0f);
    }
    else if (kind == "subnormal")
    {
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = std::numeric_limits<float>::denorm_min() * (float)(i % 97);
    }
    else if (kind == "sibilant, one subnormal")
    {
        // A sibilant tone that keeps the gain reduced, and at zeroNoiseSample a subnormal.
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = (float)(0.5 * std::sin(2.0 * 3.141592653589793 * 8000.0 * (double)i / c.sampleRate));
        put(zeroNoiseSample, -3.0e-39f);
    }
    return v;
}

// The generator's seed from which the draw for sample `sample` (the sample + 1st) is exactly
// 0.5, so that the noise added to that sample is exactly 0: juce::Random's steps
// seed -> (A seed + 11) mod 2^48, taken back.
juce::int64 seedWithZeroNoiseAt(int sample)
{
    constexpr std::uint64_t a = 0x5deece66dULL, mask = 0xffffffffffffULL;
    std::uint64_t inverse = a; // Newton's iteration: each step doubles the correct low bits
    for (int i = 0; i < 6; ++i)
        inverse *= 2 - a * inverse;
    std::uint64_t seed = 0x800000000000ULL; // bits 16 to 47 give the draw: 2^31 / 2^32
    for (int i = 0; i <= sample; ++i)
        seed = ((seed - 11) * inverse) & mask;
    return (juce::int64)seed;
}

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

/** Flush-to-zero and denormals-are-zero, as hosts commonly set them on their audio thread,
    for a scope; the thread's own modes afterwards. */
class HostFlushModes
{
public:
    /** Whether the modes can be set here (valgrind, for one, ignores them). */
    static bool available()
    {
#if defined(__x86_64__) || defined(__i386__)
        const unsigned saved = _mm_getcsr();
        _mm_setcsr(saved | flushBits);
        const bool kept = (_mm_getcsr() & flushBits) == flushBits;
        _mm_setcsr(saved);
        return kept;
#else
        return false;
#endif
    }

    explicit HostFlushModes(bool on)
    {
#if defined(__x86_64__) || defined(__i386__)
        saved = _mm_getcsr();
        set = on ? saved | flushBits : saved & ~flushBits;
        _mm_setcsr(set);
#else
        (void)on;
#endif
    }

    ~HostFlushModes()
    {
#if defined(__x86_64__) || defined(__i386__)
        _mm_setcsr(saved);
#endif
    }

    /** Whether the thread still has the modes this scope set: the engine must give them back. */
    bool intact() const
    {
#if defined(__x86_64__) || defined(__i386__)
        return _mm_getcsr() == set;
#else
        return true;
#endif
    }

private:
    static constexpr unsigned flushBits = 0x8040;
    unsigned saved = 0, set = 0;
};

enum class Path
{
    onePass,    // processSamples (float* const*, int): what the plug-in runs
    perChannel, // processSamples (float*, int, int), channel after channel
    alternating // one block each way, in turn: the two share every state
};

// Samples per case of the table: DQM359_BIT_IDENTITY_SAMPLES where a slow runner such as
// valgrind needs fewer (at least 8192 still takes a sibilant through each path).
int tableLength()
{
    const char* samples = std::getenv("DQM359_BIT_IDENTITY_SAMPLES");
    return samples != nullptr ? std::max(1, std::atoi(samples)) : 24000;
}

// Runs the case through the reference and the engine side by side and reports the first
// difference: a sample, a meter value or a carried state.
std::string compare(const Case& c, Path path, DeEsserKernel::InstructionSet set, bool hostFlushes = false,
                    int numSamples = 24000, bool asFirstWritten = false,
                    std::vector<std::vector<float>>* referenceOutput = nullptr)
{
    ReferenceDeEsser reference;
    reference.dropAbsurdInput = !asFirstWritten;
    HBXDeEsser engine;
    engine.instructionSet = set;
    reference.prepareToPlay(c.sampleRate, c.numChannels);
    engine.prepareToPlay(c.sampleRate, c.numChannels);
    reference.setFreqRes(c.resistance, false);
    engine.setFreqRes(c.resistance, false);
    reference.rangeDb = c.rangeDb;
    engine.rangeDb = c.rangeDb;
    reference.hfOnly = c.hfOnly;
    engine.hfOnly = c.hfOnly;
    reference.listenMode = c.listenMode;
    engine.listenMode = c.listenMode;
    for (int ch = 0; ch < c.numChannels; ++ch)
    {
        reference.channels[ch]->noise.setSeed(c.noiseSeed + ch);
        engine.channels[ch]->noise.setSeed(c.noiseSeed + ch);
    }

    std::vector<std::vector<float>> expected, actual;
    for (int ch = 0; ch < c.numChannels; ++ch)
    {
        expected.push_back(makeSignal(c, numSamples, ch));
        actual.push_back(expected.back());
    }

    int blockIndex = 0;
    for (int start = 0; start < numSamples; ++blockIndex)
    {
        const int n = std::min(c.blockSizes[(size_t)blockIndex % c.blockSizes.size()], numSamples - start);

        for (int ch = 0; ch < c.numChannels; ++ch)
            reference.processSamples(expected[(size_t)ch].data() + start, n, ch);

        const bool onePass = path == Path::onePass || (path == Path::alternating && blockIndex % 2 == 0);
        {
            const HostFlushModes host(hostFlushes);
            if (onePass)
            {
                std::vector<float*> pointers;
                for (auto& a : actual)
                    pointers.push_back(a.data() + start);
                engine.processSamples(pointers.data(), n);
            }
            else
            {
                for (int ch = 0; ch < c.numChannels; ++ch)
                    engine.processSamples(actual[(size_t)ch].data() + start, n, ch);
            }
            if (!host.intact())
                return "block " + std::to_string(blockIndex) + " left the thread's flush modes changed";
        }

        for (int ch = 0; ch < c.numChannels; ++ch)
        {
            for (int i = start; i < start + n; ++i)
                if (!sameBits(expected[(size_t)ch][(size_t)i], actual[(size_t)ch][(size_t)i]))
                {
                    std::ostringstream os;
                    os.precision(9);
                    os << "channel " << ch << ", sample " << i << " (block " << blockIndex
                       << "): " << actual[(size_t)ch][(size_t)i] << " instead of "
                       << expected[(size_t)ch][(size_t)i];
                    return os.str();
                }

            const auto& r = *reference.channels.getUnchecked(ch);
            const auto& e = *engine.channels.getUnchecked(ch);
            const double meter = e.gainReductionDb.load();
            const auto sameMemories = [](const dqm359test::ReferenceFilter& expectedFilter,
                                         const Biquad& filter) {
                return sameBits(expectedFilter.memory1(), filter.v1) &&
                       sameBits(expectedFilter.memory2(), filter.v2);
            };
            bool statesAgree = r.noise.getSeed() == e.noise.getSeed() && r.active == e.active &&
                               sameBits(r.levelDetector.state, e.levelDetector.state) &&
                               sameBits(r.hfDetector.state, e.hfDetector.state) &&
                               sameBits(r.hfSmoother.state, e.hfSmoother.state) &&
                               sameBits(r.dcBlocker.state, e.dcBlocker.state) &&
                               sameMemories(r.bandSplit, e.bandSplit);
            for (int k = 0; k < DeEsserChannel::numHarmonicFilters; ++k)
                statesAgree = statesAgree && sameMemories(r.harmonicFilters[k], e.harmonicFilters[k]);
            if (!sameBits(r.gainReductionDb, meter) || !statesAgree)
            {
                std::ostringstream os;
                os << "channel " << ch << ", after block " << blockIndex << ": meter " << meter
                   << " instead of " << r.gainReductionDb << (statesAgree ? "" : ", carried states differ");
                return os.str();
            }
        }
        start += n;
    }
    if (referenceOutput != nullptr)
        *referenceOutput = expected;
    return {};
}

std::vector<Case> cases()
{
    std::vector<Case> all;
    const Case base;
    all.push_back(base);

    for (double fs : {8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 88200.0, 96000.0, 192000.0, 384000.0})
    {
        Case c = base;
        c.sampleRate = fs;
        all.push_back(c);
    }
    for (double r : {0.0, 10.0, 5000.0, 19300.0})
    {
        Case c = base;
        c.resistance = r;
        all.push_back(c);
    }
    for (double range : {0.0, 3.5, 20.0, 60.0, -5.0})
    {
        Case c = base;
        c.rangeDb = range;
        all.push_back(c);
    }
    for (int mode : {0, 1, 2, 3, -1})
        for (bool hf : {false, true})
        {
            Case c = base;
            c.listenMode = mode;
            c.hfOnly = hf;
            all.push_back(c);
        }
    for (std::vector<int> blocks : std::vector<std::vector<int>>{{1},
                                                                 {2},
                                                                 {3},
                                                                 {31},
                                                                 {4096},
                                                                 {63},
                                                                 {64},
                                                                 {65},
                                                                 {127},
                                                                 {128},
                                                                 {129},
                                                                 {255},
                                                                 {256},
                                                                 {257},
                                                                 {63, 1, 200, 7, 1024, 128, 130}})
    {
        Case c = base;
        c.blockSizes = blocks;
        all.push_back(c);
    }
    for (int channels : {1, 3, 4})
    {
        Case c = base;
        c.numChannels = channels;
        c.blockSizes = {100, 37};
        all.push_back(c);
    }
    for (const char* signal : {"non-finite", "loud", "hot", "subnormal", "gate edge"})
        for (int mode : {0, 1, 2})
        {
            Case c = base;
            c.signal = signal;
            c.listenMode = mode;
            c.hfOnly = mode == 1;
            all.push_back(c);
        }
    {
        Case c = base;
        c.sampleRate = 8000.0;
        c.resistance = 0.0;
        c.hfOnly = true;
        c.rangeDb = 20.0;
        c.blockSizes = {1, 2, 3};
        all.push_back(c);
    }
    return all;
}

using InstructionSet = DeEsserKernel::InstructionSet;

class BitIdentity : public ::testing::TestWithParam<std::tuple<Path, InstructionSet, bool>>
{
};

TEST_P(BitIdentity, EverySampleMeterValueAndStateMatchesTheReference)
{
    const auto [path, set, hostFlushes] = GetParam();
    if (set > DeEsserKernel::bestInstructionSet())
        GTEST_SKIP() << "this processor does not run that code path";
    if (path == Path::perChannel && set != InstructionSet::baseline)
        GTEST_SKIP() << "the per-channel routine has one code path";
    if (hostFlushes && !HostFlushModes::available())
        GTEST_SKIP() << "no flush modes to set here";

    int failures = 0;
    const auto all = cases();
    for (const auto& c : all)
    {
        const auto difference = compare(c, path, set, hostFlushes, tableLength());
        if (!difference.empty())
        {
            ++failures;
            ADD_FAILURE() << c << ": " << difference;
        }
    }
    EXPECT_EQ(failures, 0) << failures << " of " << all.size() << " cases differ";
}

INSTANTIATE_TEST_SUITE_P(Engine, BitIdentity,
                         ::testing::Combine(::testing::Values(Path::onePass, Path::perChannel,
                                                              Path::alternating),
                                            ::testing::Values(InstructionSet::baseline, InstructionSet::avx2,
                                                              InstructionSet::avx512),
                                            ::testing::Bool()),
                         [](const auto& info)
                         {
                             const Path path = std::get<0>(info.param);
                             const InstructionSet set = std::get<1>(info.param);
                             return std::string(path == Path::onePass      ? "OnePass"
                                                : path == Path::perChannel ? "PerChannel"
                                                                           : "Alternating") +
                                    (set == InstructionSet::baseline ? "Baseline"
                                     : set == InstructionSet::avx2   ? "Avx2"
                                                                     : "Avx512") +
                                    (std::get<2>(info.param) ? "HostFlushes" : "");
                         });

// The one-pass routine decides the gate by comparing the level with two precomputed levels
// where the first routine takes a logarithm: the two must agree on every level, including
// those next to the threshold, where a level one step off would open the gate one sample
// early.
TEST(BitIdentity, GateLevelsDecideAsTheLogarithmDoes)
{
    for (const auto& [open, threshold] : {std::pair{false, -0.36}, std::pair{true, -0.395}})
    {
        const double level = DeEsserKernel::gateLevel(open);
        int disagreements = 0;
        double l = level;
        for (int i = 0; i < 100000; ++i)
            l = std::nextafter(l, 0.0);
        for (int i = -100000; i <= 100000; ++i, l = std::nextafter(l, 1.0))
        {
            const bool byLog = std::log10(l / 0.775) * 20.0 * 0.01 >= threshold;
            if (byLog != (l >= level))
                ++disagreements;
        }
        EXPECT_EQ(disagreements, 0) << disagreements << " of 200001 levels around " << level
                                    << (open ? " (stay open)" : " (open)");
        EXPECT_NEAR(std::log10(level / 0.775) * 20.0, threshold * 100.0, 1e-9);
    }
}

// Only samples beyond the input limit or not numbers are taken as silence: everything else
// comes out exactly as the routine first written gives it.
TEST(BitIdentity, SignalsWithinTheInputLimitComeOutAsFirstWritten)
{
    for (const char* signal : {"voice", "loud", "hot", "subnormal"})
        for (int mode : {0, 1, 2})
        {
            Case c;
            c.signal = signal;
            c.listenMode = mode;
            const auto difference =
                compare(c, Path::onePass, DeEsserKernel::bestInstructionSet(), false, 24000, true);
            EXPECT_TRUE(difference.empty()) << c << ": " << difference;
        }
}

// Flushing subnormals reaches an output sample where a subnormal input sample meets a noise
// draw of exactly 0: "DS" with the gate open and the uncoloured modes pass it on scaled. The
// engine keeps the host's flush modes out of its blocks.
TEST(BitIdentity, ASubnormalSampleMeetingZeroNoiseComesOutAsDefinedWhateverTheHostFlushes)
{
    if (!HostFlushModes::available())
        GTEST_SKIP() << "no flush modes to set here";

    for (int mode : {2, 3})
        for (Path path : {Path::onePass, Path::perChannel})
        {
            Case c;
            c.signal = "sibilant, one subnormal";
            c.listenMode = mode;
            c.numChannels = 1;
            c.noiseSeed = seedWithZeroNoiseAt((int)zeroNoiseSample);
            std::vector<std::vector<float>> expected;
            const auto difference =
                compare(c, path, DeEsserKernel::bestInstructionSet(), true, 2048, false, &expected);
            EXPECT_TRUE(difference.empty()) << c << ": " << difference;
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(std::fpclassify(expected[0][zeroNoiseSample]), FP_SUBNORMAL)
                << c << ": the case no longer makes a subnormal output sample";
        }
}

// instructionSet is a public field: a set the processor lacks must not run its instructions.
TEST(BitIdentity, AnInstructionSetTheProcessorLacksRunsAsTheBestItHas)
{
    for (const auto set :
         {InstructionSet::avx512, static_cast<InstructionSet>(3), static_cast<InstructionSet>(-1)})
    {
        const auto difference = compare(Case{}, Path::onePass, set, false, 4096);
        EXPECT_TRUE(difference.empty()) << "set " << static_cast<int>(set) << ": " << difference;
    }
}

TEST(BitIdentity, EmptyBlocksAndMissingChannelsChangeNothing)
{
    HBXDeEsser engine;
    engine.prepareToPlay(48000.0, 2);
    engine.setFreqRes(1680.0, false);
    std::vector<float> a = voice(512, 48000.0, 0), b = voice(512, 48000.0, 1);
    float* const both[2] = {a.data(), b.data()};
    engine.processSamples(both, 512);

    const auto before = a;
    const auto seed = engine.channels[0]->noise.getSeed();
    const auto level = engine.channels[0]->levelDetector.state;
    engine.processSamples(both, 0);
    engine.processSamples(a.data(), 0, 0);
    engine.processSamples(a.data(), 512, 2); // no such channel
    engine.processSamples(a.data(), 512, -1);
    EXPECT_EQ(a, before);
    EXPECT_EQ(engine.channels[0]->noise.getSeed(), seed);
    EXPECT_EQ(engine.channels[0]->levelDetector.state, level);

    HBXDeEsser unprepared; // no channels: nothing to process, nothing touched
    unprepared.prepareToPlay(48000.0, 0);
    unprepared.processSamples(both, 512);
    EXPECT_EQ(a, before);
}
} // namespace
