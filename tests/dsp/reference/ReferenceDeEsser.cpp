/*
 * Implements a reference de-esser that processes one channel block at a time. The input is scaled,
 * given a little noise and split by a second-order low-pass into a low band and a high band (x
 * minus low). RMS detectors and a level gate derive a per-sample gain, applied either to the high
 * band or to the whole signal. Listen mode 0 then adds low-passed harmonics and removes DC. The
 * result, the high band or the removed part is scaled back into the caller's buffer. prepareToPlay
 * must run first, because it builds the per-channel filters and state that processSamples,
 * setFreqRes and clearState work on.
 */
#include "tests/dsp/reference/ReferenceDeEsser.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "dsp/HBXLib.h"

namespace dqm359test
{

namespace
{
constexpr double pi = 3.141592653589793;

// Highest band-split corner as a fraction of the sample rate: at low sample rates the
// modelled corner (up to about 11.4 kHz) would otherwise reach Nyquist and the filter
// would no longer be stable.
constexpr double maxBandSplitCorner = 0.49;

constexpr double noiseAmplitude = 0.0001;
constexpr double levelReference = 0.775;
constexpr double gateOpenThreshold = -0.36;  // fullDb * 0.01 needed to open (-36 dBu)
constexpr double gateHoldThreshold = -0.395; // fullDb * 0.01 needed to stay open (-39.5 dBu)
constexpr double gainCutOffDb = 100.0;

constexpr float colourScale = 7.44f;
// One weight for each harmonic power p2 to p7, in the order the powers are built in colour.
constexpr float colourCoefficients[ReferenceChannel::numHarmonicFilters] = {-0.00079f,  0.00269f,  -0.001357f,
                                                                            -0.002229f, 0.000606f, 0.000944f};

// Second-order low-pass from n = 1 / tan (w / fs), installed as floats with a0 = 1.
void designLowPass(juce::IIRFilter& filter, double n, double invQ) noexcept
{
    // The numerator taps sum to 4*c1, and so does the denominator 1 + a1 + a2, so the gain at DC
    // is exactly 1 for any n and invQ.
    const double c1 = 1.0 / (invQ * n + 1.0 + n * n);
    filter.setCoefficients(juce::IIRCoefficients(c1, 2.0 * c1, c1, 1.0, (1.0 - n * n) * 2.0 * c1,
                                                 (1.0 - invQ * n + n * n) * c1));
}

struct BlockSettings
{
    double rangeDb;
    bool hfOnly;
    int listenMode;
};

bool allFinite(const float* v, int n) noexcept
{
    // Inf and NaN are the floats whose exponent bits are all set.
    std::uint32_t nonFinite = 0;
    // Returns true when n <= 0, since the loop then does not run.
    for (int i = 0; i < n; ++i)
    {
        std::uint32_t bits;
        std::memcpy(&bits, v + i, sizeof(bits));
        nonFinite |= (~bits & 0x7f800000u) == 0 ? 1u : 0u;
    }
    return nonFinite == 0;
}

void addNoise(juce::Random& noise, float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        // nextDouble lies in [0, 1), so each sample moves by less than half of noiseAmplitude,
        // under 0.00005 either way.
        const double r = noise.nextDouble();
        x[i] = static_cast<float>(static_cast<double>(x[i]) + (r + -0.5) * noiseAmplitude);
    }
}

// Detectors, gate and gain, one sample at a time in double: y = target * gain.
void detectAndApplyGain(ReferenceChannel& ch, const float* x, const float* hi, const float* target, float* y,
                        int n, double rangeDb) noexcept
{
    // The loop works on local copies; the states are written back only after it ends.
    OnePoleLowPass smoother = ch.hfSmoother;
    HBXRMS level = ch.levelDetector;
    HBXRMS high = ch.hfDetector;
    bool open = ch.active;
    double gr = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const double h = hi[i];
        const double s = smoother.process(h);
        // d is the high band minus its 6340 Hz one-pole low-pass, so the HF detector sees only the
        // part of the high band above the smoother's cutoff.
        const float d = static_cast<float>(h - s);

        level.process(x[i]);
        high.process(d);

        // When level.state is 0, log10 gives minus infinity, the comparison below fails and the
        // gate stays closed.
        const double fullDb = std::log10(level.state / levelReference) * 20.0;
        // The gate has hysteresis: a closed gate needs fullDb >= -36 to open, and an open one
        // stays open down to -39.5. For example, fullDb = -38 keeps an open gate open but does not
        // open a closed one.
        open = fullDb * 0.01 >= (open ? gateHoldThreshold : gateOpenThreshold);

        double gain = 1.0;
        gr = 0.0;
        if (open)
        {
            const double hfDb = std::log10(high.state / levelReference) * 20.0;
            // Example: fullDb -10, hfDb -15 and rangeDb 7 give gr = -15 - (-17) = 2 dB and a gain
            // of 10^-0.1, about 0.794. An HF level more than rangeDb below the full level gives no
            // reduction.
            gr = hfDb - (fullDb - rangeDb);
            // The negated test also turns a NaN reduction into 0.
            if (!(gr > 0.0))
                gr = 0.0;
            // From 100 dB of reduction upwards the output is muted outright.
            gain = gr < gainCutOffDb ? std::pow(10.0, gr * -0.05) : 0.0;
        }

        y[i] = static_cast<float>(static_cast<double>(target[i]) * gain);
    }

