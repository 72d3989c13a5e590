#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "dsp/HBXDeEsser.h"

namespace dqm359test
{
constexpr double rate = 44100.0;
constexpr double defaultResistance = 1680.0;
constexpr int blockSize = 512;
constexpr float inputScale = 13.790837f;

/** A de-esser prepared for fs and numChannels, band split at resistance, every
    channel's noise seeded so that runs repeat. */
inline std::unique_ptr<HBXDeEsser> makeDeEsser(double fs = rate, int numChannels = 1,
                                               double resistance = defaultResistance, juce::int64 seed = 1234)
{
    auto d = std::make_unique<HBXDeEsser>();
    // Set before preparing: preparation installs the design in every channel at once.
    d->setFreqRes(resistance, false);
    d->prepareToPlay(fs, numChannels);
    for (auto* ch : d->channels)
        ch->noise.setSeed(seed);
    return d;
}

/** Peak input amplitude of a sine that the engine reads at the given level in dBu. */
inline double amplitudeForDbu(double dbu)
{
    return 0.775 * std::pow(10.0, dbu / 20.0) * std::sqrt(2.0) / 13.790836922;
}

inline std::vector<float> sine(double freq, double amplitude, int numSamples, double fs = rate)
{
    std::vector<float> v((size_t)numSamples);
    for (int i = 0; i < numSamples; ++i)
        v[(size_t)i] = (float)(amplitude * std::sin(2.0 * 3.141592653589793 * freq * i / fs));
    return v;
}

inline std::vector<float> mix(const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> v(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        v[i] = a[i] + b[i];
    return v;
}

inline std::vector<float> concat(std::vector<float> a, const std::vector<float>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/** Processes signal in place, block after block. */
inline void process(HBXDeEsser& d, std::vector<float>& signal, int channel = 0, int block = blockSize)
{
    for (size_t start = 0; start < signal.size(); start += (size_t)block)
    {
        const int n = (int)std::min((size_t)block, signal.size() - start);
        d.processSamples(signal.data() + start, n, channel);
    }
}

/** The engine's scaled input with its noise, for a generator in the state the
    engine's will be in. */
inline std::vector<float> scaledWithNoise(const std::vector<float>& in, juce::Random noise)
{
    std::vector<float> x(in.size());
    for (size_t i = 0; i < in.size(); ++i)
    {
        const float scaled = in[i] * inputScale;
        x[i] = (float)((double)scaled + (noise.nextDouble() - 0.5) * 0.0001);
    }
    return x;
}

/** x run through a juce::IIRFilter with bandSplit's coefficients and cleared memory, in
    the engine's block sizes. */
inline std::vector<float> lowBand(const std::vector<float>& x, const Biquad& bandSplit, int block = blockSize)
{
    juce::IIRFilter filter;
    filter.setCoefficients(bandSplit.getCoefficients());
    auto lo = x;
    for (size_t start = 0; start < lo.size(); start += (size_t)block)
        filter.processSamples(lo.data() + start, (int)std::min((size_t)block, lo.size() - start));
    return lo;
}

/** v with the input scale removed as the engine removes it. */
inline std::vector<float> unscaled(const std::vector<float>& v)
{
    std::vector<float> out(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        out[i] = v[i] * (1.0f / inputScale);
    return out;
}

/** Frequency response of a biquad at f. */
inline std::complex<double> response(const juce::IIRCoefficients& c, double f, double fs)
{
    const auto z1 = std::polar(1.0, -2.0 * 3.141592653589793 * f / fs);
    const auto z2 = z1 * z1;
    const auto* k = c.coefficients;
    return ((double)k[0] + (double)k[1] * z1 + (double)k[2] * z2) /
           (1.0 + (double)k[3] * z1 + (double)k[4] * z2);
}

inline bool allFinite(const std::vector<float>& v)
{
    return std::all_of(v.begin(), v.end(), [](float s) { return std::isfinite(s); });
}

inline double rms(const float* v, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double)v[i] * v[i];
    return std::sqrt(sum / n);
}
} // namespace dqm359test
