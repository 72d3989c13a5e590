#pragma once

/** A one-pole low-pass, state = a * x + b * state, in double. */
struct OnePoleLowPass
{
    /** Sets a and b for a corner of cornerHz at sampleRate; keeps the state. */
    void setCutoff(double cornerHz, double sampleRate) noexcept;

    /** Advances the filter by one input sample and returns the new state. */
    double process(double x) noexcept
    {
        state = a * x + b * state;
        return state;
    }

    double a = 0.1;     /**< Input coefficient. */
    double b = 0.9;     /**< Memory coefficient, 1 - a once set up. */
    double state = 0.0; /**< Filter memory. */
};
