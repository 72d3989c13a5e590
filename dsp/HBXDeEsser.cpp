#include "dsp/HBXDeEsser.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

#include "dsp/DeEsserConstants.h"
#include "dsp/DeEsserKernel.h"
#include "dsp/HBXLib.h"
#include "dsp/ScopedSubnormalSupport.h"

// The audio thread loads and stores these: none may hide a lock.
static_assert(std::atomic<double>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free);

namespace
{
using namespace DeEsserConstants;

constexpr double pi = 3.141592653589793;

// Highest band-split corner as a fraction of the sample rate: at low sample rates the
// modelled corner (up to about 11.4 kHz) would otherwise reach Nyquist and the filter
// would no longer be stable.
constexpr double maxBandSplitCorner = 0.49;

// Second-order low-pass from n = 1 / tan (w / fs), as floats with a0 = 1.
juce::IIRCoefficients lowPass(double n, double invQ) noexcept
{
    const double c1 = 1.0 / (invQ * n + 1.0 + n * n);
    return juce::IIRCoefficients(c1, 2.0 * c1, c1, 1.0, (1.0 - n * n) * 2.0 * c1,
                                 (1.0 - invQ * n + n * n) * c1);
}

using BlockSettings = DeEsserKernel::BlockSettings;

bool sameBits(double a, double b) noexcept
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

bool allFinite(const float* v, int n) noexcept
{
    // Inf and NaN are the floats whose exponent bits are all set.
    std::uint32_t nonFinite = 0;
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
        const double r = noise.nextDouble();
        x[i] = static_cast<float>(static_cast<double>(x[i]) + (r + -0.5) * noiseAmplitude);
    }
}

// Detectors, gate and gain, one sample at a time in double: y = target * gain.
void detectAndApplyGain(DeEsserChannel& ch, const float* x, const float* hi, const float* target, float* y,
                        int n, double rangeDb) noexcept
{
    OnePoleLowPass smoother = ch.hfSmoother;
    HBXRMS level = ch.levelDetector;
    HBXRMS high = ch.hfDetector;
    bool open = ch.active;
    double gr = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const double h = hi[i];
        const double s = smoother.process(h);
        const float d = static_cast<float>(h - s);

        level.process(x[i]);
        high.process(d);

        const double fullDb = std::log10(level.state / levelReference) * 20.0;
        open = fullDb * 0.01 >= (open ? gateHoldThreshold : gateOpenThreshold);

        double gain = 1.0;
        gr = 0.0;
        if (open)
        {
            const double hfDb = std::log10(high.state / levelReference) * 20.0;
            gr = hfDb - (fullDb - rangeDb);
            if (!(gr > 0.0))
                gr = 0.0;
            gain = gr < gainCutOffDb ? std::pow(10.0, gr * -0.05) : 0.0;
        }

        y[i] = static_cast<float>(static_cast<double>(target[i]) * gain);
    }

    ch.hfSmoother.state = smoother.state;
    ch.levelDetector.state = level.state;
    ch.hfDetector.state = high.state;
    ch.active = open;
    ch.gainReductionDb.store(gr, std::memory_order_relaxed);
}

// Odd and even powers of the signal, each low-passed by its harmonic filter, summed
// with small weights; then the DC blocker. In place on y.
void colour(DeEsserChannel& ch, ScratchBufferPool& pool, float* y, int n) noexcept
{
    auto u = pool.take();
    ippsDivC_32f(y, colourScale, u.data, n);

    ScratchBuffer p[DeEsserChannel::numHarmonicFilters]; // powers 2..7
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
    for (int k = 0; k < DeEsserChannel::numHarmonicFilters; ++k)
    {
        ippsMul_32f(factors[k][0], factors[k][1], p[k].data, n);
        ch.harmonicFilters[k].processBlock(p[k].data, n);
    }

    {
        auto product = pool.take();
        auto sum = pool.take();
        ippsCopy_32f(u.data, sum.data, n);
        for (int k = 0; k < DeEsserChannel::numHarmonicFilters; ++k)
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
        k = a * y[i] + b * k;
        y[i] = static_cast<float>(y[i] - k);
    }
    ch.dcBlocker.state = k;
}

bool statesFinite(const DeEsserChannel& ch) noexcept
{
    return std::isfinite(ch.hfSmoother.state) && std::isfinite(ch.levelDetector.state) &&
           std::isfinite(ch.hfDetector.state) && std::isfinite(ch.dcBlocker.state);
}
} // namespace

