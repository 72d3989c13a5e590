// A host restoring a saved state while a program loads, and saving while programs load, on the
// threads hosts use for them: a VST 2 host sends effSetChunk, effSetProgram and effGetChunk from any
// of its threads without a lock of its own; a VST 3 host restores on its message thread while its
// audio calls carry program changes. Whatever the timing, the plug-in runs, saves and shows what one
// order of the calls gives, never some values of each.

#include "HostAudio.h"
#include "HostEnvironment.h"
#include "HostedPlugin.h"
#include "SavedSettings.h"
#include "Vst2Effect.h"
#include "plugin/ParameterIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numKnobs = ParameterIndex::count;
constexpr int programIndex = numKnobs + 1; // the VST 3 adapter's program parameter, after its bypass

using Knobs = std::array<float, numKnobs>;

constexpr Knobs program1 = {0.75f, 0.3f, 1.0f, 0.0f, 1.0f};  // "Soft"
constexpr Knobs program2 = {0.5f, 0.45f, 0.0f, 0.0f, 1.0f};  // "Strong"
constexpr Knobs stateKnobs = {0.2f, 0.9f, 1.0f, 0.5f, 0.0f}; // no program's: each differs from Strong's

std::string describe(const Knobs& knobs)
{
    std::string text;

    for (const auto knob : knobs)
        text += " " + std::to_string(knob);

    return text;
}

/** The values the plug-in saves, as a host saves them; -1 for each when none are found. */
Knobs savedKnobs(juce::AudioPluginInstance& plugin)
{
    Knobs knobs;
    knobs.fill(-1.0f);
    const auto saved = savedSettingsValues(plugin);

    if (saved.size() == knobs.size())
        std::copy(saved.begin(), saved.end(), knobs.begin());

    return knobs;
}

/** What a VST 3 host shows. */
Knobs hostView(juce::AudioPluginInstance& plugin)
{
    Knobs knobs{};

    for (int i = 0; i < numKnobs; ++i)
        knobs[(size_t)i] = plugin.getParameters()[i]->getValue();

    return knobs;
}

/** Records the rounds or saves that hold a mix, and the first of them. */
struct MixRecord
{
    void check(const Knobs& knobs, const std::vector<Knobs>& wholes, const std::string& where)
    {
        if (std::find(wholes.begin(), wholes.end(), knobs) == wholes.end() && ++mixed == 1)
            first = where + ":" + describe(knobs);
    }

    int mixed = 0;
    std::string first;
};

using Clock = std::chrono::steady_clock;

/** Waits until the time comes, giving up the processor until shortly before, then keeping it. */
void spinUntil(Clock::time_point time)
{
    while (Clock::now() < time - std::chrono::microseconds(50))
        std::this_thread::yield();

    while (Clock::now() < time)
    {
    }
}

/** When a program's call starts against a restore's, moved round by round towards where the two
    meet: later after a round the restore won, earlier after one the program won; by less after each
    turn, by more after a few rounds the same way. There the program's writes overlap the
    restore's, which come after it has read the state. */
class RaceOffset
{
public:
    /** When each call starts. */
    struct Starts
    {
        Clock::time_point restore, program;
    };

    /** The starts, from a time far enough ahead for both threads to be waiting for it. */
    Starts nextStarts() const
    {
        const auto setOut = Clock::now() + std::chrono::microseconds(300);
        return offset < Clock::duration() ? Starts{setOut - offset, setOut} : Starts{setOut, setOut + offset};
    }

    /** Follows a round's outcome: the values of the restore, of the program, or neither. */
    void follow(bool restoreWon, bool programWon)
    {
        if (restoreWon == programWon)
            return;

        const auto direction = restoreWon ? 1 : -1;

        if (direction != lastDirection)
        {
            step = std::max(step / 2, minStep);
            sameWay = 0;
        }
        else if (++sameWay == 3)
        {
            step = std::min(step * 2, maxStep);
            sameWay = 0;
        }

        lastDirection = direction;
        offset = std::clamp(offset + direction * step, -maxOffset, maxOffset);
    }

private:
    static constexpr Clock::duration minStep = std::chrono::nanoseconds(500);
    static constexpr Clock::duration maxStep = std::chrono::microseconds(16);
    static constexpr Clock::duration maxOffset = std::chrono::microseconds(500);
    Clock::duration offset{}, step = minStep;
    int lastDirection = 1, sameWay = 0;
};

/** Lets two threads meet before each of them goes on. The first waits without giving up its
    processor: one that yields may be woken long after the other has gone on. */
class Rendezvous
{
public:
    void arriveAndWait()
    {
        const auto round = rounds.load();

        if (arrived.fetch_add(1) == 1)
        {
            arrived = 0;
            ++rounds;
            return;
        }

        while (rounds.load() == round)
        {
        }
    }

private:
    std::atomic<int> arrived{0}, rounds{0};
};

//==============================================================================
// VST 2: one host thread restores a chunk while another selects Strong.

