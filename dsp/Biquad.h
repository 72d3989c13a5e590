#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A second-order IIR section in float with juce::IIRFilter's arithmetic, operation for
    operation, but its memories in plain view so that the engine can run several sections
    sample by sample in one loop.

    y = b0 x + v1;  v1 = b1 x - a1 y + v2;  v2 = b2 x - a2 y

    Like juce::IIRFilter, the memories are snapped to zero at the end of each block when
    they lie within 1e-8 of it (NaN included), so results match block for block.
    No lock: the owner decides which thread writes the coefficients.
*/
struct Biquad
{
    /** Installs the five coefficients (a0 already normalised to 1); keeps the memories. */
    void setCoefficients(const juce::IIRCoefficients& c) noexcept
    {
        b0 = c.coefficients[0];
        b1 = c.coefficients[1];
        b2 = c.coefficients[2];
        a1 = c.coefficients[3];
        a2 = c.coefficients[4];
    }

    /** The installed coefficients in juce::IIRCoefficients' order. */
    juce::IIRCoefficients getCoefficients() const noexcept
    {
        juce::IIRCoefficients c;
        c.coefficients[0] = b0;
        c.coefficients[1] = b1;
        c.coefficients[2] = b2;
        c.coefficients[3] = a1;
        c.coefficients[4] = a2;
        return c;
    }

    /** One sample through the section. */
    float process(float x) noexcept
    {
        const float y = b0 * x + v1;
        v1 = b1 * x - a1 * y + v2;
        v2 = b2 * x - a2 * y;
        return y;
    }

    /** A block in place, memories snapped at its end. */
    void processBlock(float* samples, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = process(samples[i]);
        endBlock();
    }

    /** What juce::IIRFilter does to its memories after every block. */
    void endBlock() noexcept
    {
        snap(v1);
        snap(v2);
    }

    /** Clears the memories. */
    void reset() noexcept { v1 = v2 = 0.0f; }

    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f; /**< Feed-forward coefficients. */
    float a1 = 0.0f, a2 = 0.0f;            /**< Feedback coefficients (a0 = 1). */
    float v1 = 0.0f, v2 = 0.0f;            /**< Memories. */

private:
    static void snap(float& v) noexcept
    {
        if (!(v < -1.0e-8f || v > 1.0e-8f))
            v = 0.0f;
    }
};
