// The panel's bindings, seen from a host listening to the processor: gestures, values,
// the polling ticks on a real message loop and the gain-reduction meter.

#include "UiTestSupport.h"

#include "plugin/FrequencyParameter.h"
#include "plugin/HFParameter.h"
#include "plugin/InParameter.h"
#include "plugin/ListenModeParameter.h"
#include "plugin/RangeParameter.h"
#include "tests/support/ProcessorHosting.h"

#include <limits>

using namespace testsupport;
using namespace uitest;

namespace
{
using Events = std::vector<HostEvent>;

// The recorder is a member, so it exists before the constructor body waits for the first sync
// tick, and every test starts with the controls already showing the parameters.
struct BindingsTest : public EditorFixture
{
    // The knob holds the parameter's float widened to double, so the wait compares against 0.35f
    // widened rather than the double 0.35.
    BindingsTest()
    {
        // Let the first sync tick bring the controls to the parameters, as a user finds them.
        EXPECT_TRUE(runMessageLoopUntil([this] { return panel().rangeKnob->getValue() == (double)0.35f; }));
    }

    // Looks the parameter up by its ParameterIndex position in the processor's list, with no range
    // check.
    juce::AudioProcessorParameter& parameter(int index) { return *processor.getParameters()[index]; }

    // Presses at (50, 50), sends one drag event per y with the press point passed along, and
    // releases at the last y. yPositions must not be empty, since the release reads its last
    // element.
    void drag(juce::Slider& knob, std::initializer_list<float> yPositions)
    {
        const juce::Point<float> start{50.0f, 50.0f};
        knob.mouseDown(
            mouseAt(knob, start, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), start));
        for (float y : yPositions)
            knob.mouseDrag(mouseAt(knob, {50.0f, y},
                                   juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), start, 1,
                                   true));
        knob.mouseUp(mouseAt(knob, {50.0f, yPositions.end()[-1]}, juce::ModifierKeys(), start, 1, true));
    }

    RecordingHost host{processor};
};

// Lit means exactly full opacity; any other alpha, not only zero, reads as dark.
bool ledLit(const juce::Component& led)
{
    return led.getAlpha() == 1.0f;
}
} // namespace

TEST_F(BindingsTest, DraggingAKnobSendsOneGestureWithEveryValue)
{
    // 250 pixels of vertical drag cover the whole range: up 10 and then 25 pixels.
    drag(*panel().rangeKnob, {40.0f, 25.0f});

    // Derived in double from the float default, then rounded to float as the parameter stores it:
    // 0.35 + 10/250 = 0.39, and 0.35 + 25/250 = 0.45.
    const float first = (float)((double)0.35f + 10.0 / 250.0);
    const float second = (float)((double)0.35f + 25.0 / 250.0);
    constexpr auto range = ParameterIndex::range;
    EXPECT_EQ(host.events,
              (Events{beginOf(range), changeOf(range, first), changeOf(range, second), endOf(range)}));
    EXPECT_FLOAT_EQ(parameter(range).getValue(), second);
    // The decibel value is the normalised one times 20, about 9 dB for 0.45.
    EXPECT_DOUBLE_EQ(processor.rangeParam->valueDb.load(), (double)second * 20.0);
}

TEST_F(BindingsTest, DoubleClickResetsAKnobInOneCompleteGesture)
{
    // Dragging 50 pixels up first moves the knob away from its 0.5 reset value, so the
    // double-click has a change to send; clearing drops the drag's own events.
    drag(*panel().frequencyKnob, {0.0f});
    host.events.clear();

    panel().frequencyKnob->mouseDoubleClick(mouseAt(*panel().frequencyKnob, {50.0f, 50.0f}));

    constexpr auto frequency = ParameterIndex::frequency;
    EXPECT_EQ(host.events, (Events{beginOf(frequency), changeOf(frequency, 0.5f), endOf(frequency)}));
    EXPECT_EQ(panel().frequencyKnob->getValue(), 0.5);
}