HBXDeEsser::HBXDeEsser() = default;

// Members go in reverse order: the scratch pool first, then the channel states.
HBXDeEsser::~HBXDeEsser() = default;

void HBXDeEsser::prepareToPlay(double newSampleRate, int newNumChannels)
{
    const double fs = newSampleRate;
    const double halfRate = 0.5 * fs;

    // The count before the resistance, as a block reads them (see applyBandSplitDesign).
    const unsigned forced = forcedDesigns.load();
    const double resistance = freqRes.load();
    const auto bandSplitDesign = designBandSplit(resistance, fs);

    juce::OwnedArray<DeEsserChannel> fresh;
    for (int ch = 0; ch < newNumChannels; ++ch)
    {
        auto state = std::make_unique<DeEsserChannel>();

        state->bandSplit.setCoefficients(bandSplitDesign);
        state->hfSmoother.setCutoff(6340.0, fs);
        state->hfDetector.setTiming(fs, 0.005);
        state->levelDetector.setTiming(fs, 0.005);
        state->dcBlocker.setCutoff(3.0, fs);

        for (int k = 0; k < DeEsserChannel::numHarmonicFilters; ++k)
        {
            const double corner = halfRate / (k + 2);
            state->harmonicFilters[k].setCoefficients(
                lowPass(1.0 / std::tan(corner * pi / fs), 1.414213562373095));
        }

        fresh.add(state.release());
    }

    // The same size whatever the rate and channels: made once, kept from then on.
    if (workspace == nullptr)
        workspace = DeEsserKernel::makeWorkspace();

    // Announced before looking for meter reads, which announce themselves before looking
    // for a preparation (seq_cst both): a read either sees this one and declines, or is
    // seen here and waited for. A read is a few loads, so the wait is short.
    preparations.fetch_add(1);
    while (meterReads.load() != 0)
        std::this_thread::yield();

    HBXEffect::prepareToPlay(newSampleRate, newNumChannels);
    channels.swapWith(fresh);
    preparedRate.store(newSampleRate);
    appliedResistance = resistance; // no block runs during a preparation
    appliedForcedDesigns = forced;

    preparations.fetch_sub(1);
    // The old states go here, out of every meter read's reach.
}

void HBXDeEsser::setFreqRes(double resistance, bool force) noexcept
{
    if (resistance == freqRes.load() && !force)
        return;

    // The resistance before the count: a block that sees the count sees the resistance.
    freqRes.store(resistance);
    if (force)
        forcedDesigns.fetch_add(1);
}

juce::IIRCoefficients HBXDeEsser::getBandSplitDesign() const noexcept
{
    return designBandSplit(freqRes.load(), preparedRate.load());
}

// Audio thread, at the start of a block: two loads, and a design when the resistance
// changed or a design was forced since the last one. Nothing here can wait.
void HBXDeEsser::applyBandSplitDesign() noexcept
{
    const unsigned forced = forcedDesigns.load();
    const double resistance = freqRes.load();
    if (forced == appliedForcedDesigns && sameBits(resistance, appliedResistance))
        return;

    const auto design = designBandSplit(resistance, preparedRate.load());
    for (auto* ch : channels)
        ch->bandSplit.setCoefficients(design);
    appliedResistance = resistance;
    appliedForcedDesigns = forced;
}

HBXDeEsser::BandSplitModel HBXDeEsser::modelBandSplit(double resistance) noexcept
{
    const double rt = 1540.0 + resistance;
    const double t = std::sqrt(rt * rt * 1.2e-8 * 6.8e-9);
    const double q = t / ((rt + rt) * 6.8e-9);
    return {(1.0 / t) / 6.283185307179586, 1.0 / q};
}

juce::IIRCoefficients HBXDeEsser::designBandSplit(double resistance, double rate) noexcept
{
    const auto model = modelBandSplit(resistance);

    double arg = model.cornerHz * pi / rate;
    if (arg > maxBandSplitCorner * pi)
        arg = maxBandSplitCorner * pi;

    return lowPass(1.0 / std::tan(arg), model.invQ);
}

