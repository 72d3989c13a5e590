/*
 * Derives the update coefficient; 0.05 s at 44100 Hz gives about 0.0002267.
 */
#include "dsp/HBXRMS.h"

#include <cmath>

void HBXRMS::setTiming(double newSampleRate, double newTimeSec) noexcept
{
    sampleRate = newSampleRate;
    timeSec = newTimeSec;
    coeff = (1.0 - std::exp(-1.0 / (timeSec * sampleRate))) * 0.5;
}
