/*
 * Builds reproducible stereo test audio shaped like speech, with a per-frame label saying whether
 * each frame is voice, sibilant burst or pause. make seeds one juce::Random and draws every random
 * value from it in a fixed order, so the same seed and length always give the same samples. It
 * lays a faint noise floor, then phrases of voiced segments, some with noise bursts before or
 * after. addVoiced and addBurst add into the existing samples, overwrite the labels, and stop at
 * the buffer's end.
 */
#include "bench/VoiceLikeAudio.h"

#include <cmath>

#include <juce_audio_basics/juce_audio_basics.h>

namespace VoiceLikeAudio
{
namespace
{
constexpr double pi = 3.141592653589793;

double uniform(juce::Random& random, double lo, double hi)
{
    return lo + (hi - lo) * random.nextDouble();
}

int msToFrames(double ms)
{
    // Rounds to the nearest frame; at 48 kHz, 15 ms gives 720 frames.
    return (int)std::lround(ms * 0.001 * sampleRate);
}

// Raised-cosine fade in and out, so that segment edges add no clicks (a click is
// broadband and would reach the sibilance detectors).
double fade(int i, int length, int attack, int release)
{
    // attack and release must be positive. When the segment is shorter than both fades together,
    // the attack branch wins for the early frames.
    if (i < attack)
        return 0.5 - 0.5 * std::cos(pi * i / attack);
    // Uses length - i so the gain is 1 at the first release frame and falls towards 0 at the last
    // frame.
    if (i >= length - release)
        return 0.5 - 0.5 * std::cos(pi * (length - i) / release);
    return 1.0;
}

// Harmonics of a fundamental gliding between two pitches, with a falling spectral
// tilt and three formant peaks, kept below 4 kHz as a voiced vowel would be.
void addVoiced(TestAudio& audio, juce::Random& random, int start, int length, double rms, const double* pan)
{
    const double f0Start = uniform(random, 100.0, 250.0);
    const double f0End = uniform(random, 100.0, 250.0);
    const double formants[3][2] = {{uniform(random, 300.0, 800.0), 90.0},
                                   {uniform(random, 900.0, 2300.0), 120.0},
                                   {uniform(random, 2400.0, 3200.0), 180.0}};
    const double formantGains[3] = {1.0, 0.6, 0.3};
    constexpr double highestHarmonic = 4000.0;
    constexpr int maxHarmonics = 40;

    auto weight = [&](int k, double f)
    {
        // The 0.05 floor keeps harmonics between formants audible. Each formant adds a peak of
        // width formants[m][1] Hz. Dividing by k gives the falling tilt: a harmonic on the first
        // formant at k = 2 gets a weight above 0.5.
        double g = 0.05;
        for (int m = 0; m < 3; ++m)
        {
            const double d = (f - formants[m][0]) / formants[m][1];
            g += formantGains[m] / (1.0 + d * d);
        }
        return g / k;
    };

    // Scale for the requested RMS, from the spectrum at the middle pitch.
    const double f0Mid = 0.5 * (f0Start + f0End);
    double power = 0.0;
    for (int k = 1; k <= maxHarmonics && k * f0Mid < highestHarmonic; ++k)
        power += 0.5 * weight(k, k * f0Mid) * weight(k, k * f0Mid);
    const double scale = rms / std::sqrt(power);

    double phases[maxHarmonics] = {};
    const int edge = msToFrames(15.0);
    for (int i = 0; i < length && start + i < audio.numFrames(); ++i)
    {
        // The glide is geometric, so halfway through the pitch is sqrt(f0Start * f0End) rather
        // than f0Mid.
        const double f0 = f0Start * std::pow(f0End / f0Start, (double)i / length);
        double v = 0.0;
        for (int k = 1; k <= maxHarmonics && k * f0 < highestHarmonic; ++k)
        {
            v += weight(k, k * f0) * std::sin(phases[k - 1]);
            // Each harmonic keeps its own running phase, so pitch changes cause no phase jumps.
            // fmod keeps the sin argument small.
            phases[k - 1] = std::fmod(phases[k - 1] + 2.0 * pi * k * f0 / sampleRate, 2.0 * pi);
        }
        v *= scale * fade(i, length, edge, edge);
        const auto at = (size_t)(start + i);
        for (int ch = 0; ch < numChannels; ++ch)
            audio.channels[ch][at] += (float)(v * pan[ch]);
        audio.kinds[at] = Kind::voice;
    }
}

// White noise band-limited to roughly 4-10 kHz, independent per channel.
void addBurst(TestAudio& audio, juce::Random& random, int start, int length, double rms, const double* pan)
{
    // Two cascaded high-passes and two low-passes per channel steepen the band edges. The filters
    // are built anew for each burst, so every burst starts from zero filter state.
    juce::IIRFilter filters[numChannels][4];
    for (auto& chain : filters)
    {
        chain[0].setCoefficients(juce::IIRCoefficients::makeHighPass(sampleRate, 4000.0));
        chain[1].setCoefficients(juce::IIRCoefficients::makeHighPass(sampleRate, 4000.0));
        chain[2].setCoefficients(juce::IIRCoefficients::makeLowPass(sampleRate, 10000.0));
        chain[3].setCoefficients(juce::IIRCoefficients::makeLowPass(sampleRate, 10000.0));
    }

    // Uniform noise in [-1, 1) has an RMS of 1 / sqrt (3); the band keeps about 12/24
    // of white noise's power.
    const double scale = rms * std::sqrt(3.0) * std::sqrt(24.0 / 12.0);
    const int attack = msToFrames(10.0);
    const int release = msToFrames(25.0);
    for (int i = 0; i < length && start + i < audio.numFrames(); ++i)
    {
        const double env = scale * fade(i, length, attack, release);
        const auto at = (size_t)(start + i);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            // Each channel draws its own noise, so the two channels are uncorrelated within a
            // burst.
            float n = (float)(2.0 * random.nextDouble() - 1.0);
            for (auto& f : filters[ch])
                n = f.processSingleSampleRaw(n);
            audio.channels[ch][at] += (float)(n * env * pan[ch]);
        }
        audio.kinds[at] = Kind::burst;
    }
}
} // namespace

