/*
 * Lends a fixed number of aligned float buffers through ScratchBuffer handles. prepareBlock runs
 * before each block: it allocates or grows the buffers and refills the free stack; take pops an
 * index and counts a use, and endUse pushes it back when the last use ends.
 */
#include "dsp/ScratchBufferPool.h"

#include <new>

ScratchBufferPool::~ScratchBufferPool()
{
    stackCapacity = 0;
    freeStack.reset();
    useCounts.reset();
    buffers.reset();
}

ScratchBufferPool::AlignedBuffer ScratchBufferPool::allocate(int numSamples) noexcept
{
    void* p = nullptr;
    if (posix_memalign(&p, alignment, static_cast<std::size_t>(numSamples) * sizeof(float)) != 0)
        return nullptr;
    return AlignedBuffer(static_cast<float*>(p));
}

bool ScratchBufferPool::prepareBlock(int numSamples) noexcept
{
    // A negative count is treated as an empty block.
    const int n = numSamples > 0 ? numSamples : 0;

    if (bufferCount < numBuffers)
    {
        // Never for an empty block: zero-byte buffers would later be written into.
        if (n > 0)
        {
            buffers.reset(new (std::nothrow) AlignedBuffer[numBuffers]);
            // If the array allocation fails, bufferCount stays below numBuffers and the next
            // non-empty block tries again.
            if (buffers != nullptr)
            {
                for (int i = 0; i < numBuffers; ++i)
                    buffers.get()[i] = allocate(n);
                bufferCount = numBuffers;
                capacity = n;
            }
        }
    }
    else if (capacity < n)
    {
        // Buffers only grow: a shorter block keeps the larger ones. A failed allocation leaves a
        // null buffer that the else branch retries at the next block.
        for (int i = 0; i < bufferCount; ++i)
        {
            buffers.get()[i].reset();
            buffers.get()[i] = allocate(n);
        }
        capacity = n;
    }
    else
    {
        // A buffer whose allocation failed is requested again at the next block.
        for (int i = 0; i < bufferCount; ++i)
            if (buffers.get()[i] == nullptr)
                buffers.get()[i] = allocate(capacity);
    }

    if (stackCapacity != numBuffers)
    {
        freeStack.reset(new (std::nothrow) int[numBuffers]);
        useCounts.reset(new (std::nothrow) int[numBuffers]);
        if (freeStack == nullptr || useCounts == nullptr)
        {
            freeStack.reset();
            useCounts.reset();
            stackCapacity = 0;
            top = -1;
            length = n;
            return false;
        }
        top = numBuffers - 1;
        stackCapacity = numBuffers;
    }

    // Every block forgets all outstanding uses, so handles kept from an earlier block find a zero
    // count and endUse ignores them.
    for (int i = 0; i < stackCapacity; ++i)
    {
        freeStack.get()[i] = i;
        useCounts.get()[i] = 0;
    }
    top = stackCapacity - 1;
    length = n;

    // Reports false while any buffer is missing or too short, though take still hands out handles,
    // with null data for missing ones.
    if (bufferCount != numBuffers || capacity < n)
        return false;
    for (int i = 0; i < bufferCount; ++i)
        if (buffers.get()[i] == nullptr)
            return false;
    return true;
}

ScratchBuffer ScratchBufferPool::take() noexcept
{
    if (top < 0 || freeStack == nullptr)
        return {};

    const int index = freeStack.get()[top--];
    ++useCounts.get()[index];
    float* data = (buffers != nullptr && index < bufferCount) ? buffers.get()[index].get() : nullptr;
    return ScratchBuffer(this, index, data, length);
}

void ScratchBufferPool::addUse(int index) noexcept
{
    if (index >= 0 && index < stackCapacity)
        ++useCounts.get()[index];
}

void ScratchBufferPool::endUse(int index) noexcept
{
    if (index < 0 || index >= stackCapacity)
        return;

    // A handle kept from an earlier block has no use left to end.
    if (useCounts.get()[index] <= 0)
        return;

    if (--useCounts.get()[index] == 0 && top + 1 < stackCapacity)
        freeStack.get()[++top] = index;
}
