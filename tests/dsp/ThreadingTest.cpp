// Runs the engine's operations on the threads they live on in the plug-in, so that
// ThreadSanitizer sees every pairing: preparation and the audio callback (kept
// apart by a callback lock, as the processor does), parameter changes from any
// thread (the audio thread's own among them, as a VST 3 host delivers them), and
// the meter on the message thread.
//
// Two library calls are wrapped at link time (see CMakeLists.txt). sched_yield is where
// a juce::SpinLock ends up once spinning has not won it: the thread playing the audio
// thread counts its calls, so any wait for a lock shows. tan is the maths-library call
// every band-split design makes: a thread can be parked at its next one, which holds an
// engine call still in the middle while the audio thread runs.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/dsp/DeEsserTestHelpers.h"

extern "C"
{
    int __real_sched_yield();
    double __real_tan(double);
}

namespace
{
thread_local bool onAudioThread = false;
thread_local bool parkAtNextTan = false;
std::atomic<long> audioThreadYields{0};

// One engine call on its own thread, parked at its first tan (if it makes one) until
// released; released and joined on destruction.
class CallInProgress
{
public:
    explicit CallInProgress(std::function<void()> call)
    {
        current = this;
        thread = std::thread(
            [this, call]
            {
                parkAtNextTan = true;
                call();
                parkAtNextTan = false;
                const std::lock_guard<std::mutex> lock(mutex);
                finished = true;
                changed.notify_all();
            });
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return parked || finished; });
    }

    ~CallInProgress()
    {
        release();
        thread.join();
        current = nullptr;
    }

    /** Lets the parked call go on. */
    void release()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }

    /** Called from tan on the parked thread. */
    void park()
    {
        std::unique_lock<std::mutex> lock(mutex);
        parked = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
    }

    static inline std::atomic<CallInProgress*> current{nullptr};

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool parked = false, finished = false, released = false;
    std::thread thread;
};

// Marks the calling thread as the audio thread for a scope.
struct AudioThreadScope
{
    AudioThreadScope() { onAudioThread = true; }
    ~AudioThreadScope() { onAudioThread = false; }
};
} // namespace

extern "C"
{
    int __wrap_sched_yield()
    {
        if (onAudioThread)
        {
            ++audioThreadYields;
            // The lock's holder may be parked: let it finish, or the audio thread waits for good.
            if (auto* call = CallInProgress::current.load())
                call->release();
        }
        return __real_sched_yield();
    }

    double __wrap_tan(double x)
    {
        if (parkAtNextTan)
        {
            parkAtNextTan = false;
            if (auto* call = CallInProgress::current.load())
                call->park();
        }
        return __real_tan(x);
    }
}

using namespace dqm359test;

namespace
{
void expectSameCoefficients(const juce::IIRCoefficients& a, const juce::IIRCoefficients& b, const char* what)
{
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(a.coefficients[i], b.coefficients[i]) << what << ", coefficient " << i;
}

// Lets a fixed number of threads meet, and sets them off again at nearly the same instant:
// they spin while they wait.
class Barrier
{
public:
    explicit Barrier(int count) : count(count) {}

    void arriveAndWait()
    {
        const long round = rounds.load();
        if (arrived.fetch_add(1) + 1 == count)
        {
            arrived = 0;
            ++rounds;
            return;
        }
        for (long spins = 1; rounds.load() == round; ++spins)
            if (spins % 4096 == 0)
                std::this_thread::yield();
    }

private:
    const int count;
    std::atomic<int> arrived{0};
    std::atomic<long> rounds{0};
};
} // namespace

// Another thread's engine call stopped halfway (at its design's maths call, if it makes
// one): the meter still reads, and the audio thread's own parameter change and blocks of
// both routines go through without waiting for it and run the audio thread's design.
TEST(DeEsserThreading, AudioThreadAndMeterNeverWaitForACallInProgress)
{
    const struct
    {
        const char* name;
        std::function<void(HBXDeEsser&)> call;
    } cases[] = {
        {"new resistance", [](HBXDeEsser& d) { d.setFreqRes(19300.0, false); }},
        {"forced design", [](HBXDeEsser& d) { d.setFreqRes(defaultResistance, true); }},
        {"design read", [](HBXDeEsser& d) { d.getBandSplitDesign(); }},
    };

    const auto signal = mix(sine(300.0, 0.3, blockSize), sine(8000.0, 0.6, blockSize));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto d = makeDeEsser(rate, 2);
        audioThreadYields = 0;
        {
            const CallInProgress other([&] { c.call(*d); });

            double mean = -1.0;
            EXPECT_TRUE(d->getMeanGainReductionDb(mean)) << "the meter declined";

            const AudioThreadScope audio;
            auto left = signal, right = signal;
            d->setFreqRes(5000.0, false);
            float* const channels[] = {left.data(), right.data()};
            d->processSamples(channels, blockSize);
            d->processSamples(left.data(), blockSize, 0);
            d->processSamples(right.data(), blockSize, 1);
        }
        EXPECT_EQ(audioThreadYields.load(), 0) << "the audio thread waited for a lock";
        for (auto* ch : d->channels)
            expectSameCoefficients(ch->bandSplit.getCoefficients(), HBXDeEsser::designBandSplit(5000.0, rate),
                                   "the audio thread's blocks");
    }
}

