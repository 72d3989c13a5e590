/*
 * Exercises a pool of aligned float scratch buffers that prepareBlock sizes for each block and
 * hands out as counted handles. take pops an index from a free stack. Copies of a handle raise its
 * use count, and the buffer goes back on the stack only once every holder has released it.
 * prepareBlock runs before take in each block, and it reallocates only when a block is longer than
 * the capacity so far.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dsp/ScratchBufferPool.h"

namespace
{
// In a full pool the stack top is back at its last slot and no buffer has a holder.
void expectAllReturned(const ScratchBufferPool& pool)
{
    EXPECT_EQ(pool.top, ScratchBufferPool::numBuffers - 1);
    for (int i = 0; i < pool.stackCapacity; ++i)
        EXPECT_EQ(pool.useCounts[static_cast<std::size_t>(i)], 0) << "buffer " << i;
}

// Snapshots the buffer pointers so a test can tell whether prepareBlock reallocated.
std::vector<float*> bufferAddresses(const ScratchBufferPool& pool)
{
    std::vector<float*> result;
    for (int i = 0; i < pool.bufferCount; ++i)
        result.push_back(pool.buffers[static_cast<std::size_t>(i)].get());
    return result;
}
} // namespace

TEST(ScratchBufferPool, FirstBlockAllocatesAlignedBuffersAndHandsOutFromTheTop)
{
    ScratchBufferPool pool;
    EXPECT_EQ(pool.bufferCount, 0);
    EXPECT_EQ(pool.top, -1);

    ASSERT_TRUE(pool.prepareBlock(512));
    EXPECT_EQ(pool.bufferCount, 26);
    EXPECT_EQ(pool.capacity, 512);

    std::vector<ScratchBuffer> handles;
    // Taking pops from the top of the stack, so indices come out from the highest down.
    for (int expected : {25, 24, 23, 22})
    {
        handles.push_back(pool.take());
        const auto& h = handles.back();
        EXPECT_EQ(h.index, expected);
        EXPECT_EQ(h.length, 512);
        EXPECT_EQ(h.pool, &pool);
        ASSERT_NE(h.data, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(h.data) % 16, 0u);
    }
}

TEST(ScratchBufferPool, GrowsOnlyForALongerBlock)
{
    ScratchBufferPool pool;
    ASSERT_TRUE(pool.prepareBlock(512));
    const auto first = bufferAddresses(pool);

    // A shorter block keeps the buffers and capacity, but handles report the block's length.
    ASSERT_TRUE(pool.prepareBlock(256));
    EXPECT_EQ(pool.capacity, 512);
    EXPECT_EQ(bufferAddresses(pool), first);
    EXPECT_EQ(pool.take().length, 256);

    ASSERT_TRUE(pool.prepareBlock(1024));
    EXPECT_EQ(pool.capacity, 1024);
    const auto grown = bufferAddresses(pool);

    // Every buffer is now writable over the longer length.
    for (float* p : grown)
        for (int i = 0; i < 1024; ++i)
            p[i] = 1.0f;

    ASSERT_TRUE(pool.prepareBlock(1024));
    ASSERT_TRUE(pool.prepareBlock(7));
    EXPECT_EQ(pool.capacity, 1024);
    EXPECT_EQ(bufferAddresses(pool), grown);
}

TEST(ScratchBufferPool, ReleasedBufferIsTakenNextAndCopiesKeepItOut)
{
    ScratchBufferPool pool;
    ASSERT_TRUE(pool.prepareBlock(64));

    auto a = pool.take();
    const int index = a.index;
    float* data = a.data;
    pool.release(a);
    EXPECT_EQ(a.index, -1);
    auto b = pool.take();
    EXPECT_EQ(b.index, index);
    EXPECT_EQ(b.data, data);

    {
        // The copy and b share one slot whose use count is now 2. Releasing b leaves 1, so the
        // buffer stays out of the stack.
        ScratchBuffer copy = b;
        EXPECT_EQ(copy.data, b.data);
        EXPECT_EQ(pool.useCounts[static_cast<std::size_t>(index)], 2);
        b.release();
        auto other = pool.take(); // the copy still holds the buffer
        EXPECT_NE(other.index, index);
        EXPECT_NE(other.data, data);
    }
    expectAllReturned(pool);
    EXPECT_EQ(pool.take().index, index);
}

TEST(ScratchBufferPool, HandlesEndingInReverseOrderRestoreTheStack)
{
    ScratchBufferPool pool;
    ASSERT_TRUE(pool.prepareBlock(32));
    {
        std::vector<ScratchBuffer> held;
        // Each pop_back destroys a handle and releases its buffer. Reversing the take order puts
        // every index back where it started.
        for (int i = 0; i < 24; ++i)
            held.push_back(pool.take());
        while (!held.empty())
            held.pop_back();
    }
    expectAllReturned(pool);
    for (int i = 0; i < ScratchBufferPool::numBuffers; ++i)
        EXPECT_EQ(pool.freeStack[static_cast<std::size_t>(i)], i);
}

TEST(ScratchBufferPool, EmptyHandlesAndAnExhaustedPoolAreHarmless)
{
    ScratchBufferPool pool;
    ASSERT_TRUE(pool.prepareBlock(8));

    ScratchBuffer empty;
    pool.release(empty);
    expectAllReturned(pool);

    std::vector<ScratchBuffer> all;
    for (int i = 0; i < ScratchBufferPool::numBuffers; ++i)
        all.push_back(pool.take());
    // With every buffer taken, take gives an empty handle instead of failing.
    const auto none = pool.take();
    EXPECT_EQ(none.index, -1);
    EXPECT_EQ(none.data, nullptr);
}

TEST(ScratchBufferPool, HandleKeptPastTheNextBlockDoesNotCorruptTheStack)
{
    ScratchBufferPool pool;
    ASSERT_TRUE(pool.prepareBlock(8));
    // This handle outlives a prepareBlock, and releasing it afterwards must still leave exactly a
    // full stack.
    auto stale = pool.take();
    ASSERT_TRUE(pool.prepareBlock(8));
    stale.release();
    expectAllReturned(pool);
}

TEST(ScratchBufferPool, EmptyFirstBlockAllocatesNothingAndLaterBlocksGetRealBuffers)
{
    ScratchBufferPool pool;
    // A zero-length first block reports failure and leaves the pool empty, so take gives no data.
    EXPECT_FALSE(pool.prepareBlock(0));
    EXPECT_EQ(pool.bufferCount, 0);
    EXPECT_EQ(pool.capacity, 0);
    EXPECT_EQ(pool.take().data, nullptr);

    ASSERT_TRUE(pool.prepareBlock(100));
    EXPECT_EQ(pool.capacity, 100);
    auto h = pool.take();
    ASSERT_NE(h.data, nullptr);
    for (int i = 0; i < h.length; ++i)
        h.data[i] = 0.5f;
}