TEST_F(BindingsTest, AltClickOnAKnobDoesNotReset)
{
    // setValue tells no host; the wait lets a sync tick carry 0.8 to the knob, so a reset to 0.35
    // would show.
    parameter(ParameterIndex::range).setValue(0.8f);
    ASSERT_TRUE(runMessageLoopUntil([this] { return panel().rangeKnob->getValue() == (double)0.8f; }));

    auto& knob = *panel().rangeKnob;
    const auto alt =
        juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    knob.mouseDown(mouseAt(knob, {50.0f, 50.0f}, alt, {50.0f, 50.0f}));
    knob.mouseUp(mouseAt(knob, {50.0f, 50.0f}, juce::ModifierKeys::altModifier, {50.0f, 50.0f}));

    EXPECT_EQ(knob.getValue(), (double)0.8f);
    // Begin and end events may still appear; only a value change would mean the alt-click reset
    // the knob.
    for (const auto& event : host.events)
        EXPECT_NE(event.kind, HostEvent::change) << event;
}

namespace
{
// The button to click, the parameter it drives, that parameter's value before the click, and the
// value the click must send.
struct ClickCase
{
    const char* button;
    int index;
    float before;
    float sent;
};

class ButtonClicks : public BindingsTest, public ::testing::WithParamInterface<ClickCase>
{
};

// Any other name gives the DS button, so "ds" reaches it by falling through.
BlackPushButton& buttonNamed(DQM359UI& p, const juce::String& name)
{
    if (name == "in")
        return *p.inButton;
    if (name == "mode")
        return *p.modeButton;
    if (name == "output")
        return *p.listenOutputButton;
    if (name == "detector")
        return *p.listenDetectorButton;
    return *p.listenDsButton;
}
} // namespace

TEST_P(ButtonClicks, SendTheirValueInAGestureOfTheirOwn)
{
    const auto& c = GetParam();
    // setValue reaches no host and runs no sync tick, so the button keeps its old look while the
    // click must send a value based on c.before.
    parameter(c.index).setValue(c.before);
    auto& button = buttonNamed(panel(), c.button);
    const bool shownBefore = button.getToggleState();

    click(button);

    EXPECT_EQ(host.events, (Events{beginOf(c.index), changeOf(c.index, c.sent), endOf(c.index)}));
    EXPECT_EQ(parameter(c.index).getValue(), c.sent);
    // The button shows the parameter only from the next sync tick on.
    EXPECT_EQ(button.getToggleState(), shownBefore);
}

// In and mode flip between 0 and 1; each listen button sends a fixed 0, 0.5 or 1, so Detector
// clicked at 0.5 sends 0.5 again.
INSTANTIATE_TEST_SUITE_P(Buttons, ButtonClicks,
                         ::testing::Values(ClickCase{"in", ParameterIndex::in, 1.0f, 0.0f},
                                           ClickCase{"in", ParameterIndex::in, 0.0f, 1.0f},
                                           ClickCase{"mode", ParameterIndex::hf, 0.0f, 1.0f},
                                           ClickCase{"mode", ParameterIndex::hf, 1.0f, 0.0f},
                                           ClickCase{"output", ParameterIndex::listenMode, 1.0f, 0.0f},
                                           ClickCase{"detector", ParameterIndex::listenMode, 0.0f, 0.5f},
                                           ClickCase{"detector", ParameterIndex::listenMode, 0.5f, 0.5f},
                                           ClickCase{"ds", ParameterIndex::listenMode, 0.5f, 1.0f}));

// No sync tick runs between the clicks, so the button still shows off at the second one; sending 0
// proves that click read hf at 1.
TEST_F(BindingsTest, TwoQuickClicksReadTheParameterNotTheButton)
{
    click(*panel().modeButton);
    click(*panel().modeButton);

    constexpr auto hf = ParameterIndex::hf;
    EXPECT_EQ(host.events, (Events{beginOf(hf), changeOf(hf, 1.0f), endOf(hf), beginOf(hf),
                                   changeOf(hf, 0.0f), endOf(hf)}));
    EXPECT_FALSE(processor.hfParam->isOn.load());
}