// A resistance stored on another thread is what the next block runs, in both routines,
// also when it goes back to the one the blocks run before a block sees the change.
TEST(DeEsserThreading, DesignStoredOnAnotherThreadIsWhatTheNextBlockRuns)
{
    const auto signal = mix(sine(300.0, 0.3, 4 * blockSize), sine(8000.0, 0.6, 4 * blockSize));
    const auto onAnotherThread = [](std::function<void()> call) { std::thread(std::move(call)).join(); };

    for (bool onePass : {true, false})
    {
        SCOPED_TRACE(onePass ? "one pass" : "per channel");
        const auto run = [&](HBXDeEsser& d, std::vector<float>& l, std::vector<float>& r, size_t start)
        {
            if (onePass)
            {
                float* const channels[] = {l.data() + start, r.data() + start};
                d.processSamples(channels, blockSize);
            }
            else
            {
                d.processSamples(l.data() + start, blockSize, 0);
                d.processSamples(r.data() + start, blockSize, 1);
            }
        };

        auto d = makeDeEsser(rate, 2, defaultResistance);
        auto twin = makeDeEsser(rate, 2, defaultResistance);
        auto l = signal, r = signal, lt = signal, rt = signal;

        run(*d, l, r, 0);
        run(*twin, lt, rt, 0);

        onAnotherThread([&] { d->setFreqRes(19300.0, false); });
        twin->setFreqRes(19300.0, false);
        run(*d, l, r, blockSize);
        run(*twin, lt, rt, blockSize);

        // There and back before a block: the block runs what was stored last.
        onAnotherThread([&] { d->setFreqRes(600.0, false); });
        onAnotherThread([&] { d->setFreqRes(19300.0, false); });
        run(*d, l, r, 2 * blockSize);
        run(*twin, lt, rt, 2 * blockSize);

        onAnotherThread([&] { d->setFreqRes(600.0, false); });
        twin->setFreqRes(600.0, false);
        run(*d, l, r, 3 * blockSize);
        run(*twin, lt, rt, 3 * blockSize);

        EXPECT_EQ(d->freqRes, 600.0);
        EXPECT_EQ(l, lt);
        EXPECT_EQ(r, rt);
        for (auto* ch : d->channels)
            expectSameCoefficients(ch->bandSplit.getCoefficients(), HBXDeEsser::designBandSplit(600.0, rate),
                                   "after the last block");
    }
}

// Several threads storing resistances at once, the audio thread among them (a VST 3 host
// changes parameters inside its callback), some storing the value it stores: once its call
// returns, the engine holds that value or one stored later, and its next block runs one of
// them; once all have returned, the next block runs the last one stored.
TEST(DeEsserThreading, SimultaneousResistancesTheLastStoredIsWhatTheNextBlockRuns)
{
    constexpr int numRounds = 3000;
    constexpr int numWriters = 3;
    const double values[] = {1680.0, 19300.0, 600.0, 10.0};

    auto d = makeDeEsser(rate, 2);
    std::vector<float> left(64, 0.1f), right(64, 0.1f);
    float* const channels[] = {left.data(), right.data()};
    Barrier start(numWriters + 1), end(numWriters + 1);
    audioThreadYields = 0;
    bool failed = false;

    // Writer 0 stores another value; the others store the audio thread's.
    const auto mine = [&](int round) { return values[round % 4]; };
    const auto other = [&](int round) { return values[(round + 2) % 4]; };
    const auto runsDesignOf = [&](double resistance)
    {
        const auto design = HBXDeEsser::designBandSplit(resistance, rate);
        for (auto* ch : d->channels)
            for (int i = 0; i < 5; ++i)
                if (ch->bandSplit.getCoefficients().coefficients[i] != design.coefficients[i])
                    return false;
        return true;
    };

    std::vector<std::thread> writers;
    for (int w = 0; w < numWriters; ++w)
        writers.emplace_back(
            [&, w]
            {
                for (int round = 0; round < numRounds; ++round)
                {
                    start.arriveAndWait();
                    d->setFreqRes(w == 0 ? other(round) : mine(round), round % 5 == w);
                    end.arriveAndWait();
                }
            });

    for (int round = 0; round < numRounds; ++round)
    {
        start.arriveAndWait();
        double held;
        {
            const AudioThreadScope audio;
            d->setFreqRes(mine(round), false);
            held = d->freqRes;
            d->processSamples(channels, 64);
        }
        const bool ranOne = runsDesignOf(mine(round)) || runsDesignOf(other(round));
        end.arriveAndWait();

        // Nobody stores between rounds: the engine holds the last store.
        const double last = d->freqRes;
        {
            const AudioThreadScope audio;
            d->processSamples(channels, 64);
        }
        const bool ranLast = runsDesignOf(last);
        if (!failed && (!(held == mine(round) || held == other(round)) || !ranOne || !ranLast))
        {
            failed = true;
            ADD_FAILURE() << "round " << round << ": held " << held << ", then " << last
                          << (ranOne ? "" : "; a block ran an older design")
                          << (ranLast ? "" : "; the next block did not run the last store");
        }
    }
    for (auto& t : writers)
        t.join();
    EXPECT_EQ(audioThreadYields.load(), 0) << "the audio thread waited for a lock";
}