bool HBXDeEsser::getMeanGainReductionDb(double& result) const noexcept
{
    // Announced before looking for a preparation (see prepareToPlay).
    meterReads.fetch_add(1);
    if (preparations.load() != 0)
    {
        meterReads.fetch_sub(1);
        return false;
    }

    double mean = 0.0;
    const int n = channels.size();
    if (n > 0)
    {
        const double r = 1.0 / n;
        for (auto* ch : channels)
            mean += ch->gainReductionDb.load(std::memory_order_relaxed) * r;
    }
    meterReads.fetch_sub(1);

    result = mean;
    return true;
}

void HBXDeEsser::processSamples(float* samples, int numSamples, int channel) noexcept
{
    // Wrong calls leave the samples alone; Debug builds say so.
    jassert(samples != nullptr && numSamples >= 0);
    if (samples == nullptr || numSamples <= 0)
        return;
    jassert(juce::isPositiveAndBelow(channel, channels.size()));
    if (static_cast<unsigned>(channel) >= static_cast<unsigned>(channels.size()))
        return;
    if (!scratchPool.prepareBlock(numSamples))
        return; // a scratch buffer could not be had: this block passes unchanged

    const ScopedSubnormalSupport subnormals; // see processChannels
    applyBandSplitDesign();
    auto& ch = *channels.getUnchecked(channel);
    const int n = numSamples;
    const float scale = static_cast<float>(inputScale);
    const BlockSettings settings{scale, rangeDb.load(std::memory_order_relaxed),
                                 hfOnly.load(std::memory_order_relaxed),
                                 listenMode.load(std::memory_order_relaxed)};

    auto x = scratchPool.take();
    auto lo = scratchPool.take();
    auto hi = scratchPool.take();
    auto y = scratchPool.take();

    ippsCopy_32f(samples, x.data, n);
    for (int i = 0; i < n; ++i)
        if (!withinInputLimit(x.data[i]))
            x.data[i] = 0.0f;
    ippsMulC_32f_I(scale, x.data, n);
    addNoise(ch.noise, x.data, n);

    ippsCopy_32f(x.data, lo.data, n);
    ch.bandSplit.processBlock(lo.data, n);
    ippsSub_32f(lo.data, x.data, hi.data, n);

    detectAndApplyGain(ch, x.data, hi.data, settings.hfOnly ? hi.data : x.data, y.data, n, settings.rangeDb);

    if (settings.listenMode == 0)
        colour(ch, scratchPool, y.data, n);

    ScratchBuffer r = settings.hfOnly ? scratchPool.take() : y;
    if (settings.hfOnly)
        ippsAdd_32f(y.data, lo.data, r.data, n);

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

void HBXDeEsser::processSamples(float* const* io, int numSamples) noexcept
{
    processChannels(io, channels.size(), numSamples);
}

void HBXDeEsser::processChannels(float* const* io, int numChannelsGiven, int numSamples) noexcept
{
    jassert(io != nullptr && numSamples >= 0 && numChannelsGiven >= 0);
    if (io == nullptr || numSamples <= 0 || workspace == nullptr)
        return;

    // The output is defined with subnormals kept, and hosts commonly flush them. Flushing
    // reaches an output sample where a subnormal input sample meets a noise draw of exactly
    // 0 (one draw in 2^32): in "DS" with the gate open and in the uncoloured modes it then
    // comes out as 0 instead of its subnormal value. Silence costs about twice what
    // programme material does with subnormals kept (bench/DeEsserBench).
    const ScopedSubnormalSupport subnormals;
    applyBandSplitDesign();
    const BlockSettings settings{static_cast<float>(inputScale), rangeDb.load(std::memory_order_relaxed),
                                 hfOnly.load(std::memory_order_relaxed),
                                 listenMode.load(std::memory_order_relaxed)};

    // Channels in pairs; an odd one out on its own.
    const int count = juce::jmin(numChannelsGiven, channels.size());
    for (int c = 0; c < count; c += 2)
    {
        const int lanes = juce::jmin(2, count - c);
        DeEsserChannel* const states[2] = {channels.getUnchecked(c),
                                           lanes > 1 ? channels.getUnchecked(c + 1) : nullptr};
        float* const samples[2] = {io[c], lanes > 1 ? io[c + 1] : nullptr};
        jassert(samples[0] != nullptr && (lanes < 2 || samples[1] != nullptr));
        DeEsserKernel::process(states, samples, lanes, numSamples, settings, instructionSet, *workspace);
    }
}

void HBXDeEsser::reserveBlockSize(int maximumSamplesPerBlock)
{
    if (maximumSamplesPerBlock > 0)
        scratchPool.prepareBlock(maximumSamplesPerBlock);
}
