// Counts every heap allocation made while the engine processes. The C allocator
// is wrapped at link time (see CMakeLists.txt) and operator new is replaced, so
// both the pool's posix_memalign and any C++ allocation are seen. The wrapper can
// also be told to make posix_memalign fail. log10 and the first initialisation of a
// function's static are wrapped too, and counted on a thread that asks for it.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "tests/dsp/DeEsserTestHelpers.h"

extern "C"
{
    void* __real_malloc(size_t);
    void* __real_calloc(size_t, size_t);
    void* __real_realloc(void*, size_t);
    int __real_posix_memalign(void**, size_t, size_t);
    void* __real_aligned_alloc(size_t, size_t);
    double __real_log10(double);
    int __real___cxa_guard_acquire(void*);
}

namespace
{
std::atomic<long> allocationCount{0};
std::atomic<int> memalignFailuresToInject{0};

thread_local bool countLazyWork = false;
std::atomic<long> log10Calls{0};
std::atomic<long> staticsInitialised{0};

void count() noexcept
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
}

void* allocateOrThrow(std::size_t size)
{
    count();
    if (void* p = __real_malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

extern "C"
{
    void* __wrap_malloc(size_t size)
    {
        count();
        return __real_malloc(size);
    }

    void* __wrap_calloc(size_t n, size_t size)
    {
        count();
        return __real_calloc(n, size);
    }

    void* __wrap_realloc(void* p, size_t size)
    {
        count();
        return __real_realloc(p, size);
    }

    void* __wrap_aligned_alloc(size_t alignment, size_t size)
    {
        count();
        return __real_aligned_alloc(alignment, size);
    }

    double __wrap_log10(double x)
    {
        if (countLazyWork)
            ++log10Calls;
        return __real_log10(x);
    }

    // Called only while a function's static is not yet initialised.
    int __wrap___cxa_guard_acquire(void* guard)
    {
        if (countLazyWork)
            ++staticsInitialised;
        return __real___cxa_guard_acquire(guard);
    }

    int __wrap_posix_memalign(void** p, size_t alignment, size_t size)
    {
        count();
        int pending = memalignFailuresToInject.load();
        while (pending > 0)
            if (memalignFailuresToInject.compare_exchange_weak(pending, pending - 1))
                return ENOMEM;
        return __real_posix_memalign(p, alignment, size);
    }
}

void* operator new(std::size_t size)
{
    return allocateOrThrow(size);
}
void* operator new[](std::size_t size)
{
    return allocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    count();
    return __real_malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    count();
    return __real_malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

using namespace dqm359test;

namespace
{
// Allocations made by processing every channel of one block.
long allocationsForBlock(HBXDeEsser& d, std::vector<std::vector<float>>& channels, int numSamples)
{
    const long before = allocationCount.load();
    for (size_t ch = 0; ch < channels.size(); ++ch)
        d.processSamples(channels[ch].data(), numSamples, (int)ch);
    return allocationCount.load() - before;
}
} // namespace

TEST(RealtimeSafety, NoAllocationAfterTheFirstOrALongerBlock)
{
    auto d = makeDeEsser(rate, 2);
    std::vector<std::vector<float>> block(2, mix(sine(300.0, 0.3, 2048), sine(8000.0, 0.5, 2048)));

    EXPECT_GT(allocationsForBlock(*d, block, 512), 0) << "the counter must see the pool's first allocation";

    for (int mode : {0, 1, 2, 3})
        for (bool hf : {false, true})
        {
            d->listenMode = mode;
            d->hfOnly = hf;
            d->rangeDb = mode == 3 ? 150.0 : 7.0;
            for (int n : {512, 1, 300, 512})
                EXPECT_EQ(allocationsForBlock(*d, block, n), 0)
                    << "mode " << mode << ", hf " << hf << ", " << n;
        }

    EXPECT_GT(allocationsForBlock(*d, block, 2048), 0);
    for (int n : {2048, 64, 1024})
        EXPECT_EQ(allocationsForBlock(*d, block, n), 0) << n;

    // The one-pass routine that the plug-in runs never allocates, from its first block on,
    // whatever the block size, mode or setting.
    auto fresh = makeDeEsser(rate, 2);
    for (int mode : {0, 1, 2, 3})
        for (bool hf : {false, true})
            for (int n : {2048, 1, 64, 65, 512})
            {
                fresh->listenMode = mode;
                fresh->hfOnly = hf;
                float* const channels[] = {block[0].data(), block[1].data()};
                const long beforeBlock = allocationCount.load();
                fresh->processSamples(channels, n);
                EXPECT_EQ(allocationCount.load() - beforeBlock, 0)
                    << "one pass, mode " << mode << ", hf " << hf << ", " << n;
            }

    // Parameter changes arriving inside the audio callback allocate nothing either.
    const long before = allocationCount.load();
    d->setFreqRes(5000.0, false);
    d->rangeDb = 12.0;
    double mean = 0.0;
    d->getMeanGainReductionDb(mean);
    EXPECT_EQ(allocationCount.load() - before, 0);
}

TEST(RealtimeSafety, BuffersReservedAtPreparationLeaveTheFirstBlockAllocationFree)
{
    auto d = makeDeEsser(rate, 2);
    auto twin = makeDeEsser(rate, 2); // never told the block size
    d->reserveBlockSize(512);
    const std::vector<std::vector<float>> block(2, mix(sine(300.0, 0.3, 2048), sine(8000.0, 0.5, 2048)));

    auto a = block, b = block;
    EXPECT_EQ(allocationsForBlock(*d, a, 512), 0);
    EXPECT_EQ(allocationsForBlock(*d, a, 100), 0);
    // Longer than announced: processed all the same.
    allocationsForBlock(*d, a, 2048);

    for (int n : {512, 100, 2048})
        allocationsForBlock(*twin, b, n);
    EXPECT_EQ(a, b);
}

TEST(RealtimeSafety, FailedScratchAllocationLeavesSamplesUnchangedUntilItSucceeds)
{
    auto d = makeDeEsser(rate, 1);
    const auto in = mix(sine(300.0, 0.3, 512), sine(8000.0, 0.5, 512));

    memalignFailuresToInject = 1;
    auto out = in;
    d->processSamples(out.data(), 512, 0);
    EXPECT_EQ(memalignFailuresToInject.load(), 0);
    EXPECT_EQ(out, in);
    const auto seedAfterFailure = d->channels[0]->noise.getSeed();

    // The missing buffer is requested again; this block is processed as usual.
    auto twin = makeDeEsser(rate, 1, defaultResistance, seedAfterFailure);
    auto a = in, b = in;
    d->processSamples(a.data(), 512, 0);
    twin->processSamples(b.data(), 512, 0);
    EXPECT_NE(a, in);
    EXPECT_EQ(a, b);

    // A failure while growing for a longer block: unchanged again, then recovered.
    const auto longer = mix(sine(300.0, 0.3, 1024), sine(8000.0, 0.5, 1024));
    memalignFailuresToInject = 3;
    auto c = longer;
    d->processSamples(c.data(), 1024, 0);
    EXPECT_EQ(c, longer);
    d->processSamples(c.data(), 1024, 0);
    EXPECT_NE(c, longer);
}

namespace
{
// Makes and prepares an engine, runs its first block of silence counting what it computes
// lazily, reports the counts and exits.
[[noreturn]] void runFirstBlockAndReport()
{
    auto d = makeDeEsser(rate, 2);
    std::vector<float> left(blockSize, 0.0f), right(blockSize, 0.0f);
    float* const channels[] = {left.data(), right.data()};
    countLazyWork = true;
    d->processSamples(channels, blockSize);
    countLazyWork = false;
    std::fprintf(stderr, "log10 calls: %ld, statics initialised: %ld\n", log10Calls.load(),
                 staticsInitialised.load());
    std::_Exit(0);
}
} // namespace

// The gate levels and whatever else the one-pass routine needs are found before any block
// runs: the first block of a process, silent so that the gate stays shut and the gain
// computer takes no logarithm, calls no log10 and initialises no static. In a process of
// its own, where no engine has run a block before.
TEST(RealtimeSafetyDeathTest, FirstBlockOfAProcessComputesNothingLazily)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runFirstBlockAndReport(), testing::ExitedWithCode(0),
                "log10 calls: 0, statics initialised: 0");
}
