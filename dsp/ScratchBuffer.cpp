/*
 * Handles share a pool buffer by use counting: copies call addUse, moves transfer the use without
 * touching the count, and release calls endUse once before clearing every field.
 */
#include "dsp/ScratchBuffer.h"

#include <utility>

#include "dsp/ScratchBufferPool.h"

ScratchBuffer::ScratchBuffer(ScratchBufferPool* owner, int bufferIndex, float* bufferData,
                             int numSamples) noexcept
    : pool(owner), index(bufferIndex), data(bufferData), length(numSamples)
{
}

ScratchBuffer::ScratchBuffer(const ScratchBuffer& other) noexcept
    : pool(other.pool), index(other.index), data(other.data), length(other.length)
{
    // An empty handle has no pool, so copying it counts nothing.
    if (pool != nullptr)
        pool->addUse(index);
}

ScratchBuffer::ScratchBuffer(ScratchBuffer&& other) noexcept
    : pool(std::exchange(other.pool, nullptr)), index(std::exchange(other.index, -1)),
      data(std::exchange(other.data, nullptr)), length(std::exchange(other.length, 0))
{
}

ScratchBuffer& ScratchBuffer::operator=(const ScratchBuffer& other) noexcept
{
    if (this != &other)
    {
        // Taking the copy before releasing counts the new use first, so assigning a handle on the
        // same buffer never lets its count reach zero in between.
        ScratchBuffer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ScratchBuffer& ScratchBuffer::operator=(ScratchBuffer&& other) noexcept
{
    if (this != &other)
    {
        release();
        pool = std::exchange(other.pool, nullptr);
        index = std::exchange(other.index, -1);
        data = std::exchange(other.data, nullptr);
        length = std::exchange(other.length, 0);
    }
    return *this;
}

ScratchBuffer::~ScratchBuffer()
{
    release();
}

void ScratchBuffer::release() noexcept
{
    if (pool != nullptr)
        pool->endUse(index);

    pool = nullptr;
    index = -1;
    data = nullptr;
    length = 0;
}
