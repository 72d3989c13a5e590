#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

class Dqm359AudioProcessor;

/** Parameter 4, "In": when off, the effect is out of the signal path and the input passes unchanged.
    Two steps, off and on.
*/
class InParameter : public juce::AudioProcessorParameter
{
public:
    /** Starts on. Every setValue ends by bringing the owner's engine up to date; the owner
        is not owned and may be null.
    */
    explicit InParameter(Dqm359AudioProcessor* owner) noexcept;

    ~InParameter() override;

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

    /** "In" from 0.5 up, else "Bypass". */
    juce::String getText(float value, int maximumStringLength) const override;

    /** 1 for a text starting with "I" (case-sensitive), else 0. */
    float getValueForText(const juce::String& text) const override;

    /** Whether the effect is in the signal path, read once per block by the audio callback and by the panel.
     */
    std::atomic<bool> isOn{true};

private:
    Dqm359AudioProcessor* const owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(InParameter)
};
