/*
 * Checks the HBXLib float vector routines against plain scalar arithmetic on two fixed
 * five-element inputs. It covers the element-wise add, subtract and multiply, copy and the
 * multiplies by a constant. It checks that division by a constant matches multiplying by its float
 * reciprocal exactly. It also checks that each tested call given a null pointer, a length of 0 or
 * -1, or a zero divisor returns a status other than hbxVectorOk and leaves the destination as it
 * was. All results are compared with exact float equality, so each expectation must round the same
 * way the routine does.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "dsp/HBXLib.h"

namespace
{
constexpr int len = 5;
using Vec = std::array<float, len>;

const Vec a{1.5f, -2.0f, 3.25f, 0.0f, 1.0e-3f};
const Vec b{4.0f, 0.5f, -1.0f, 7.0f, 3.0f};
// Any element still equal to this value after a failing call shows that the call did not write
// there.
constexpr float sentinel = 123.0f;

struct BinaryCase
{
    std::string name;
    std::function<int(const float*, const float*, float*, int)> op;
    std::function<float(float, float)> expected;
};
} // namespace

TEST(VectorOps, BinaryOperationsUseTheirArgumentOrder)
{
    // ippsSub_32f subtracts its first source from its second: for element 0 it gives b[0] - a[0] =
    // 4.0 - 1.5 = 2.5, not -2.5.
    const BinaryCase cases[] = {
        {"Add", ippsAdd_32f, [](float s1, float s2) { return s1 + s2; }},
        {"Sub", ippsSub_32f, [](float s1, float s2) { return s2 - s1; }},
        {"Mul", ippsMul_32f, [](float s1, float s2) { return s1 * s2; }},
    };
    for (const auto& c : cases)
    {
        Vec dst{};
        EXPECT_EQ(c.op(a.data(), b.data(), dst.data(), len), hbxVectorOk) << c.name;
        for (int i = 0; i < len; ++i)
            EXPECT_EQ(dst[i], c.expected(a[i], b[i])) << c.name << " element " << i;
    }
}

TEST(VectorOps, ScalarOperations)
{
    Vec dst{};
    // The status of the copy is not checked here; the expectation below compares the whole arrays.
    ippsCopy_32f(a.data(), dst.data(), len);
    EXPECT_EQ(dst, a);

    ippsMulC_32f(a.data(), 2.5f, dst.data(), len);
    for (int i = 0; i < len; ++i)
        EXPECT_EQ(dst[i], a[i] * 2.5f);

    Vec inPlace = a;
    // The in-place form scales its own buffer, so a[1] = -2.0 becomes 6.0.
    ippsMulC_32f_I(-3.0f, inPlace.data(), len);
    for (int i = 0; i < len; ++i)
        EXPECT_EQ(inPlace[i], a[i] * -3.0f);
}

TEST(VectorOps, DivisionMultipliesByTheFloatReciprocal)
{
    // Operands for which x * (1 / v) and x / v round differently in float.
    const float value = 7.44f;
    Vec src{};
    int differing = 0;
    for (int i = 0; i < len; ++i)
    {
        // src runs 1.0, 1.37, 1.74, 2.11, 2.48; the assertion below stops the test if none of them
        // round differently, since the check would then not tell the two methods apart.
        src[i] = 1.0f + 0.37f * static_cast<float>(i);
        differing += (src[i] * (1.0f / value)) != (src[i] / value) ? 1 : 0;
    }
    ASSERT_GT(differing, 0);

    Vec dst{};
    EXPECT_EQ(ippsDivC_32f(src.data(), value, dst.data(), len), hbxVectorOk);
    for (int i = 0; i < len; ++i)
        EXPECT_EQ(dst[i], src[i] * (1.0f / value));
}

TEST(VectorOps, WritesNothingForNullPointerBadLengthOrZeroDivisor)
{
    // Left uninitialised here, then filled so that every element starts as the sentinel.
    Vec dst;
    dst.fill(sentinel);
    const auto untouched = dst;

    EXPECT_NE(ippsCopy_32f(nullptr, dst.data(), len), hbxVectorOk);
    EXPECT_NE(ippsCopy_32f(a.data(), nullptr, len), hbxVectorOk);
    EXPECT_NE(ippsAdd_32f(a.data(), nullptr, dst.data(), len), hbxVectorOk);
    EXPECT_NE(ippsSub_32f(nullptr, b.data(), dst.data(), len), hbxVectorOk);
    EXPECT_NE(ippsMul_32f(a.data(), b.data(), nullptr, len), hbxVectorOk);
    EXPECT_NE(ippsMulC_32f(nullptr, 2.0f, dst.data(), len), hbxVectorOk);
    EXPECT_NE(ippsMulC_32f_I(2.0f, nullptr, len), hbxVectorOk);
    EXPECT_NE(ippsDivC_32f(a.data(), 2.0f, nullptr, len), hbxVectorOk);

    for (int badLength : {0, -1})
    {
        EXPECT_NE(ippsCopy_32f(a.data(), dst.data(), badLength), hbxVectorOk);
        EXPECT_NE(ippsAdd_32f(a.data(), b.data(), dst.data(), badLength), hbxVectorOk);
        EXPECT_NE(ippsSub_32f(a.data(), b.data(), dst.data(), badLength), hbxVectorOk);
        EXPECT_NE(ippsMul_32f(a.data(), b.data(), dst.data(), badLength), hbxVectorOk);
        EXPECT_NE(ippsMulC_32f(a.data(), 2.0f, dst.data(), badLength), hbxVectorOk);
        EXPECT_NE(ippsMulC_32f_I(2.0f, dst.data(), badLength), hbxVectorOk);
        EXPECT_NE(ippsDivC_32f(a.data(), 2.0f, dst.data(), badLength), hbxVectorOk);
    }

    // -0.0f compares equal to 0.0f, so a negative zero is reported as a divide by zero too.
    EXPECT_EQ(ippsDivC_32f(a.data(), 0.0f, dst.data(), len), hbxVectorDivideByZero);
    EXPECT_EQ(ippsDivC_32f(a.data(), -0.0f, dst.data(), len), hbxVectorDivideByZero);

    // One comparison after all the failing calls covers each of them, since any write would have
    // replaced a sentinel.
    EXPECT_EQ(dst, untouched);
}
