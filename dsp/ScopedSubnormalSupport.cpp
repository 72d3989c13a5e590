/*
 * Saves the floating-point control register on entry, clears the platform's flush modes only if
 * the caller had any on, and writes the saved value back on exit; platforms without known modes
 * read 0 and never write.
 */
#include "dsp/ScopedSubnormalSupport.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace
{
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64)
// MXCSR: flush-to-zero (bit 15) and denormals-are-zero (bit 6).
constexpr std::intptr_t flushModes = 0x8040;

std::intptr_t readStatus() noexcept
{
    return static_cast<std::intptr_t>(_mm_getcsr());
}

void writeStatus(std::intptr_t status) noexcept
{
    _mm_setcsr(static_cast<unsigned>(status));
}
#elif defined(__aarch64__)
// FPCR: flush-to-zero (bit 24), which covers both inputs and results.
constexpr std::intptr_t flushModes = std::intptr_t{1} << 24;

std::intptr_t readStatus() noexcept
{
    std::uint64_t status;
    asm volatile("mrs %0, fpcr" : "=r"(status));
    return static_cast<std::intptr_t>(status);
}

void writeStatus(std::intptr_t status) noexcept
{
    asm volatile("msr fpcr, %0" : : "r"(static_cast<std::uint64_t>(status)));
}
#else
constexpr std::intptr_t flushModes = 0;

std::intptr_t readStatus() noexcept
{
    return 0;
}

void writeStatus(std::intptr_t) noexcept {}
#endif
} // namespace

ScopedSubnormalSupport::ScopedSubnormalSupport() noexcept
{
    saved = readStatus();
    // Both modes are cleared together even when only one was set.
    changed = (saved & flushModes) != 0;
    if (changed)
        writeStatus(saved & ~flushModes);
}

ScopedSubnormalSupport::~ScopedSubnormalSupport() noexcept
{
    // The whole saved register is written back, so any mode changed inside the scope is undone
    // too.
    if (changed)
        writeStatus(saved);
}