    ch.hfSmoother.state = smoother.state;
    ch.levelDetector.state = level.state;
    ch.hfDetector.state = high.state;
    ch.active = open;
    // The meter holds the value from the block's last sample, which is 0 if the gate was closed
    // then.
    ch.gainReductionDb = gr;
}

// Odd and even powers of the signal, each low-passed by its harmonic filter, summed
// with small weights; then the DC blocker. In place on y.
void colour(ReferenceChannel& ch, ScratchBufferPool& pool, float* y, int n) noexcept
{
    auto u = pool.take();
    // The powers are taken of y / colourScale, and the sum is multiplied back by colourScale
    // below.
    ippsDivC_32f(y, colourScale, u.data, n);

    ScratchBuffer p[ReferenceChannel::numHarmonicFilters]; // powers 2..7
    for (auto& power : p)
        power = pool.take();

    const float* factors[][2] = {
        {u.data, u.data},       // p2 = u * u
        {u.data, p[0].data},    // p3 = u * p2
        {p[0].data, p[0].data}, // p4 = p2 * p2
        {p[0].data, p[1].data}, // p5 = p2 * p3
        {p[1].data, p[1].data}, // p6 = p3 * p3
        {p[1].data, p[2].data}, // p7 = p3 * p4
    };
    // Each power is low-passed in place right after it is formed, so higher powers are products of
    // already filtered lower ones (p3 = u * filtered p2). Changing the order of the multiply and
    // the filter changes the output.
    for (int k = 0; k < ReferenceChannel::numHarmonicFilters; ++k)
    {
        ippsMul_32f(factors[k][0], factors[k][1], p[k].data, n);
        ch.harmonicFilters[k].processSamples(p[k].data, n);
    }

    {
        auto product = pool.take();
        auto sum = pool.take();
        // The sum starts from u itself, so with all weights zero y would come back as y / 7.44 *
        // 7.44.
        ippsCopy_32f(u.data, sum.data, n);
        for (int k = 0; k < ReferenceChannel::numHarmonicFilters; ++k)
        {
            ippsMulC_32f(p[k].data, colourCoefficients[k], product.data, n);
            ippsAdd_32f(product.data, sum.data, sum.data, n);
        }
        ippsMulC_32f(sum.data, colourScale, y, n);
    }

    double k = ch.dcBlocker.state;
    const double a = ch.dcBlocker.a, b = ch.dcBlocker.b;
    for (int i = 0; i < n; ++i)
    {
        // k follows a one-pole low-pass of y at the 3 Hz cutoff set in prepareToPlay; subtracting
        // it removes DC.
        k = a * y[i] + b * k;
        y[i] = static_cast<float>(y[i] - k);
    }
    ch.dcBlocker.state = k;
}

bool statesFinite(const ReferenceChannel& ch) noexcept
{
    return std::isfinite(ch.hfSmoother.state) && std::isfinite(ch.levelDetector.state) &&
           std::isfinite(ch.hfDetector.state) && std::isfinite(ch.dcBlocker.state);
}
} // namespace

void ReferenceDeEsser::prepareToPlay(double newSampleRate, int newNumChannels)
{
    const double fs = newSampleRate;
    const double halfRate = 0.5 * fs;

    // The new channels are built in a separate array and swapped in only after all of them are
    // designed; the old ones are deleted when fresh goes out of scope.
    juce::OwnedArray<ReferenceChannel> fresh;
    for (int ch = 0; ch < newNumChannels; ++ch)
    {
        auto state = std::make_unique<ReferenceChannel>();

        state->hfSmoother.setCutoff(6340.0, fs);
        state->hfDetector.setTiming(fs, 0.005);
        state->levelDetector.setTiming(fs, 0.005);
        state->dcBlocker.setCutoff(3.0, fs);

        for (int k = 0; k < ReferenceChannel::numHarmonicFilters; ++k)
        {
            // The corners fall from fs/4 for p2 to fs/14 for p7, which at 48 kHz is 12 kHz down to
            // about 3.43 kHz, each with 1/Q of sqrt 2.
            const double corner = halfRate / (k + 2);
            designLowPass(state->harmonicFilters[k], 1.0 / std::tan(corner * pi / fs), 1.414213562373095);
        }

        fresh.add(state.release());
    }

    // sampleRate must be set before designBandSplits, which reads it and designs every channel
    // just built.
    sampleRate = newSampleRate;
    numChannels = newNumChannels;
    channels.swapWith(fresh);
    designBandSplits(freqRes);
}