struct Vst2Host
{
    Vst2Host() : plugin(HostedPlugin::instantiate(PluginFormatKind::vst2, sampleRate, blockSize))
    {
        if (plugin != nullptr)
            effect = std::make_unique<Vst2Effect>(*plugin);
    }

    bool isValid() const { return effect != nullptr && effect->get() != nullptr; }

    void selectProgram(int program) const { effect->dispatch(Vst2::effSetProgram, 0, program); }
    int currentProgram() const { return (int)effect->dispatch(Vst2::effGetProgram); }

    std::vector<char> getChunk() const
    {
        void* chunk = nullptr;
        const auto size = effect->dispatch(Vst2::effGetChunk, 0, 0, &chunk);
        return chunk != nullptr
                   ? std::vector<char>(static_cast<char*>(chunk), static_cast<char*>(chunk) + size)
                   : std::vector<char>();
    }

    void setChunk(const std::vector<char>& chunk) const
    {
        effect->dispatch(Vst2::effSetChunk, 0, (juce::pointer_sized_int)chunk.size(),
                         const_cast<char*>(chunk.data()));
    }

    Knobs knobs() const
    {
        auto* fx = const_cast<Vst2::AEffect*>(effect->get());
        Knobs values{};

        for (int i = 0; i < numKnobs; ++i)
            values[(size_t)i] = fx->getParameter(fx, i);

        return values;
    }

