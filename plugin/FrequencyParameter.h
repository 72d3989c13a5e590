#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

#include "dsp/PotTableTaper.h"

class Dqm359AudioProcessor;

/** Parameter 0, "Frequency": the knob of the band-split potentiometer. The normalised value
    is the knob position; the taper turns it into the potentiometer's resistance, and the
    display shows half the modelled corner frequency in kHz. Continuous.
*/
class FrequencyParameter : public juce::AudioProcessorParameter
{
public:
    /** Starts at the resistance of knob position 0.5 (1680 ohms). Every setValue ends by
        bringing the owner's engine up to date; the owner is not owned and may be null.
    */
    explicit FrequencyParameter(Dqm359AudioProcessor* owner) noexcept;

    ~FrequencyParameter() override;

    /** The knob position the taper gives back for the stored resistance. */
    float getValue() const noexcept override;

    /** resistance = the taper's resistance at knob position newValue (0 ohms outside 0..1).
        Then the engine update.
    */
    void setValue(float newValue) noexcept override;

    float getDefaultValue() const override;
    juce::String getName(int maximumStringLength) const override;
    juce::String getLabel() const override;

    /** Half the modelled corner frequency at knob position value, in kHz with two decimals
        ("2.74" at 0.5).
    */
    juce::String getText(float value, int maximumStringLength) const override;

    /** The knob position whose display is the typed figure ("2.74" gives about 0.501056);
        0 for a figure outside the knob's travel or no figure at all.
    */
    float getValueForText(const juce::String& text) const override;

    /** Corner frequency in Hz of the band split for a potentiometer resistance in ohms:
        a Sallen-Key low-pass with two equal resistors (1540 ohms plus the potentiometer)
        and capacitors of 12 nF and 6.8 nF, as the engine designs it.
    */
    static double cornerFrequencyHz(double resistanceOhms) noexcept;

    /** The potentiometer resistance in ohms, read by the engine update and the panel from
        any thread.
    */
    std::atomic<double> resistance;

    /** Knob position to potentiometer resistance, built from FreqPotTaperPoints at load time. */
    static PotTableTaper taper;

    /** The measured (knob position, ohms) points of the frequency potentiometer. */
    static const TaperPoint FreqPotTaperPoints[9];

private:
    Dqm359AudioProcessor* const owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FrequencyParameter)
};
