/*
 * Builds the plugin's editor panel: LEDs, push buttons, two knobs, a version label and a download
 * link, each at a fixed place over two background pictures. User actions go out as host-notified
 * changes to the processor's parameters, which are looked up by index. Three timers share
 * timerCallback. A sync timer copies parameter state back into the controls without notifications,
 * a meter timer lights LEDs from the de-esser's mean gain reduction, and a one-shot timer starts
 * the version check. The sync and meter timers run only while the panel is visible.
 */
#include "ui/DQM359UI.h"

#include "plugin/FrequencyParameter.h"
#include "plugin/HFParameter.h"
#include "plugin/InParameter.h"
#include "plugin/ListenModeParameter.h"
#include "plugin/ParameterIndex.h"
#include "plugin/RangeParameter.h"
#include "EmbeddedArtwork.h"

namespace
{
// The LEDs always draw the lit picture; they go dark through their opacity only.
std::unique_ptr<juce::ImageButton> makeLed(juce::Component& parent)
{
    auto led = std::make_unique<juce::ImageButton>("new button");
    parent.addAndMakeVisible(led.get());
    const auto lit =
        juce::ImageCache::getFromMemory(resource_DQM359UI_led_on_png, resource_DQM359UI_led_on_pngSize);
    // Only the lit picture is given, at full opacity with transparent overlays.
    led->setImages(false, true, true, lit, 1.0f, juce::Colour(0x00000000), juce::Image(), 1.0f,
                   juce::Colour(0x00000000), juce::Image(), 1.0f, juce::Colour(0x00000000), 0.0f);
    return led;
}

void setLit(juce::Component& led, bool lit)
{
    // Alpha 0 hides the LED completely; opacity is the only thing that switches it.
    led.setAlpha(lit ? 1.0f : 0.0f);
}

template <class Knob> std::unique_ptr<Knob> makeKnob(DQM359UI& panel)
{
    auto knob = std::make_unique<Knob>();
    panel.addAndMakeVisible(knob.get());
    // The 0..1 range matches normalised parameter values, so slider values go to the host
    // unchanged; an interval of 0 means no steps.
    knob->setRange(0.0, 1.0, 0.0);
    knob->setSliderStyle(juce::Slider::RotaryVerticalDrag);
    knob->setTextBoxStyle(juce::Slider::NoTextBox, false, 80, 20);
    // The panel listens, so drags and value changes arrive at its slider callbacks.
    knob->addListener(&panel);
    return knob;
}

std::unique_ptr<BlackPushButton> makeButton(juce::Component& parent)
{
    auto button = std::make_unique<BlackPushButton>();
    parent.addAndMakeVisible(button.get());
    return button;
}

juce::AudioProcessorParameter* parameterAt(Dqm359AudioProcessor& processor, int index)
{
    // Indexes the processor's parameter list by position.
    return processor.getParameters()[index];
}

// One complete change, as a host expects a click to arrive.
void sendAsGesture(juce::AudioProcessorParameter& parameter, float value)
{
    // Begin, set and end together, so the host records the change as one gesture.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost(value);
    parameter.endChangeGesture();
}
} // namespace

DQM359UI::DQM359UI(Dqm359AudioProcessor* processorToShow)
{
    listenOutputLed = makeLed(*this);
    listenDetectorLed = makeLed(*this);
    listenDsLed = makeLed(*this);
    inButton = makeButton(*this);
    modeButton = makeButton(*this);

    for (auto& led : meterLeds)
        led = makeLed(*this);

    inLed = makeLed(*this);
    hfOnlyLed = makeLed(*this);
    frequencyKnob = makeKnob<YellowKnob>(*this);
    rangeKnob = makeKnob<BlackKnob>(*this);

    versionLabel = std::make_unique<juce::Label>("new label");
    addAndMakeVisible(versionLabel.get());
    versionLabel->setFont(juce::Font(10.1f, juce::Font::plain));
    versionLabel->setJustificationType(juce::Justification::centred);
    versionLabel->setEditable(false, false, false);
    versionLabel->setColour(juce::Label::textColourId, juce::Colour(0xff636363));
    versionLabel->setColour(juce::TextEditor::textColourId, juce::Colours::black);
    versionLabel->setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));

    // The link points at the downloads page on the default server, and its tooltip shows that
    // address.
    const auto downloadsAddress = VersionChecker::getDefaultServerAddress() + "/downloads.php";
    newVersionLink =
        std::make_unique<juce::HyperlinkButton>(TRANS("New version available"), juce::URL(downloadsAddress));
    addAndMakeVisible(newVersionLink.get());
    newVersionLink->setTooltip(TRANS(downloadsAddress));
    newVersionLink->setButtonText(TRANS("New version available"));
    newVersionLink->setColour(juce::HyperlinkButton::textColourId, juce::Colour(0xccffffff));

    listenOutputButton = makeButton(*this);
    listenDetectorButton = makeButton(*this);
    listenDsButton = makeButton(*this);

    panelImage = juce::ImageCache::getFromMemory(resource_DQM359UI__359_png, resource_DQM359UI__359_pngSize);
    sideImage =
        juce::ImageCache::getFromMemory(resource_DQM359UI__359_side_png, resource_DQM359UI__359_side_pngSize);

    // Must be set before the knobs read parameter defaults below, and must not be null.
    processor = processorToShow;

    // A double-click returns the knob to the parameter's default value.
    frequencyKnob->setDoubleClickReturnValue(true, (double)processor->frequencyParam->getDefaultValue(),
                                             juce::ModifierKeys());
    rangeKnob->setDoubleClickReturnValue(true, (double)processor->rangeParam->getDefaultValue(),
                                         juce::ModifierKeys());

    versionLabel->setText(JucePlugin_VersionString, juce::dontSendNotification);
    // Hidden until a version check reports a newer version.
    newVersionLink->setVisible(false);

    // Fires once, a second after construction; checkForNewVersion stops it.
    startTimer(versionCheckTimerId, 1000);

    registerParamControl(ParameterIndex::frequency, frequencyKnob.get());
    registerParamControl(ParameterIndex::range, rangeKnob.get());
    registerParamControl(ParameterIndex::hf, modeButton.get());
    registerParamControl(ParameterIndex::in, inButton.get());
    registerParamControl(ParameterIndex::listenMode, listenOutputButton.get());
    // All three listen buttons share the listenMode parameter.
    registerParamControl(ParameterIndex::listenMode, listenDetectorButton.get());
    registerParamControl(ParameterIndex::listenMode, listenDsButton.get());

    setSize(300, 525);

    // Listeners are added last, after every control and the processor are in place.
    for (auto* button : {inButton.get(), modeButton.get(), listenOutputButton.get(),
                         listenDetectorButton.get(), listenDsButton.get()})
        button->addListener(this);
}