TEST_F(BindingsTest, ClickedInButtonAndLedFollowAtTheNextSyncTick)
{
    // In starts on, so the click sends 0 while the button and LED keep showing on until a sync
    // tick.
    ASSERT_TRUE(panel().inButton->getToggleState());
    click(*panel().inButton);
    EXPECT_TRUE(panel().inButton->getToggleState());
    EXPECT_TRUE(ledLit(*panel().inLed));

    EXPECT_TRUE(runMessageLoopUntil([this] { return !panel().inButton->getToggleState(); }));
    EXPECT_FALSE(ledLit(*panel().inLed));
}

TEST_F(BindingsTest, HostChangesShowOnThePanelAndNothingEchoesBack)
{
    // Program "Soft", as automation would set it: no notification to the host.
    parameter(ParameterIndex::frequency).setValue(0.75f);
    parameter(ParameterIndex::range).setValue(0.3f);
    parameter(ParameterIndex::hf).setValue(1.0f);
    parameter(ParameterIndex::listenMode).setValue(1.0f);
    parameter(ParameterIndex::in).setValue(0.0f);

    auto& p = panel();
    // After the DS button shows listen mode 1.0, the 200 ms allow about two more 80 ms sync ticks.
    ASSERT_TRUE(runMessageLoopUntil([&] { return p.listenDsButton->getToggleState(); }));
    runMessageLoopFor(200); // a few more ticks, in case any of them would talk to the host

    // Compared with the parameter's own value rather than the 0.75 that was set.
    EXPECT_EQ(p.frequencyKnob->getValue(), (double)processor.frequencyParam->getValue());
    EXPECT_EQ(p.rangeKnob->getValue(), (double)0.3f);
    EXPECT_TRUE(p.modeButton->getToggleState());
    EXPECT_TRUE(ledLit(*p.hfOnlyLed));
    EXPECT_FALSE(p.inButton->getToggleState());
    EXPECT_FALSE(ledLit(*p.inLed));
    EXPECT_FALSE(p.listenOutputButton->getToggleState());
    EXPECT_FALSE(p.listenDetectorButton->getToggleState());
    EXPECT_FALSE(ledLit(*p.listenOutputLed));
    EXPECT_FALSE(ledLit(*p.listenDetectorLed));
    EXPECT_TRUE(ledLit(*p.listenDsLed));
    // The message is built only when the check fails, that is when events is non-empty, so front()
    // never reads an empty vector.
    EXPECT_TRUE(host.events.empty()) << host.events.size() << " events, first " << host.events.front();
}

TEST_F(EditorFixture, PollingRunsOnlyWhileThePanelIsVisible)
{
    auto& p = panel();
    EXPECT_EQ(p.getTimerInterval(DQM359UI::uiSyncTimerId), 80);
    EXPECT_EQ(p.getTimerInterval(DQM359UI::meterTimerId), 50);
    EXPECT_EQ(p.getTimerInterval(DQM359UI::versionCheckTimerId), 1000);

    // Hiding stops the sync and meter timers only; the version check keeps ticking.
    p.setVisible(false);
    EXPECT_FALSE(p.isTimerRunning(DQM359UI::uiSyncTimerId));
    EXPECT_FALSE(p.isTimerRunning(DQM359UI::meterTimerId));
    EXPECT_TRUE(p.isTimerRunning(DQM359UI::versionCheckTimerId));

    // Hidden, the panel ignores the parameters.
    processor.getParameters()[ParameterIndex::hf]->setValue(1.0f);
    // Three hundred ms would hold about three sync ticks had the timer run, so the unchanged
    // button shows that none did.
    runMessageLoopFor(300);
    EXPECT_FALSE(p.modeButton->getToggleState());

    p.setVisible(true);
    EXPECT_EQ(p.getTimerInterval(DQM359UI::uiSyncTimerId), 80);
    EXPECT_EQ(p.getTimerInterval(DQM359UI::meterTimerId), 50);
    EXPECT_TRUE(runMessageLoopUntil([&] { return p.modeButton->getToggleState(); }));
}

