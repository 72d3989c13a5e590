/*
 * Implements the vector primitives: each validates its pointers and count through check, then
 * hands the work to juce::FloatVectorOperations, returning the status either way.
 */
#include "dsp/HBXLib.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
using FVO = juce::FloatVectorOperations;

// A null pointer is reported before a bad count, so a null pointer with a count of 0 gives the
// null status.
int check(const void* a, const void* b, int len) noexcept
{
    if (a == nullptr || b == nullptr)
        return hbxVectorNullPointer;
    return len > 0 ? hbxVectorOk : hbxVectorBadLength;
}

int check(const void* a, const void* b, const void* c, int len) noexcept
{
    // The destination is tested first; all three pointers must be set.
    return c == nullptr ? hbxVectorNullPointer : check(a, b, len);
}

// Runs when the library is loaded, before any engine exists.
[[maybe_unused]] const int loadTimeInitStatus = ippInit();
} // namespace

int ippInit() noexcept
{
    return hbxVectorOk;
}

int ippsCopy_32f(const float* src, float* dst, int len) noexcept
{
    const auto status = check(src, dst, len);
    // Copying a buffer onto itself is skipped but still reports success.
    if (status == hbxVectorOk && src != dst)
        FVO::copy(dst, src, len);
    return status;
}

int ippsAdd_32f(const float* src1, const float* src2, float* dst, int len) noexcept
{
    const auto status = check(src1, src2, dst, len);
    if (status == hbxVectorOk)
        FVO::add(dst, src1, src2, len);
    return status;
}

int ippsSub_32f(const float* src1, const float* src2, float* dst, int len) noexcept
{
    const auto status = check(src1, src2, dst, len);
    // Operands are passed swapped so the result is src2 - src1, e.g. src1 = 2 and src2 = 5 give 3.
    if (status == hbxVectorOk)
        FVO::subtract(dst, src2, src1, len);
    return status;
}

int ippsMul_32f(const float* src1, const float* src2, float* dst, int len) noexcept
{
    const auto status = check(src1, src2, dst, len);
    if (status == hbxVectorOk)
        FVO::multiply(dst, src1, src2, len);
    return status;
}

int ippsMulC_32f(const float* src, float val, float* dst, int len) noexcept
{
    const auto status = check(src, dst, len);
    if (status == hbxVectorOk)
        FVO::multiply(dst, src, val, len);
    return status;
}

int ippsMulC_32f_I(float val, float* srcDst, int len) noexcept
{
    const auto status = check(srcDst, srcDst, len);
    if (status == hbxVectorOk)
        FVO::multiply(srcDst, val, len);
    return status;
}

int ippsDivC_32f(const float* src, float val, float* dst, int len) noexcept
{
    auto status = check(src, dst, len);
    // The zero test comes after the pointer and count checks, so those statuses take precedence.
    if (status == hbxVectorOk && val == 0.0f)
        status = hbxVectorDivideByZero;
    // Multiplying by the float reciprocal can differ in the last bit from a true division by val.
    if (status == hbxVectorOk)
        FVO::multiply(dst, src, 1.0f / val, len);
    return status;
}
