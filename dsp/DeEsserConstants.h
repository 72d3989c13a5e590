#pragma once

#include "dsp/DeEsserChannel.h"

/** The numbers of the de-esser's signal path, shared by its two block routines. */
namespace DeEsserConstants
{
// Samples beyond this (+90 dBFS), and samples that are not numbers, are taken as silence:
// a single one would otherwise overflow the colouring's powers, or stay in the detectors
// for seconds. Real signals, even far too hot ones, stay below it.
constexpr float inputLimit = 32768.0f;

/** Whether a sample is processed as it is; false for NaN, infinities and absurd values. */
inline bool withinInputLimit(float sample) noexcept
{
    return sample >= -inputLimit && sample <= inputLimit;
}

constexpr double noiseAmplitude = 0.0001;
constexpr double levelReference = 0.775;     // 0 dBu in volts
constexpr double gateOpenThreshold = -0.36;  // fullDb * 0.01 needed to open (-36 dBu)
constexpr double gateHoldThreshold = -0.395; // fullDb * 0.01 needed to stay open (-39.5 dBu)
constexpr double gainCutOffDb = 100.0;       // at or above: gain 0

constexpr float colourScale = 7.44f;
constexpr float colourCoefficients[DeEsserChannel::numHarmonicFilters] = {-0.00079f,  0.00269f,  -0.001357f,
                                                                          -0.002229f, 0.000606f, 0.000944f};
} // namespace DeEsserConstants
