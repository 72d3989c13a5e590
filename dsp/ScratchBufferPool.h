#pragma once

#include <cstdlib>
#include <memory>

#include "dsp/ScratchBuffer.h"

/** A fixed set of 16-byte-aligned float buffers for the block routine's temporaries.

    Allocated on the first block, regrown only when a block longer than every
    earlier one arrives, and never shrunk: later blocks allocate nothing. Buffers are
    handed out from a stack of free indices (last in, first out) with a use count per
    buffer. Audio thread only; no lock.
*/
class ScratchBufferPool
{
public:
    /** Number of buffers the pool holds once allocated. */
    static constexpr int numBuffers = 26;

    /** Alignment of every buffer, in bytes. */
    static constexpr std::size_t alignment = 16;

    /** Frees a buffer obtained from posix_memalign. */
    struct FreeDeleter
    {
        void operator()(float* p) const noexcept { std::free(p); }
    };

    /** One aligned buffer. */
    using AlignedBuffer = std::unique_ptr<float, FreeDeleter>;

    /** An empty pool: nothing allocated. */
    ScratchBufferPool() noexcept = default;

    /** Frees the index arrays, then the buffers. */
    ~ScratchBufferPool();

    ScratchBufferPool(const ScratchBufferPool&) = delete;
    ScratchBufferPool& operator=(const ScratchBufferPool&) = delete;

    /** Makes every buffer hold at least numSamples floats (allocating only on the first
        non-empty block, on a longer block, or to retry an allocation that failed), puts
        every index back on the free stack and sets the length of the handles to come.
        Returns true when all buffers exist and hold numSamples floats; a block of 0
        samples allocates nothing. */
    bool prepareBlock(int numSamples) noexcept;

    /** Hands out the top free buffer with one use counted; an empty handle when none is free. */
    ScratchBuffer take() noexcept;

    /** Ends the use of handle, which becomes empty. */
    void release(ScratchBuffer& handle) noexcept { handle.release(); }

    std::unique_ptr<AlignedBuffer[]> buffers; /**< The buffers (null until the first non-empty block). */
    int bufferCount = 0;                      /**< Entries of buffers: numBuffers once allocated. */
    int capacity = 0;                         /**< Floats each buffer holds. */
    int length = 0;                           /**< Sample count of the current block. */
    std::unique_ptr<int[]> freeStack;         /**< Free indices; entry top is handed out next. */
    std::unique_ptr<int[]> useCounts;         /**< Live handles per buffer. */
    int top = -1;                             /**< Position of the top free entry; -1 when none. */
    int stackCapacity = 0;                    /**< Entries of freeStack and useCounts. */

private:
    friend class ScratchBuffer;

    static AlignedBuffer allocate(int numSamples) noexcept;
    void addUse(int index) noexcept;
    void endUse(int index) noexcept;
};