TEST(DeEsserThreading, PreparationParametersAudioAndMeterRunSideBySide)
{
    HBXDeEsser d;
    std::mutex callbackLock;
    {
        const std::lock_guard<std::mutex> lock(callbackLock);
        d.prepareToPlay(rate, 2);
        d.setFreqRes(defaultResistance, false);
    }

    std::atomic<bool> preparing{true};
    std::atomic<long> meterReads{0};
    audioThreadYields = 0;
    std::atomic<int> badMeterValues{0};
    std::atomic<long> blocks{0};

    std::thread preparer(
        [&]
        {
            for (int i = 0; i < 100; ++i)
            {
                {
                    const std::lock_guard<std::mutex> lock(callbackLock);
                    d.prepareToPlay(i % 2 == 0 ? 48000.0 : 44100.0, 1 + i % 2);
                }
                // Let the others run on the new states before the next preparation.
                const long blocksBefore = blocks, readsBefore = meterReads;
                while (blocks == blocksBefore || meterReads == readsBefore)
                    std::this_thread::yield();
            }
            preparing = false;
        });

    std::thread audio(
        [&]
        {
            const auto signal = mix(sine(300.0, 0.3, 256), sine(8000.0, 0.6, 256));
            std::vector<float> left, right;
            while (preparing)
            {
                const std::lock_guard<std::mutex> lock(callbackLock);
                const AudioThreadScope inCallback;
                // A VST 3 host's parameter change, applied inside its callback.
                d.setFreqRes(blocks % 3 == 0 ? 600.0 : 1680.0, blocks % 5 == 0);
                left = right = signal;
                // Both block routines, in turn.
                if (blocks % 2 == 0)
                {
                    float* const channels[] = {left.data(), right.data()};
                    d.processSamples(channels, (int)signal.size());
                }
                else
                {
                    for (int ch = 0; ch < d.channels.size(); ++ch)
                        d.processSamples(ch == 0 ? left.data() : right.data(), (int)signal.size(), ch);
                }
                ++blocks;
            }
        });

    std::thread parameters(
        [&]
        {
            for (int i = 0; preparing; ++i)
            {
                d.setFreqRes(i % 2 == 0 ? 1680.0 : 19300.0, false);
                d.rangeDb = (double)(i % 21);
                d.hfOnly = i % 3 == 0;
                d.listenMode = i % 3;
            }
        });

    std::thread meter(
        [&]
        {
            while (preparing)
            {
                double mean = -1.0;
                if (d.getMeanGainReductionDb(mean))
                {
                    ++meterReads;
                    if (!std::isfinite(mean) || mean < 0.0)
                        ++badMeterValues;
                }
                if (!std::isfinite(d.getBandSplitDesign().coefficients[0]))
                    ++badMeterValues;
            }
        });

    preparer.join();
    audio.join();
    parameters.join();
    meter.join();

    EXPECT_GT(blocks.load(), 0);
    EXPECT_GT(meterReads.load(), 0);
    EXPECT_EQ(badMeterValues.load(), 0);
    EXPECT_EQ(d.channels.size(), 2);
    EXPECT_EQ(audioThreadYields.load(), 0) << "the audio thread waited for a lock";
}
