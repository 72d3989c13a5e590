#pragma once

/** The engine's vector layer: float-array primitives under the names and with
    the argument orders the block routine is written against.

    Every function returns 0 on success and a negative status when it wrote
    nothing: a null pointer, a count of 0 or less, or (division only) the value 0.
    The work is done by juce::FloatVectorOperations, element by element, so each
    result is the plain IEEE float operation on its operands.
*/

/** Status of a vector operation. */
enum HBXVectorStatus : int
{
    hbxVectorOk = 0,           /**< Done. */
    hbxVectorNullPointer = -1, /**< A pointer was null: nothing written. */
    hbxVectorBadLength = -2,   /**< The count was 0 or less: nothing written. */
    hbxVectorDivideByZero = -3 /**< The divisor was 0: nothing written. */
};

/** Load-time set-up of the vector code path. The path is fixed when the engine
    is compiled, so this only reports success; it runs once from this unit's
    static initialiser. */
int ippInit() noexcept;

/** dst = src. */
int ippsCopy_32f(const float* src, float* dst, int len) noexcept;

/** dst = src1 + src2. */
int ippsAdd_32f(const float* src1, const float* src2, float* dst, int len) noexcept;

/** dst = src2 - src1 (the second operand minus the first). */
int ippsSub_32f(const float* src1, const float* src2, float* dst, int len) noexcept;

/** dst = src1 * src2. */
int ippsMul_32f(const float* src1, const float* src2, float* dst, int len) noexcept;

/** dst = src * val. */
int ippsMulC_32f(const float* src, float val, float* dst, int len) noexcept;

/** srcDst = srcDst * val, in place. */
int ippsMulC_32f_I(float val, float* srcDst, int len) noexcept;

/** dst = src * (1 / val), the reciprocal rounded to float first. */
int ippsDivC_32f(const float* src, float val, float* dst, int len) noexcept;
