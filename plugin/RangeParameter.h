#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

class Dqm359AudioProcessor;

/** Parameter 1, "Range": the most gain reduction the de-esser applies, 0 to 20 dB as the
    normalised value times 20. Continuous.
*/
class RangeParameter : public juce::AudioProcessorParameter
{
public:
    /** Starts at exactly 7.0 dB. Every setValue ends by bringing the owner's engine up to
        date; the owner is not owned and may be null.
    */
    explicit RangeParameter(Dqm359AudioProcessor* owner) noexcept;

    ~RangeParameter() override;

    /** valueDb / 20 as a float: exactly the float last set. */
    float getValue() const noexcept override;

    /** valueDb = newValue * 20, unclamped; a NaN keeps the current range. Then the engine update. */
    void setValue(float newValue) noexcept override;

    float getDefaultValue() const override;
    juce::String getName(int maximumStringLength) const override;
    juce::String getLabel() const override;

    /** value * 20 in dB with one decimal, e.g. "7.0". */
    juce::String getText(float value, int maximumStringLength) const override;

    /** The leading number of the text in dB, divided by 20 ("7.0 dB" gives 0.35f, "30" 1.5f). */
    float getValueForText(const juce::String& text) const override;

    /** The range in dB, read by the engine update and the panel from any thread. */
    std::atomic<double> valueDb{7.0};

private:
    Dqm359AudioProcessor* const owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RangeParameter)
};
