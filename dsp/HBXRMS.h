#pragma once

/** Running root-mean-square level detector:
    state += coeff * (max (x^2, floor) / state - state), in double.
    It settles at the RMS of its input, or at sqrt (floor) for quieter input.
*/
struct HBXRMS
{
    /** Sets the sample rate and averaging time together and recomputes coeff;
        keeps state and floor. */
    void setTiming(double newSampleRate, double newTimeSec) noexcept;

    /** Advances the detector by one input value and returns the new state.
        A square that is below the floor, or not a number, counts as the floor. */
    double process(double v) noexcept
    {
        auto m = v * v;
        if (!(m >= floor))
            m = floor;

        auto q = m / state;
        q = q - state;
        q = q * coeff;
        state = q + state;
        return state;
    }

    double sampleRate = 44100.0;          /**< Sample rate in Hz. */
    double timeSec = 0.05;                /**< Averaging time in seconds. */
    double coeff = 0.0002267059584820097; /**< Update coefficient for the two above. */
    double state = 1e-5;                  /**< Running RMS estimate. */
    double floor = 1e-5;                  /**< Lower bound of the squared input. */
};
