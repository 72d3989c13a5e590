#pragma once

#include <cstdint>
#include <vector>

#include <juce_core/juce_core.h>

/** Seeded voice-like stereo test audio at 48 kHz for the benchmarks. */
namespace VoiceLikeAudio
{
constexpr double sampleRate = 48000.0;
constexpr int numChannels = 2;

/** What the generator put at a frame. */
enum class Kind : std::uint8_t
{
    pause,
    voice,
    burst
};

/** Generated stereo audio and what each frame holds. */
struct TestAudio
{
    /** Samples per channel. */
    std::vector<float> channels[numChannels];
    /** Per frame: pause, voiced or sibilant. */
    std::vector<Kind> kinds;

    /** Frames per channel. */
    int numFrames() const noexcept { return (int)kinds.size(); }
};

/** Words of one to three voiced syllables, some with a sibilant before or after them
    (louder than the voice around it), and pauses between words, over a noise floor at
    about -80 dBFS. With the engine at its defaults the gate is open on about 80 % of
    the samples and the gain reduced on about 20 %. */
TestAudio make(int numFrames, juce::int64 seed);
} // namespace VoiceLikeAudio
