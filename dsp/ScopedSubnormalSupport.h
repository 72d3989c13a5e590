#pragma once

#include <cstdint>

/** Turns the processor's flush-to-zero and denormals-are-zero modes off for a scope and puts
    back whatever the caller had set. Hosts commonly run their audio threads with both on; the
    engine's output is defined with subnormals kept, and a subnormal input sample can reach an
    output sample (see HBXDeEsser::processChannels). Costs one read of the status register,
    and two writes only where the caller had a mode on. */
class ScopedSubnormalSupport
{
public:
    /** Clears both modes if either is set. */
    ScopedSubnormalSupport() noexcept;

    /** Restores the caller's modes. */
    ~ScopedSubnormalSupport() noexcept;

    ScopedSubnormalSupport(const ScopedSubnormalSupport&) = delete;
    ScopedSubnormalSupport& operator=(const ScopedSubnormalSupport&) = delete;

private:
    std::intptr_t saved = 0;
    bool changed = false;
};
