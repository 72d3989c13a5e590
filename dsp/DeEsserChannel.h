#pragma once

#include <atomic>

#include <juce_core/juce_core.h>

#include "dsp/Biquad.h"
#include "dsp/HBXRMS.h"
#include "dsp/OnePoleLowPass.h"

/** One channel's state of the de-esser, built by HBXDeEsser::prepareToPlay and advanced
    only by the audio thread. */
struct DeEsserChannel
{
    /** Number of colouring filters: one per power 2..7. */
    static constexpr int numHarmonicFilters = 6;

    /** Puts every running state back where preparation leaves it (filter memories,
        smoother, detectors, DC blocker, gate, gain reduction). Coefficients and the
        noise generator are kept. */
    void clearState() noexcept;

    /** Second-order low-pass that splits off the low band. Its coefficients follow
        HBXDeEsser::setFreqRes at the start of the next block. */
    Biquad bandSplit;

    /** One-pole at 6340 Hz whose complement high-passes the detector signal. */
    OnePoleLowPass hfSmoother;

    /** Low-passes at fs/4 .. fs/14 for the powers 2..7 of the colouring stage. */
    Biquad harmonicFilters[numHarmonicFilters];

    /** Level of the high-band detector signal. */
    HBXRMS hfDetector;

    /** Level of the full-band signal. */
    HBXRMS levelDetector;

    /** One-pole at 3 Hz, subtracted from the coloured signal. */
    OnePoleLowPass dcBlocker;

    /** Source of the small noise added to the input; seeded at random on creation. */
    juce::Random noise;

    /** Gate state: true while open. */
    bool active = false;

    /** Current gain reduction in dB (0 while the gate is closed). Written by the
        audio thread, read by the meter. */
    std::atomic<double> gainReductionDb{0.0};
};