namespace
{
struct MeterCase
{
    std::vector<double> reductionsDb;
    bool in;
    int litLeds; // counted from the 1 dB LED down
};

class Meter : public EditorFixture, public ::testing::WithParamInterface<MeterCase>
{
};
} // namespace

TEST_P(Meter, LightsTheLedsStrictlyBelowTheMeanReduction)
{
    const auto& c = GetParam();
    // One channel per reduction, so the channel count must match before the values are written.
    configureAndPrepare(processor, (int)c.reductionsDb.size(), 44100.0);
    ASSERT_EQ(processor.deEsser.channels.size(), (int)c.reductionsDb.size());

    for (size_t i = 0; i < c.reductionsDb.size(); ++i)
        processor.deEsser.channels.getUnchecked((int)i)->gainReductionDb = c.reductionsDb[i];
    processor.getParameters()[ParameterIndex::in]->setValue(c.in ? 1.0f : 0.0f);

    // Calling the meter tick directly updates the LEDs at once, with no message loop.
    panel().timerCallback(DQM359UI::meterTimerId);

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(ledLit(*panel().meterLeds[(size_t)i]), i < c.litLeds)
            << "LED for " << DQM359UI::meterThresholdsDb[(size_t)i] << " dB";
}

// The cases place the thresholds: LED 1 at 2 dB, since a 2 dB mean leaves it dark, LED 4 at 6 dB,
// LED 9 at 20 dB. In off shows no reduction whatever the channels hold; a NaN in one channel must
// light none.
INSTANTIATE_TEST_SUITE_P(Reductions, Meter,
                         ::testing::Values(MeterCase{{4.0, 0.0}, true, 1},    // mean 2 dB: equal is not above
                                           MeterCase{{6.0, 6.0}, true, 4},    // exactly 6 dB
                                           MeterCase{{6.5}, true, 5},         //
                                           MeterCase{{0.0, 0.0}, true, 0},    //
                                           MeterCase{{30.0, 10.5}, true, 10}, // mean 20.25 dB
                                           MeterCase{{20.0, 20.0}, true, 9},  //
                                           MeterCase{{10.0, 10.0}, false, 0}, // In off shows 0 dB
                                           MeterCase{
                                               {std::numeric_limits<double>::quiet_NaN(), 3.0}, true, 0}));

// With no channels, the LEDs keep the full opacity they start with until the first meter tick on
// the loop darkens them.
TEST_F(EditorFixture, MeterIsDarkBeforeTheEngineHasChannels)
{
    ASSERT_EQ(processor.deEsser.channels.size(), 0);
    ASSERT_TRUE(ledLit(*panel().meterLeds[0]));
    EXPECT_TRUE(runMessageLoopUntil([this] { return !ledLit(*panel().meterLeds[0]); }));
    for (auto& led : panel().meterLeds)
        EXPECT_FALSE(ledLit(*led));
}

TEST_F(EditorFixture, MeterFollowsTheEngineOnTheMessageLoop)
{
    // Here the running timer drives the ticks: 9 dB must light LED 5 but not LED 6, and 0.5 dB,
    // under LED 0's 1 dB, must darken LED 0.
    configureAndPrepare(processor, 1, 44100.0);
    processor.deEsser.channels[0]->gainReductionDb = 9.0;

    EXPECT_TRUE(runMessageLoopUntil(
        [this] { return ledLit(*panel().meterLeds[5]) && !ledLit(*panel().meterLeds[6]); }));

    processor.deEsser.channels[0]->gainReductionDb = 0.5;
    EXPECT_TRUE(runMessageLoopUntil([this] { return !ledLit(*panel().meterLeds[0]); }));
}
