// processSamples at 48 kHz stereo in 512-sample blocks, per listen mode and HF
// setting. Counters: time_per_sample (CPU time per channel sample, printed with an
// SI prefix, so "95n" is 95 ns) and realtime_x (seconds of stereo audio processed
// per CPU second; printed with a "/s" suffix).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/HBXDeEsser.h"

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int numChannels = 2;
constexpr int blockSize = 512;
constexpr int signalBlocks = 94; // about one second, then it repeats

// Speech-like material that keeps the gate open and the gain computer busy: a voice
// band tone, a sibilant tone above the band split, and a little noise.
std::vector<float> makeSignal(int channel)
{
    const int n = signalBlocks * blockSize;
    std::vector<float> v((size_t)n);
    juce::Random random(42 + channel);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / sampleRate;
        v[(size_t)i] = (float)(0.2 * std::sin(2.0 * 3.141592653589793 * 220.0 * t) +
                               0.3 * std::sin(2.0 * 3.141592653589793 * 7500.0 * t) +
                               0.02 * (random.nextDouble() - 0.5));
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

    const std::vector<float> input[numChannels] = {makeSignal(0), makeSignal(1)};
    std::vector<float> block[numChannels] = {std::vector<float>(blockSize), std::vector<float>(blockSize)};

    int position = 0;
    for (auto _ : state)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            std::copy_n(input[ch].begin() + position * blockSize, blockSize, block[ch].begin());
            deEsser.processSamples(block[ch].data(), blockSize, ch);
        }
        benchmark::DoNotOptimize(block[0].data());
        benchmark::DoNotOptimize(block[1].data());
        benchmark::ClobberMemory();
        position = (position + 1) % signalBlocks;
    }

    const double frames = (double)state.iterations() * blockSize;
    // Shown with an SI prefix, e.g. "95n": seconds per channel sample.
    state.counters["time_per_sample"] =
        benchmark::Counter(frames * numChannels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter(frames / sampleRate, benchmark::Counter::kIsRate);
    state.SetLabel(std::string(state.range(0) == 0   ? "Out"
                               : state.range(0) == 1 ? "Detector"
                                                     : "DS") +
                   (state.range(1) != 0 ? ", HF on" : ", HF off"));
}
} // namespace

BENCHMARK(processSamples)->ArgNames({"listenMode", "hf"})->ArgsProduct({{0, 1, 2}, {0, 1}});

BENCHMARK_MAIN();