DQM359UI::~DQM359UI()
{
    listenOutputLed.reset();
    listenDetectorLed.reset();
    listenDsLed.reset();
    inButton.reset();
    modeButton.reset();

    for (auto& led : meterLeds)
        led.reset();

    inLed.reset();
    hfOnlyLed.reset();
    frequencyKnob.reset();
    rangeKnob.reset();
    versionLabel.reset();
    newVersionLink.reset();
    listenOutputButton.reset();
    listenDetectorButton.reset();
    listenDsButton.reset();

    sideImage = {};
    panelImage = {};
}

void DQM359UI::visibilityChanged()
{
    // Polling runs only while the panel is shown; the version timer is not affected.
    if (isVisible())
    {
        startTimer(uiSyncTimerId, 80);
        startTimer(meterTimerId, 50);
    }
    else
    {
        stopTimer(uiSyncTimerId);
        stopTimer(meterTimerId);
    }
}

void DQM359UI::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);

    // The panel picture fills the left half and the side picture the right half, each stretched to
    // full height; at a width of 300 each half is 150.
    const int halfWidth = juce::roundToInt((float)getWidth() * 0.5f);
    const int height = getHeight();

    g.setColour(juce::Colours::black);
    g.drawImage(panelImage, 0, 0, halfWidth, height, 0, 0, panelImage.getWidth(), panelImage.getHeight(),
                false);
    g.setColour(juce::Colours::black);
    g.drawImage(sideImage, halfWidth, 0, halfWidth, height, 0, 0, sideImage.getWidth(), sideImage.getHeight(),
                false);
}

void DQM359UI::resized()
{
    // Fixed places on the art; the irregular steps follow the printed wells and spots.
    listenOutputLed->setBounds(270, 91, 20, 20);
    listenDetectorLed->setBounds(270, 141, 20, 20);
    listenDsLed->setBounds(270, 190, 20, 20);
    inButton->setBounds(85, 42, 35, 40);
    modeButton->setBounds(85, 166, 35, 40);

    // Row i places meterLeds[i], so the LED order matches the thresholds used by updateMeter.
    static constexpr int meterLedPlaces[10][2]{{29, 38},  {29, 59},  {29, 79},  {28, 99},  {29, 119},
                                               {29, 140}, {29, 161}, {29, 181}, {29, 201}, {29, 221}};
    for (size_t i = 0; i < meterLeds.size(); ++i)
        meterLeds[i]->setBounds(meterLedPlaces[i][0], meterLedPlaces[i][1], 20, 20);

    inLed->setBounds(104, 79, 20, 20);
    hfOnlyLed->setBounds(104, 201, 20, 20);
    frequencyKnob->setBounds(36, 246, 100, 100);
    rangeKnob->setBounds(37, 356, 100, 100);
    versionLabel->setBounds(153, 8, 62, 24);
    newVersionLink->setBounds(149, 479, 150, 21);
    listenOutputButton->setBounds(235, 85, 35, 40);
    listenDetectorButton->setBounds(235, 135, 35, 40);
    listenDsButton->setBounds(235, 186, 35, 40);
}

void DQM359UI::timerCallback(int timerID)
{
    if (timerID == uiSyncTimerId)
        syncControls();
    else if (timerID == meterTimerId)
        updateMeter();
    else if (timerID == versionCheckTimerId)
        checkForNewVersion();
}

