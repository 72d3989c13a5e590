#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

class Dqm359AudioProcessor;

/** Parameter 2, "HF": when on, only the band above the split frequency is attenuated.
    Two steps, off and on.
*/
class HFParameter : public juce::AudioProcessorParameter
{
public:
    /** Starts off. Every setValue ends by bringing the owner's engine up to date; the owner
        is not owned and may be null.
    */
    explicit HFParameter(Dqm359AudioProcessor* owner) noexcept;

    ~HFParameter() override;

    /** 1 when on, else 0. */
    float getValue() const noexcept override;

    /** On from 0.5 up; a NaN is off. Then the engine update. */
    void setValue(float newValue) noexcept override;

    float getDefaultValue() const override;
    juce::String getName(int maximumStringLength) const override;
    juce::String getLabel() const override;
    int getNumSteps() const override;

    /** True: hosts show a switch, not a continuous control. */
    bool isDiscrete() const override;

    /** "On" from 0.5 up, else "Off". */
    juce::String getText(float value, int maximumStringLength) const override;

    /** 1 for a text starting with "On" (case-sensitive), else 0. */
    float getValueForText(const juce::String& text) const override;

    /** Whether HF mode is on, read by the engine update and the panel from any thread. */
    std::atomic<bool> isOn{false};

private:
    Dqm359AudioProcessor* const owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HFParameter)
};
