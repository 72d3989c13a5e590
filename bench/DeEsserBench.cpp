// processSamples at 48 kHz stereo in 512-sample blocks, per listen mode, HF setting and
// kind of signal, through the one-pass multi-channel routine (what the plug-in runs) and
// through the per-channel, stage-by-stage routine. Counters: time_per_sample (CPU time
// per channel sample, printed with an SI prefix, so "95n" is 95 ns) and realtime_x
// (seconds of stereo audio processed per CPU second; printed with a "/s" suffix).
//
// The signals: "voice" is the voice-like audio of the comparison with Calf Deesser (gate
// open on about 80 % of samples, gain reduced on about 20 %), "sibilant" reduces the gain
// on every sample, "voiced" keeps the gate open without reducing, "silence" and
// "subnormal" (input below the smallest normal float) show whether quiet input falls into
// the slow subnormal arithmetic. "host flushes" runs with flush-to-zero and
// denormals-are-zero set, as hosts' audio threads commonly are: the engine turns them off for
// its blocks, so silence costs the same either way.

#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "bench/VoiceLikeAudio.h"
#include "dsp/HBXDeEsser.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int numChannels = 2;
constexpr int blockSize = 512;
constexpr int signalBlocks = 375; // four seconds, then it repeats

enum Signal
{
    voice,
    sibilant,
    voiced,
    silence,
    subnormal
};
const char* const signalNames[] = {"voice", "sibilant", "voiced", "silence", "subnormal"};

std::vector<float> makeSignal(Signal kind, int channel)
{
    const int n = signalBlocks * blockSize;
    if (kind == voice)
    {
        static const auto audio = VoiceLikeAudio::make(n, 1);
        return audio.channels[channel];
    }
    std::vector<float> v((size_t)n);
    juce::Random random(42 + channel);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / sampleRate;
        const double tone = 0.2 * std::sin(2.0 * 3.141592653589793 * 220.0 * t);
        const double hiss =
            0.3 * std::sin(2.0 * 3.141592653589793 * 7500.0 * t) + 0.02 * (random.nextDouble() - 0.5);
        switch (kind)
        {
        case sibilant:
            v[(size_t)i] = (float)(tone + hiss);
            break;
        case voiced:
            v[(size_t)i] = (float)tone;
            break;
        case silence:
            v[(size_t)i] = 0.0f;
            break;
        case subnormal:
            v[(size_t)i] = std::numeric_limits<float>::denorm_min() * (float)(1 + random.nextInt(1000));
            break;
        case voice: // made above
            break;
        }
    }
    return v;
}

void processSamples(benchmark::State& state)
{
    HBXDeEsser deEsser;
    deEsser.prepareToPlay(sampleRate, numChannels);
    deEsser.setFreqRes(1680.0, false);
    deEsser.listenMode = (int)state.range(0);
    deEsser.hfOnly = state.range(1) != 0;
    const bool onePass = state.range(2) != 0;
    const auto kind = (Signal)state.range(3);
    const bool hostFlushes = state.range(4) != 0;
#if defined(__x86_64__) || defined(__i386__)
    const unsigned threadModes = _mm_getcsr();
    if (hostFlushes)
        _mm_setcsr(threadModes | 0x8040);
#endif

    const std::vector<float> input[numChannels] = {makeSignal(kind, 0), makeSignal(kind, 1)};
    std::vector<float> block[numChannels] = {std::vector<float>(blockSize), std::vector<float>(blockSize)};

    int position = 0;
    for (auto _ : state)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            std::copy_n(input[ch].begin() + position * blockSize, blockSize, block[ch].begin());

        if (onePass)
        {
            float* const channels[numChannels] = {block[0].data(), block[1].data()};
            deEsser.processSamples(channels, blockSize);
        }
        else
        {
            for (int ch = 0; ch < numChannels; ++ch)
                deEsser.processSamples(block[ch].data(), blockSize, ch);
        }
        benchmark::DoNotOptimize(block[0].data());
        benchmark::DoNotOptimize(block[1].data());
        benchmark::ClobberMemory();
        position = (position + 1) % signalBlocks;
    }

#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(threadModes);
#endif

    const double frames = (double)state.iterations() * blockSize;
    state.counters["time_per_sample"] =
        benchmark::Counter(frames * numChannels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter(frames / sampleRate, benchmark::Counter::kIsRate);
    state.SetLabel(std::string(state.range(0) == 0   ? "Out"
                               : state.range(0) == 1 ? "Detector"
                                                     : "DS") +
                   (state.range(1) != 0 ? ", HF on, " : ", HF off, ") + signalNames[kind] +
                   (onePass ? ", one pass" : ", per channel") + (hostFlushes ? ", host flushes" : ""));
}
} // namespace

BENCHMARK(processSamples)
    ->ArgNames({"listenMode", "hf", "onePass", "signal", "hostFlushes"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {1, 0}, {voice, sibilant, voiced, silence, subnormal}, {0}})
    ->ArgsProduct({{0}, {0}, {1}, {voice, silence}, {1}});

BENCHMARK_MAIN();