// Null for a control without an entry or with a negative index.
juce::AudioProcessorParameter* DQM359UI::registeredParameterOf(juce::Component* control) const
{
    const auto entry = controlParams.find(control);

    if (entry == controlParams.end() || entry->second < 0)
        return nullptr;

    return parameterAt(*processor, entry->second);
}

void DQM359UI::sliderDragStarted(juce::Slider* slider)
{
    // Drag start and end bracket the value changes sent by sliderValueChanged into one gesture.
    if (auto* parameter = registeredParameterOf(slider))
        parameter->beginChangeGesture();
}

void DQM359UI::sliderDragEnded(juce::Slider* slider)
{
    if (auto* parameter = registeredParameterOf(slider))
        parameter->endChangeGesture();
}

// Only the two knobs map to parameters; any other slider is ignored.
void DQM359UI::sliderValueChanged(juce::Slider* slider)
{
    int index = -1;

    if (slider == frequencyKnob.get())
        index = ParameterIndex::frequency;
    else if (slider == rangeKnob.get())
        index = ParameterIndex::range;

    if (index >= 0)
        if (auto* parameter = parameterAt(*processor, index))
            parameter->setValueNotifyingHost((float)slider->getValue());
}

// The output, detector and Ds listen buttons send the normalised values 0, 0.5 and 1.
void DQM359UI::buttonClicked(juce::Button* button)
{
    if (button == inButton.get())
        sendToggle(ParameterIndex::in);
    else if (button == modeButton.get())
        sendToggle(ParameterIndex::hf);
    else if (button == listenOutputButton.get())
        sendListenMode(0.0f);
    else if (button == listenDetectorButton.get())
        sendListenMode(0.5f);
    else if (button == listenDsButton.get())
        sendListenMode(1.0f);
}

// From a value of 0 this sends 1, and from 1 it sends 0.
void DQM359UI::sendToggle(int parameterIndex)
{
    // The parameter, not the button: its toggle state lags until the next sync tick. The
    // value is read before the gesture begins.
    if (auto* parameter = parameterAt(*processor, parameterIndex))
        sendAsGesture(*parameter, 1.0f - parameter->getValue());
}

void DQM359UI::sendListenMode(float value)
{
    if (auto* parameter = parameterAt(*processor, ParameterIndex::listenMode))
        sendAsGesture(*parameter, value);
}

void DQM359UI::syncControls()
{
    // Silent updates: nothing here may reach the listeners or the host again.
    const bool in = processor->inParam->isOn;
    inButton->setToggleState(in, juce::dontSendNotification);
    setLit(*inLed, in);

    const bool hf = processor->hfParam->isOn;
    modeButton->setToggleState(hf, juce::dontSendNotification);
    setLit(*hfOnlyLed, hf);

    // Parameter values are normalised, matching the knobs' 0..1 range.
    frequencyKnob->setValue((double)processor->frequencyParam->getValue(), juce::dontSendNotification);
    rangeKnob->setValue((double)processor->rangeParam->getValue(), juce::dontSendNotification);

    const std::pair<BlackPushButton*, juce::ImageButton*> listen[]{
        {listenOutputButton.get(), listenOutputLed.get()},
        {listenDetectorButton.get(), listenDetectorLed.get()},
        {listenDsButton.get(), listenDsLed.get()}};
    // Modes 0, 1 and 2 are the output, detector and Ds pairs, in the same order as the values
    // buttonClicked sends.
    for (int mode = 0; mode < 3; ++mode)
    {
        const bool selected = processor->listenModeParam->mode == mode;
        listen[mode].first->setToggleState(selected, juce::dontSendNotification);
        setLit(*listen[mode].second, selected);
    }
}

// With the in switch off, the mean stays 0 and is compared as such; each LED lights when the
// reduction exceeds its own threshold.
void DQM359UI::updateMeter()
{
    double meanReductionDb = 0.0;

    // A preparation replacing the channel states makes the engine decline; the meter
    // then keeps what it showed until the next tick.
    if (processor->inParam->isOn && !processor->deEsser.getMeanGainReductionDb(meanReductionDb))
        return;

    for (size_t i = 0; i < meterLeds.size(); ++i)
        setLit(*meterLeds[i], meanReductionDb > meterThresholdsDb[i]);
}

void DQM359UI::checkForNewVersion()
{
    // Stopped first, so the check starts only once.
    stopTimer(versionCheckTimerId);

    // The callback leaves the link as it is for any other outcome, such as leaveUnchanged; a link
    // being shown takes the text the result carries.
    versionChecker.start(versionServerAddress,
                         [this](VersionChecker::Result result)
                         {
                             if (result.outcome == VersionChecker::Outcome::showLink)
                             {
                                 newVersionLink->setVisible(true);
                                 newVersionLink->setButtonText(result.linkText);
                             }
                             else if (result.outcome == VersionChecker::Outcome::hideLink)
                             {
                                 newVersionLink->setVisible(false);
                             }
                         });
}
