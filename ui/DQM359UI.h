#pragma once

#include "plugin/PluginProcessor.h"
#include "ui/BlackKnob.h"
#include "ui/BlackPushButton.h"
#include "ui/HBXUI.h"
#include "ui/VersionChecker.h"
#include "ui/YellowKnob.h"

#include <array>
#include <memory>

/** The 300 x 525 front panel: two knobs, five push buttons, fifteen LEDs (ten of
    them the gain-reduction meter), the version label and the update link, over
    the panel art.

    Nothing tells the panel of parameter changes: while it is visible it polls the
    processor every 80 ms for the controls and LEDs and every 50 ms for the meter,
    and writes to the processor only through the host-notifying calls, inside
    change gestures. The children are created in the order of the members, which
    is also their z-order.
*/
class DQM359UI : public HBXUI<Dqm359AudioProcessor>,
                 public juce::MultiTimer,
                 public juce::Slider::Listener,
                 public juce::Button::Listener
{
public:
    /** Polls the parameters into the controls and LEDs while visible. */
    static constexpr int uiSyncTimerId = 0;
    /** Polls the gain reduction into the meter while visible. */
    static constexpr int meterTimerId = 2;
    /** Fires once, a second after construction, for the version check. */
    static constexpr int versionCheckTimerId = 5;

    /** Builds the panel for a processor that outlives it. The panel is not visible yet;
        making it visible starts the polling. */
    explicit DQM359UI(Dqm359AudioProcessor* processorToShow);

    /** Deletes the children in creation order; the timers stop with the panel. */
    ~DQM359UI() override;

    /** Starts the polling timers when the panel's own visibility flag is set, stops them otherwise. */
    void visibilityChanged() override;

    /** Paints the two halves of the panel art over black. */
    void paint(juce::Graphics& g) override;

    /** Puts every child at its fixed place on the art, whatever the panel's size. */
    void resized() override;

    /** Runs the sync tick, the meter tick or the version check. */
    void timerCallback(int timerID) override;

    /** Opens the knob's change gesture for the host. */
    void sliderDragStarted(juce::Slider* slider) override;

    /** Closes the knob's change gesture for the host. */
    void sliderDragEnded(juce::Slider* slider) override;

    /** Sends the knob's new value to its parameter, telling the host. */
    void sliderValueChanged(juce::Slider* slider) override;

    /** Switches In or HF mode, or selects a listen mode, as one change gesture. */
    void buttonClicked(juce::Button* button) override;

    /** Asks the maker's server once which version it announces and shows or hides the
        update link accordingly; the request runs off the message thread. */
    void checkForNewVersion();

    /** LED lit in listen mode 0 ("Out"). */
    std::unique_ptr<juce::ImageButton> listenOutputLed;
    /** LED lit in listen mode 1 ("Detector"). */
    std::unique_ptr<juce::ImageButton> listenDetectorLed;
    /** LED lit in listen mode 2 ("DS"). */
    std::unique_ptr<juce::ImageButton> listenDsLed;
    /** Switches parameter 4, In. */
    std::unique_ptr<BlackPushButton> inButton;
    /** Switches parameter 2, HF mode. */
    std::unique_ptr<BlackPushButton> modeButton;
    /** The meter, for 1, 2, 3, 4, 6, 8, 10, 12, 15 and 20 dB of gain reduction, top to bottom. */
    std::array<std::unique_ptr<juce::ImageButton>, 10> meterLeds;
    /** Lit while In is on. */
    std::unique_ptr<juce::ImageButton> inLed;
    /** Lit while HF mode is on. */
    std::unique_ptr<juce::ImageButton> hfOnlyLed;
    /** Parameter 0, frequency. */
    std::unique_ptr<YellowKnob> frequencyKnob;
    /** Parameter 1, range. */
    std::unique_ptr<BlackKnob> rangeKnob;
    /** Shows the plug-in's version. */
    std::unique_ptr<juce::Label> versionLabel;
    /** Opens the maker's downloads page; hidden until the version check shows it. */
    std::unique_ptr<juce::HyperlinkButton> newVersionLink;
    /** Selects listen mode 0. */
    std::unique_ptr<BlackPushButton> listenOutputButton;
    /** Selects listen mode 1. */
    std::unique_ptr<BlackPushButton> listenDetectorButton;
    /** Selects listen mode 2. */
    std::unique_ptr<BlackPushButton> listenDsButton;
    /** Left half of the panel art. */
    juce::Image panelImage;
    /** Right half of the panel art. */
    juce::Image sideImage;

    /** Where the version check asks; only tests ever point it elsewhere, right after construction. */
    juce::String versionServerAddress = VersionChecker::getDefaultServerAddress();
    /** Runs the one version check of this panel; a pending check dies with it. */
    VersionChecker versionChecker;

    /** Gain reduction in dB that each of the meter LEDs must exceed to light. */
    static constexpr std::array<double, 10> meterThresholdsDb{1.0, 2.0,  3.0,  4.0,  6.0,
                                                              8.0, 10.0, 12.0, 15.0, 20.0};

private:
    void syncControls();
    void updateMeter();
    juce::AudioProcessorParameter* registeredParameterOf(juce::Component* control) const;
    void sendToggle(int parameterIndex);
    void sendListenMode(float value);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DQM359UI)
};
