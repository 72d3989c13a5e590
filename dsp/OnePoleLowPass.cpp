/*
 * Sets the coefficients for a corner; 1000 Hz at 44100 Hz gives a ≈ 0.1328.
 */
#include "dsp/OnePoleLowPass.h"

#include <cmath>

void OnePoleLowPass::setCutoff(double cornerHz, double sampleRate) noexcept
{
    constexpr double twoPi = 6.283185307179586;
    a = 1.0 - std::exp(-(twoPi * cornerHz) / sampleRate);
    b = 1.0 - a;
}
