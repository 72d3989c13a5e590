#pragma once

class ScratchBufferPool;

/** A handle on one buffer taken from a ScratchBufferPool.

    Copying a handle counts one more use of the same buffer; the end of a handle
    (or release()) ends its use, and the buffer returns to the pool when its last
    use ends. An empty handle has index -1 and no data.
*/
class ScratchBuffer
{
public:
    /** An empty handle. */
    ScratchBuffer() noexcept = default;

    /** A handle whose use the pool has already counted. */
    ScratchBuffer(ScratchBufferPool* owner, int bufferIndex, float* bufferData, int numSamples) noexcept;

    /** A second handle on the same buffer: one more use. */
    ScratchBuffer(const ScratchBuffer& other) noexcept;

    /** Takes over other's use; other becomes empty. */
    ScratchBuffer(ScratchBuffer&& other) noexcept;

    /** Ends this handle's use, then shares other's buffer. */
    ScratchBuffer& operator=(const ScratchBuffer& other) noexcept;

    /** Ends this handle's use, then takes over other's; other becomes empty. */
    ScratchBuffer& operator=(ScratchBuffer&& other) noexcept;

    /** Ends this handle's use. */
    ~ScratchBuffer();

    /** Ends this handle's use now; the handle becomes empty. */
    void release() noexcept;

    ScratchBufferPool* pool = nullptr; /**< The pool it came from; not owned. */
    int index = -1;                    /**< The buffer's index in the pool; -1 when empty. */
    float* data = nullptr;             /**< The buffer; null when empty or when its allocation failed. */
    int length = 0;                    /**< Element count of the block it was taken for. */
};
