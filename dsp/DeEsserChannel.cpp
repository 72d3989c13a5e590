/*
 * Puts one channel's running state back where preparation leaves it, keeping filter coefficients
 * and the noise seed.
 */
#include "dsp/DeEsserChannel.h"

void DeEsserChannel::clearState() noexcept
{
    bandSplit.reset();
    for (auto& filter : harmonicFilters)
        filter.reset();

    // The detectors go back to a default-built HBXRMS's state rather than to zero.
    const HBXRMS fresh;
    hfSmoother.state = 0.0;
    hfDetector.state = fresh.state;
    levelDetector.state = fresh.state;
    dcBlocker.state = 0.0;
    active = false;
    gainReductionDb.store(0.0, std::memory_order_relaxed);
}