    /** The chunk the plug-in saves with stateKnobs. */
    std::vector<char> stateChunk() const
    {
        auto* fx = const_cast<Vst2::AEffect*>(effect->get());

        for (int i = 0; i < numKnobs; ++i)
            fx->setParameter(fx, i, stateKnobs[(size_t)i]);

        return getChunk();
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<Vst2Effect> effect;
};

TEST(Vst2StateAgainstProgram, ARestoreAndAProgramFromTwoThreadsLeaveOneWhole)
{
    Vst2Host host;
    ASSERT_TRUE(host.isValid());

    const auto chunk = host.stateChunk();
    ASSERT_FALSE(chunk.empty());
    const auto restored = host.knobs();
    ASSERT_NE(restored, program2);

    constexpr int numRounds = 2000;
    Rendezvous rendezvous;
    RaceOffset race;
    RaceOffset::Starts starts;
    MixRecord record;
    int roundsWithoutStrong = 0;

    std::thread restorer(
        [&]
        {
            for (int round = 0; round < numRounds; ++round)
            {
                rendezvous.arriveAndWait();
                spinUntil(starts.restore);
                host.setChunk(chunk);
                rendezvous.arriveAndWait();
                rendezvous.arriveAndWait();
            }
        });

    for (int round = 0; round < numRounds; ++round)
    {
        host.selectProgram(1); // away from both outcomes, before the round opens
        starts = race.nextStarts();
        rendezvous.arriveAndWait();
        spinUntil(starts.program);
        host.selectProgram(2);
        rendezvous.arriveAndWait();

        // Strong then the restore, or the restore then Strong; Strong is the program either way.
        const auto knobs = host.knobs();
        record.check(knobs, {program2, restored}, "round " + std::to_string(round));
        race.follow(knobs == restored, knobs == program2);

        if (host.currentProgram() != 2)
            ++roundsWithoutStrong;

        rendezvous.arriveAndWait();
    }

    restorer.join();

    EXPECT_EQ(record.mixed, 0) << "of " << numRounds << " rounds end mixed, the first " << record.first;
    EXPECT_EQ(roundsWithoutStrong, 0);
}

TEST(Vst2StateAgainstProgram, SavesDuringProgramLoadsHoldOneWhole)
{
    Vst2Host host;
    ASSERT_TRUE(host.isValid());
    host.selectProgram(1);

    // Two host threads load programs, pausing between loads as hosts do; the host's message thread saves.
    std::atomic<bool> saving{true};
    std::vector<std::thread> threads;

    for (const auto first : {1, 2})
        threads.emplace_back(
            [&, first]
            {
                for (int i = 0; saving; ++i)
                {
                    host.selectProgram(i % 2 == 0 ? first : 3 - first);
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
            });

    constexpr int numSaves = 50000;
    MixRecord record;

    for (int save = 0; save < numSaves; ++save)
        record.check(savedKnobs(*host.plugin), {program1, program2}, "save " + std::to_string(save));

    saving = false;

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(record.mixed, 0) << "of " << numSaves << " saves hold a mix, the first " << record.first;
}

//==============================================================================
// VST 3: the host restores on its message thread while an audio call carries a program.

std::unique_ptr<juce::AudioPluginInstance> makeVst3Plugin()
{
    auto plugin = HostedPlugin::instantiate(PluginFormatKind::vst3, sampleRate, blockSize);

    if (plugin != nullptr && !hostaudio::prepare(*plugin, 2, sampleRate, blockSize))
        ADD_FAILURE() << "stereo refused";

    return plugin;
}

void processBlock(juce::AudioPluginInstance& plugin, int numSamples = blockSize)
{
    auto block = hostaudio::makeNoise(2, numSamples, 0.1f);
    hostaudio::process(plugin, block, numSamples);
}

/** The program parameter's value for a program, set on a thread other than the host's message
    thread: the host's next audio call carries it. */
void setProgramElsewhere(juce::AudioPluginInstance& plugin, int program)
{
    std::thread([&] { plugin.getParameters()[programIndex]->setValue((float)program / 2.0f); }).join();
}

TEST(Vst3StateAgainstProgram, ARestoreAndAProgramInAnAudioCallLeaveOneWhole)
{
    auto plugin = makeVst3Plugin();
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->getParameters().size(), numKnobs + 2);
    processBlock(*plugin);

    for (int i = 0; i < numKnobs; ++i)
        plugin->getParameters()[i]->setValue(stateKnobs[(size_t)i]);

    processBlock(*plugin);
    HostEnvironment::runMessageLoop(50);
    const auto restored = savedKnobs(*plugin);
    ASSERT_NE(restored, program2);
    juce::MemoryBlock state;
    plugin->getStateInformation(state);

    constexpr int numRounds = 400;
    RaceOffset race;
    MixRecord inThePlugin, inTheHost;
    int hostApart = 0;
    std::string firstApart;

    for (int round = 0; round < numRounds; ++round)
    {
        const auto where = "round " + std::to_string(round);

        // Soft first, loaded by an audio call as the round's program will be.
        setProgramElsewhere(*plugin, 1);
        std::thread([&] { processBlock(*plugin); }).join();

        // Strong, set on the host's audio thread just before the call that carries it.
        Rendezvous rendezvous;
        RaceOffset::Starts starts;
        std::thread audio(
            [&]
            {
                auto block = hostaudio::makeNoise(2, blockSize, 0.1f);
                rendezvous.arriveAndWait(); // running
                rendezvous.arriveAndWait(); // the starts are set
                spinUntil(starts.program);
                plugin->getParameters()[programIndex]->setValue(1.0f);
                hostaudio::process(*plugin, block, blockSize);
            });

        rendezvous.arriveAndWait();
        starts = race.nextStarts();
        rendezvous.arriveAndWait();
        spinUntil(starts.restore);
        plugin->setStateInformation(state.getData(), (int)state.getSize());
        audio.join();

        // The host reads back a program an audio call loaded once the plug-in asks it to, from the
        // plug-in's message loop: let the host's loop run until it has (a bounded wait).
        for (int pass = 0; pass < 100; ++pass)
        {
            HostEnvironment::runMessageLoop(10);

            if (hostView(*plugin) == savedKnobs(*plugin))
                break;
        }

        // Strong then the restore, or the restore then Strong. JUCE's host, restoring, resets its
        // parameters from the edit controller, its program parameter too: when that comes between
        // Strong's setting and the call, the call carries the program the controller showed, Soft.
        const std::vector<Knobs> wholes = {program2, restored, program1};
        const auto saved = savedKnobs(*plugin);
        const auto shown = hostView(*plugin);
        inThePlugin.check(saved, wholes, where);
        inTheHost.check(shown, wholes, where);
        race.follow(saved == restored, saved == program2);

        if (shown != saved && ++hostApart == 1)
            firstApart = where + ": shows" + describe(shown) + ", saves" + describe(saved);
    }

    plugin->releaseResources();

    EXPECT_EQ(inThePlugin.mixed, 0) << "of " << numRounds << " rounds the plug-in saves a mix, the first "
                                    << inThePlugin.first;
    EXPECT_EQ(inTheHost.mixed, 0) << "of " << numRounds << " rounds the host shows a mix, the first "
                                  << inTheHost.first;
    EXPECT_EQ(hostApart, 0) << "of " << numRounds << " rounds the host shows other values than the plug-in "
                            << "saves, the first " << firstApart;
}

TEST(Vst3StateAgainstProgram, SavesDuringProgramsInAudioCallsHoldOneWhole)
{
    auto plugin = makeVst3Plugin();
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->getParameters().size(), numKnobs + 2);
    setProgramElsewhere(*plugin, 1);
    processBlock(*plugin);

    // The host's audio thread, each of its calls carrying the other program; short blocks, so that
    // programs load often.
    std::atomic<bool> saving{true};
    std::thread audio(
        [&]
        {
            for (int i = 0; saving; ++i)
            {
                plugin->getParameters()[programIndex]->setValue(i % 2 == 0 ? 1.0f : 0.5f);
                processBlock(*plugin, 32);
            }
        });

    constexpr int numSaves = 20000;
    MixRecord record;

    for (int save = 0; save < numSaves; ++save)
        record.check(savedKnobs(*plugin), {program1, program2}, "save " + std::to_string(save));

    saving = false;
    audio.join();
    plugin->releaseResources();

    EXPECT_EQ(record.mixed, 0) << "of " << numSaves << " saves hold a mix, the first " << record.first;
}
} // namespace
