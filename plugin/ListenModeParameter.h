#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

class Dqm359AudioProcessor;

/** Parameter 3, "ListenMode": what the output carries. Three steps at 0, 0.5 and 1:
    0 "Out" (the de-essed signal), 1 "Detector" (the band above the split), 2 "DS" (the
    part removed).
*/
class ListenModeParameter : public juce::AudioProcessorParameter
{
public:
    /** Starts at mode 0, "Out". Every setValue ends by bringing the owner's engine up to
        date; the owner is not owned and may be null.
    */
    explicit ListenModeParameter(Dqm359AudioProcessor* owner) noexcept;

    ~ListenModeParameter() override;

    /** mode * 0.5 (1.5 for a mode of 3 set from outside 0..1). */
    float getValue() const noexcept override;

    /** mode = the listen index of newValue, unclamped; a NaN keeps the current mode. Then
        the engine update.
    */
    void setValue(float newValue) noexcept override;

    float getDefaultValue() const override;

    /** "ListenMode", or "Lstn" where fewer than 6 characters fit. */
    juce::String getName(int maximumStringLength) const override;

    juce::String getLabel() const override;
    int getNumSteps() const override;

    /** True: hosts show a choice of three, not a continuous control. */
    bool isDiscrete() const override;

    /** "Out", "Detector" ("Det." where fewer than 8 characters fit) or "DS" for the listen
        index of value; "Err" for any other index.
    */
    juce::String getText(float value, int maximumStringLength) const override;

    /** 0 for a text starting with "O", 0.5 for one starting with "De", else 1 (case-sensitive). */
    float getValueForText(const juce::String& text) const override;

    /** The listen index of a normalised value: (int) ((double) (value + value) + 0.5), so 0.0,
        0.5 and 1.0 give 0, 1 and 2. Saturates at the int range; NaN gives 0.
    */
    static int listenIndexOf(float value) noexcept;

    /** The listen mode, read by the engine update and the panel from any thread. */
    std::atomic<int> mode{0};

private:
    Dqm359AudioProcessor* const owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ListenModeParameter)
};