void ReferenceDeEsser::setFreqRes(double resistance, bool force)
{
    // An unchanged value is skipped unless force is set. Before prepareToPlay there are no
    // channels, so the only effect is to store freqRes.
    if (resistance == freqRes && !force)
        return;

    designBandSplits(resistance);
    freqRes = resistance;
}

void ReferenceDeEsser::designBandSplits(double resistance) noexcept
{
    const double rt = 1540.0 + resistance;
    // q works out to sqrt(1.2e-8 / 6.8e-9) / 2, about 0.664, whatever the resistance, so only the
    // corner moves. With resistance 0, t is about 1.391e-5 and cornerHz is about 11.44 kHz.
    const double t = std::sqrt(rt * rt * 1.2e-8 * 6.8e-9);
    const double q = t / ((rt + rt) * 6.8e-9);
    const double cornerHz = (1.0 / t) / 6.283185307179586;

    double arg = cornerHz * pi / sampleRate;
    // At 22.05 kHz that corner would give 0.519 pi, so it is held at 0.49 pi, about 10.8 kHz.
    if (arg > maxBandSplitCorner * pi)
        arg = maxBandSplitCorner * pi;
    const double n = 1.0 / std::tan(arg);

    for (auto* ch : channels)
        designLowPass(ch->bandSplit, n, 1.0 / q);
}

void ReferenceDeEsser::processSamples(float* samples, int numSamples, int channel) noexcept
{
    if (samples == nullptr || numSamples <= 0)
        return;
    // The unsigned cast makes a negative channel fail the same bound check as a channel past the
    // end.
    if (static_cast<unsigned>(channel) >= static_cast<unsigned>(channels.size()))
        return;
    // If the pool cannot take this block length, the samples are left as they came in.
    if (!scratchPool.prepareBlock(numSamples))
        return;

    auto& ch = *channels.getUnchecked(channel);
    const int n = numSamples;
    const BlockSettings settings{rangeDb, hfOnly, listenMode};
    const float scale = static_cast<float>(inputScale);

    auto x = scratchPool.take();
    auto lo = scratchPool.take();
    auto hi = scratchPool.take();
    auto y = scratchPool.take();

    ippsCopy_32f(samples, x.data, n);
    if (dropAbsurdInput)
        for (int i = 0; i < n; ++i)
            if (!(x.data[i] >= -32768.0f && x.data[i] <= 32768.0f))
                x.data[i] = 0.0f;
    // Every output path below divides by this same scale.
    ippsMulC_32f_I(scale, x.data, n);
    addNoise(ch.noise, x.data, n);

    ippsCopy_32f(x.data, lo.data, n);
    ch.bandSplit.processSamples(lo.data, n);
    // hi = x - lo, so lo + hi rebuilds x.
    ippsSub_32f(lo.data, x.data, hi.data, n);

    // With hfOnly the gain acts on the high band alone and lo is added back below; otherwise it
    // acts on the whole scaled input.
    detectAndApplyGain(ch, x.data, hi.data, settings.hfOnly ? hi.data : x.data, y.data, n, settings.rangeDb);

    // Any listen mode other than 1 or 2 outputs r, which is coloured only in mode 0.
    if (settings.listenMode == 0)
        colour(ch, scratchPool, y.data, n);

    ScratchBuffer r = settings.hfOnly ? scratchPool.take() : y;
    if (settings.hfOnly)
        ippsAdd_32f(y.data, lo.data, r.data, n);

    // Mode 2 outputs the part taken away, x - r. Mode 1 outputs the high band before any gain.
    if (settings.listenMode == 2)
    {
        auto e = scratchPool.take();
        ippsSub_32f(x.data, r.data, e.data, n);
        ippsDivC_32f(e.data, scale, samples, n);
    }
    else if (settings.listenMode == 1)
    {
        ippsDivC_32f(hi.data, scale, samples, n);
    }
    else
    {
        ippsDivC_32f(r.data, scale, samples, n);
    }

    // A non-finite input (or one that overflows once scaled) would otherwise stay in
    // the filter memories and detectors for good. Finite blocks never get here.
    if (!(allFinite(x.data, n) && allFinite(lo.data, n) && allFinite(r.data, n) && statesFinite(ch)))
        ch.clearState();
}

void ReferenceChannel::clearState() noexcept
{
    // The filters and detectors return to their starting values and the gate closes; the noise
    // generator keeps running through its sequence.
    bandSplit.reset();
    for (auto& filter : harmonicFilters)
        filter.reset();

    const HBXRMS fresh;
    hfSmoother.state = 0.0;
    hfDetector.state = fresh.state;
    levelDetector.state = fresh.state;
    dcBlocker.state = 0.0;
    active = false;
    gainReductionDb = 0.0;
}
} // namespace dqm359test