TestAudio make(int numFrames, juce::int64 seed)
{
    TestAudio audio;
    juce::Random random(seed);
    for (auto& c : audio.channels)
    {
        c.resize((size_t)numFrames);
        for (auto& s : c)
            s = (float)(1.7e-4 * (2.0 * random.nextDouble() - 1.0));
    }
    // Frames that no segment reaches keep the pause label.
    audio.kinds.assign((size_t)numFrames, Kind::pause);

    int pos = 0;
    while (pos < numFrames)
    {
        pos += msToFrames(uniform(random, 100.0, 340.0));

        const double voiceRms = uniform(random, 0.09, 0.16);
        const double pan[numChannels] = {uniform(random, 0.75, 1.0), uniform(random, 0.75, 1.0)};
        // Each phrase has one to three syllables sharing one level and pan. Each syllable has a 46
        // % chance of a burst 1.3 to 2 times louder before it, and a phrase has a 30 % chance of a
        // trailing burst.
        const int syllables = 1 + random.nextInt(3);
        for (int s = 0; s < syllables; ++s)
        {
            if (random.nextDouble() < 0.46)
            {
                const int length = msToFrames(uniform(random, 80.0, 200.0));
                addBurst(audio, random, pos, length, voiceRms * uniform(random, 1.3, 2.0), pan);
                pos += length;
            }
            const int length = msToFrames(uniform(random, 150.0, 380.0));
            addVoiced(audio, random, pos, length, voiceRms, pan);
            pos += length;
        }
        if (random.nextDouble() < 0.3)
        {
            const int length = msToFrames(uniform(random, 80.0, 200.0));
            addBurst(audio, random, pos, length, voiceRms * uniform(random, 1.3, 2.0), pan);
            pos += length;
        }
    }
    return audio;
}
} // namespace VoiceLikeAudio
