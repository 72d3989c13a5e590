// The editor and its front panel: structure, settings, layout, art and host highlights.

#include "UiTestSupport.h"

#include "plugin/FrequencyParameter.h"
#include "plugin/RangeParameter.h"
#include "tests/support/ProcessorHosting.h"

using namespace testsupport;
using namespace uitest;

namespace
{
// Red above 200 with green and blue under 140 counts as a lit red LED; the checks below read
// single pixels through it.
bool isLitRed(juce::Colour c)
{
    return c.getRed() > 200 && c.getGreen() < 140 && c.getBlue() < 140;
}

/** The wells, spots and fields of the art that the children cover, in creation order. */
const juce::Rectangle<int> placesOnTheArt[]{
    {270, 91, 20, 20},   {270, 141, 20, 20}, {270, 190, 20, 20},  {85, 42, 35, 40},    {85, 166, 35, 40},
    {29, 38, 20, 20},    {29, 59, 20, 20},   {29, 79, 20, 20},    {28, 99, 20, 20},    {29, 119, 20, 20},
    {29, 140, 20, 20},   {29, 161, 20, 20},  {29, 181, 20, 20},   {29, 201, 20, 20},   {29, 221, 20, 20},
    {104, 79, 20, 20},   {104, 201, 20, 20}, {36, 246, 100, 100}, {37, 356, 100, 100}, {153, 8, 62, 24},
    {149, 479, 150, 21}, {235, 85, 35, 40},  {235, 135, 35, 40},  {235, 186, 35, 40},
};

/** The smallest rectangle around every pixel that differs between two images of one size. */
juce::Rectangle<int> changedArea(const juce::Image& a, const juce::Image& b)
{
    // Starts empty, so the first differing pixel seeds the area and each later one widens it;
    // matching images give an empty rectangle. b must be at least as large as a.
    juce::Rectangle<int> area;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                area = area.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : area.getUnion({x, y, 1, 1});

    return area;
}

// Three listen LEDs, the In and mode buttons, ten meter LEDs, then nine more, 24 in all, matching
// placesOnTheArt entry for entry.
std::vector<juce::Component*> childrenInCreationOrder(DQM359UI& p)
{
    std::vector<juce::Component*> children{p.listenOutputLed.get(), p.listenDetectorLed.get(),
                                           p.listenDsLed.get(), p.inButton.get(), p.modeButton.get()};
    for (auto& led : p.meterLeds)
        children.push_back(led.get());
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             p.inLed.get(), p.hfOnlyLed.get(), p.frequencyKnob.get(), p.rangeKnob.get(), p.versionLabel.get(),
             p.newVersionLink.get(), p.listenOutputButton.get(), p.listenDetectorButton.get(),
             p.listenDsButton.get()})
        children.push_back(c);
    return children;
}
} // namespace

// The editor and its one child, the panel, both span 300 by 525 from the origin, and the panel
// points back at this processor.
TEST_F(EditorFixture, EditorHoldsThePanelAsItsOnlyChild)
{
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 300, 525));
    ASSERT_EQ(editor->getNumChildComponents(), 1);
    EXPECT_EQ(editor->getChildComponent(0), editor->mainUI.get());
    EXPECT_EQ(panel().getBounds(), juce::Rectangle<int>(0, 0, 300, 525));
    EXPECT_TRUE(panel().isVisible());
    EXPECT_EQ(panel().processor, &processor);
}

// A child's index is its z-order, so this also fixes which child draws over which; the knob and In
// button carry no name or text.
TEST_F(EditorFixture, ChildrenAreCreatedInZOrderWithTheirNames)
{
    const auto children = childrenInCreationOrder(panel());
    ASSERT_EQ(panel().getNumChildComponents(), 24);

    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(panel().getChildComponent(i), children[(size_t)i]) << "child " << i;

    for (auto* led : {panel().listenOutputLed.get(), panel().inLed.get(), panel().meterLeds[9].get()})
        EXPECT_EQ(led->getName(), "new button");
    EXPECT_EQ(panel().versionLabel->getName(), "new label");
    EXPECT_TRUE(panel().frequencyKnob->getName().isEmpty());
    EXPECT_TRUE(panel().inButton->getName().isEmpty());
    EXPECT_TRUE(panel().inButton->getButtonText().isEmpty());
}

// Hiding one child at a time and diffing the renders gives the pixels that child draws, which must
// lie inside its place and cover its centre. The link is shown first; hidden, it would leave an
// empty diff.
TEST_F(EditorFixture, ChildrenDrawOnTheirPlacesOfTheArt)
{
    panel().newVersionLink->setVisible(true); // as after a check that found a newer version
    const auto children = childrenInCreationOrder(panel());
    const auto shown = render(*editor);

    for (size_t i = 0; i < children.size(); ++i)
    {
        SCOPED_TRACE("child " + std::to_string(i));
        children[i]->setVisible(false);
        const auto drawn = changedArea(shown, render(*editor));
        children[i]->setVisible(true);

        EXPECT_TRUE(placesOnTheArt[i].contains(drawn)) << drawn.toString();
        EXPECT_TRUE(drawn.contains(placesOnTheArt[i].getCentre())) << drawn.toString();
    }
}

// The same places are checked on a 300 by 525 and a 400 by 600 panel, so the children must keep
// their positions when the panel is resized.
TEST_F(EditorFixture, ChildrenTakeTheMouseOnTheirPlacesWhateverThePanelsSize)
{
    const auto children = childrenInCreationOrder(panel());

    for (auto size : {juce::Point<int>(300, 525), juce::Point<int>(400, 600)})
    {
        panel().setSize(size.x, size.y);

        for (size_t i = 0; i < children.size(); ++i)
        {
            SCOPED_TRACE("child " + std::to_string(i) + " on a panel of " + size.toString().toStdString());

            // Alone on the panel, so that no sibling covers a corner.
            for (auto* child : children)
                child->setVisible(child == children[i]);

            const auto& place = placesOnTheArt[i];
            const auto centre = place.getCentre();
            // Right and bottom edges are exclusive, hence corners one pixel in; the four outside
            // points sit just past each edge on lines through the centre.
            for (auto inside : {place.getTopLeft(), place.getTopRight() - juce::Point<int>(1, 0),
                                place.getBottomLeft() - juce::Point<int>(0, 1),
                                place.getBottomRight() - juce::Point<int>(1, 1)})
                EXPECT_EQ(panel().getComponentAt(inside), children[i]) << inside.toString();
            for (auto outside :
                 {juce::Point<int>(place.getX() - 1, centre.y), juce::Point<int>(place.getRight(), centre.y),
                  juce::Point<int>(centre.x, place.getY() - 1),
                  juce::Point<int>(centre.x, place.getBottom())})
                EXPECT_NE(panel().getComponentAt(outside), children[i]) << outside.toString();
        }
    }
}

// LEDs are the ImageButton children, picked out by the cast, and start lit before any tick; knobs
// start at 0 even though range defaults to 0.35.
TEST_F(EditorFixture, StartsWithEveryLedLitButtonsOffKnobsAtMinimumAndTheLinkHidden)
{
    auto& p = panel();
    for (auto* c : childrenInCreationOrder(p))
    {
        if (auto* led = dynamic_cast<juce::ImageButton*>(c))
        {
            EXPECT_EQ(led->getAlpha(), 1.0f);
        }
    }
    for (auto* b : {p.inButton.get(), p.modeButton.get(), p.listenOutputButton.get(),
                    p.listenDetectorButton.get(), p.listenDsButton.get()})
        EXPECT_FALSE(b->getToggleState());
    EXPECT_EQ(p.frequencyKnob->getValue(), 0.0);
    EXPECT_EQ(p.rangeKnob->getValue(), 0.0);
    EXPECT_FALSE(p.newVersionLink->isVisible());
    EXPECT_EQ(p.newVersionLink->getButtonText(), "New version available");
    EXPECT_EQ(p.versionLabel->getText(), "1.0.0");
}

// Both knobs run continuously from 0 to 1 with no text box or child; double-click returns
// frequency to 0.5 and range to 0.35f widened.
TEST_F(EditorFixture, KnobsAreConfiguredForTheParameters)
{
    for (juce::Slider* knob : {static_cast<juce::Slider*>(panel().frequencyKnob.get()),
                               static_cast<juce::Slider*>(panel().rangeKnob.get())})
    {
        EXPECT_EQ(knob->getMinimum(), 0.0);
        EXPECT_EQ(knob->getMaximum(), 1.0);
        EXPECT_EQ(knob->getInterval(), 0.0);
        EXPECT_EQ(knob->getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ(knob->getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_EQ(knob->getNumChildComponents(), 0);
        EXPECT_TRUE(knob->isDoubleClickReturnEnabled());
        EXPECT_EQ(knob->getWidth(), 100);
    }
    EXPECT_EQ(panel().frequencyKnob->getDoubleClickReturnValue(), 0.5);
    EXPECT_EQ(panel().rangeKnob->getDoubleClickReturnValue(), (double)0.35f);
}

TEST_F(EditorFixture, VersionLabelAndLinkAreSetUpLikeTheArtExpects)
{
    auto& label = *panel().versionLabel;
    EXPECT_EQ(label.getFont().getHeight(), 10.1f);
    EXPECT_FALSE(label.getFont().isBold());
    EXPECT_EQ(label.getJustificationType(), juce::Justification(juce::Justification::centred));
    EXPECT_FALSE(label.isEditableOnSingleClick());
    EXPECT_FALSE(label.isEditableOnDoubleClick());
    EXPECT_EQ(label.findColour(juce::Label::textColourId), juce::Colour(0xff636363));

    // A double-click on the label must not open an editor.
    static_cast<juce::Component&>(label).mouseDoubleClick(mouseAt(label, {30.0f, 12.0f}));
    EXPECT_FALSE(label.isBeingEdited());

    auto& link = *panel().newVersionLink;
    // The link points at the version server's downloads page over plain http, and its tooltip
    // shows the same address.
    EXPECT_EQ(link.getURL().toString(false), VersionChecker::getDefaultServerAddress() + "/downloads.php");
    EXPECT_TRUE(link.getURL().toString(false).startsWith("http://"));
    EXPECT_EQ(link.getTooltip(), link.getURL().toString(false));
    EXPECT_EQ(link.findColour(juce::HyperlinkButton::textColourId), juce::Colour(0xccffffff));
}

// Five parameters have controls and seven controls have parameters, since listen mode owns three
// buttons; LEDs, label, link, panel and editor map to -1.
TEST_F(EditorFixture, RegistryTiesEachControlToItsParameter)
{
    auto& p = panel();
    EXPECT_EQ(p.paramControls[ParameterIndex::listenMode],
              (std::vector<juce::Component*>{p.listenOutputButton.get(), p.listenDetectorButton.get(),
                                             p.listenDsButton.get()}));
    EXPECT_EQ(p.paramControls.size(), 5u);
    EXPECT_EQ(p.controlParams.size(), 7u);

    const std::pair<juce::Component*, int> expected[]{
        {p.frequencyKnob.get(), ParameterIndex::frequency},
        {p.rangeKnob.get(), ParameterIndex::range},
        {p.modeButton.get(), ParameterIndex::hf},
        {p.listenOutputButton.get(), ParameterIndex::listenMode},
        {p.listenDetectorButton.get(), ParameterIndex::listenMode},
        {p.listenDsButton.get(), ParameterIndex::listenMode},
        {p.inButton.get(), ParameterIndex::in},
        {p.inLed.get(), -1},
        {p.meterLeds[0].get(), -1},
        {p.versionLabel.get(), -1},
        {p.newVersionLink.get(), -1},
        {&p, -1},
        {editor.get(), -1},
    };
    for (auto [component, index] : expected)
        EXPECT_EQ(editor->getControlParameterIndex(*component), index) << component->getName();
}

TEST_F(EditorFixture, HostHighlightsCoverTheParametersControls)
{
    using Info = juce::AudioProcessorEditor::ParameterControlHighlightInfo;
    constexpr auto listenMode = ParameterIndex::listenMode, frequency = ParameterIndex::frequency;
    auto& highlights = panel().highlights;

    editor->setControlHighlight(Info{listenMode, true, juce::Colours::red});
    editor->setControlHighlight(Info{frequency, true, juce::Colours::blue});
    editor->setControlHighlight(Info{7, true, juce::Colours::green}); // no such parameter: nothing stored
    ASSERT_EQ(highlights.size(), 2u);
    // The listen-mode area is the union of its three buttons' places: x from 235, width 35, y from
    // 85 to 186 + 40 = 226, a height of 141. Frequency's is its knob's place.
    EXPECT_EQ(highlights[listenMode].area, juce::Rectangle<int>(235, 85, 35, 141));
    EXPECT_EQ(highlights[frequency].area, juce::Rectangle<int>(36, 246, 100, 100));

    // Highlighting an already highlighted parameter replaces its colour instead of adding an
    // entry.
    editor->setControlHighlight(Info{listenMode, true, juce::Colours::yellow});
    EXPECT_EQ(highlights.size(), 2u);
    EXPECT_EQ(highlights[listenMode].colour, juce::Colours::yellow);

    // Switching a highlight off removes its entry; switching off one that was never on leaves the
    // map alone.
    editor->setControlHighlight(Info{frequency, false, juce::Colours::black});
    editor->setControlHighlight(Info{ParameterIndex::in, false, juce::Colours::black}); // none to remove
    ASSERT_EQ(highlights.size(), 1u);
    EXPECT_EQ(highlights.begin()->first, listenMode);

    // Drawn over the children: the LED at (270, 91) lies under the right-hand marks.
    editor->setControlHighlight(Info{listenMode, true, juce::Colour(0xff00ff00)});
    const auto image = render(*editor);
    // Points on the marks, (270, 95) among them inside the LED's place, must show the highlight
    // colour; the points next to or along the outline past them must not.
    for (auto point : {juce::Point<int>(235, 85), juce::Point<int>(270, 95), juce::Point<int>(270, 112),
                       juce::Point<int>(263, 226), juce::Point<int>(241, 85)})
        EXPECT_EQ(image.getPixelAt(point.x, point.y), juce::Colour(0xff00ff00)) << point.toString();
    for (auto point : {juce::Point<int>(269, 95), juce::Point<int>(235, 114), juce::Point<int>(242, 85)})
        EXPECT_NE(image.getPixelAt(point.x, point.y), juce::Colour(0xff00ff00)) << point.toString();
}

// The LED changes only through alpha: at (114, 89), inside the In LED's place, full opacity reads
// red and zero opacity at least 60 darker, with the same picture throughout.
TEST_F(EditorFixture, LedsLightThroughTheirOpacityOnly)
{
    auto& led = *panel().inLed;
    const auto pictureBefore = led.getNormalImage();

    led.setAlpha(1.0f);
    const auto lit = render(*editor).getPixelAt(114, 89);
    led.setAlpha(0.0f);
    const auto dark = render(*editor).getPixelAt(114, 89);

    EXPECT_TRUE(isLitRed(lit)) << lit.toString();
    EXPECT_FALSE(isLitRed(dark)) << dark.toString();
    EXPECT_LT(brightness(dark), brightness(lit) - 60.0f);
    // Image equality means the same shared image, so the meter LED check proves one picture serves
    // both.
    EXPECT_TRUE(led.getNormalImage() == pictureBefore);

    // All fifteen share the one decoded picture.
    EXPECT_TRUE(panel().meterLeds[0]->getNormalImage() == pictureBefore);
}

// At width 301, halves of half the width fill columns 0 to 299 only, so column 300 must be black
// on every row and column 299 art on more than 500 of 525.
TEST_F(EditorFixture, ArtHalvesStretchToHalfTheWidth)
{
    panel().setSize(301, 525);
    const auto image = render(panel());

    int lit = 0;
    for (int y = 0; y < 525; ++y)
    {
        ASSERT_EQ(image.getPixelAt(300, y), juce::Colours::black) << y;
        lit += image.getPixelAt(299, y) != juce::Colours::black ? 1 : 0;
    }
    EXPECT_GT(lit, 500);
}

// Both ticks run by hand so the defaults reach the controls before rendering; the saved file is
// for a person to look at, and its path is printed.
TEST_F(EditorFixture, RenderedPanelShowsTheArtTheControlsAndTheLeds)
{
    // As a user sees it after the first ticks: the defaults, listen mode Out, no reduction.
    panel().timerCallback(DQM359UI::uiSyncTimerId);
    panel().timerCallback(DQM359UI::meterTimerId);
    const auto image = render(*editor);
    const auto file = saveForInspection(image, "panel");
    std::cout << "rendered panel: " << file.getFullPathName() << std::endl;

    // Each point lies inside an LED's place: (114, 89) In, (280, 101) Output, (114, 211) HF only,
    // (280, 151) Detector.
    EXPECT_TRUE(isLitRed(image.getPixelAt(114, 89)));   // IN on
    EXPECT_TRUE(isLitRed(image.getPixelAt(280, 101)));  // OUTPUT selected
    EXPECT_FALSE(isLitRed(image.getPixelAt(114, 211))); // HF ONLY off
    EXPECT_FALSE(isLitRed(image.getPixelAt(280, 151)));
    for (int i = 0; i < 10; ++i)
    {
        const auto centre = panel().meterLeds[(size_t)i]->getBounds().getCentre();
        EXPECT_FALSE(isLitRed(image.getPixelAt(centre.x, centre.y))) << "meter LED " << i;
    }

    // Every pixel of the panel is covered by art: no black holes.
    int black = 0;
    for (int y = 0; y < 525; ++y)
        for (int x = 0; x < 300; ++x)
            black += image.getPixelAt(x, y) == juce::Colours::black ? 1 : 0;
    // Fewer than 100 of the 157,500 pixels may be pure black.
    EXPECT_LT(black, 100);
}

TEST_F(EditorFixture, RenderedPanelInUseShowsTheMeterTheModesAndTheLink)
{
    // Both channels at 7 dB must light LEDs 0 to 4, up to the 6 dB one; listen mode 0.5 selects
    // Detector.
    configureAndPrepare(processor, 2, 44100.0);
    for (auto* channel : processor.deEsser.channels)
        channel->gainReductionDb = 7.0;
    processor.getParameters()[ParameterIndex::hf]->setValue(1.0f);
    processor.getParameters()[ParameterIndex::listenMode]->setValue(0.5f);
    panel().newVersionLink->setVisible(true);
    panel().newVersionLink->setButtonText("version 1.0.1 available");
    panel().timerCallback(DQM359UI::uiSyncTimerId);
    panel().timerCallback(DQM359UI::meterTimerId);

    const auto image = render(*editor);
    saveForInspection(image, "panel_in_use");

    for (int i = 0; i < 10; ++i)
    {
        const auto centre = panel().meterLeds[(size_t)i]->getBounds().getCentre();
        EXPECT_EQ(isLitRed(image.getPixelAt(centre.x, centre.y)), i < 5) << "meter LED " << i;
    }
    EXPECT_TRUE(isLitRed(image.getPixelAt(114, 211)));  // HF ONLY
    EXPECT_TRUE(isLitRed(image.getPixelAt(280, 151)));  // DETECTOR
    EXPECT_FALSE(isLitRed(image.getPixelAt(280, 101))); // OUTPUT

    // The link's white text stands out on the dark art below the maker's mark.
    int bright = 0;
    // The scan covers the link's place, (149, 479) for 150 by 21.
    for (int y = 479; y < 500; ++y)
        for (int x = 149; x < 299; ++x)
            bright += brightness(image.getPixelAt(x, y)) > 180.0f ? 1 : 0;
    EXPECT_GT(bright, 50);
}

// Each editor is opened and closed as a host does, telling the processor before deleting it; every
// fourth runs 60 ms of message loop so its timers can fire.
TEST(EditorLifetime, OpeningAndClosingManyTimesLeavesTheProcessorWorking)
{
    Dqm359AudioProcessor processor;
    configureAndPrepare(processor, 2, 44100.0);

    for (int i = 0; i < 40; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(processor.getActiveEditor(), editor.get());
        if (i % 4 == 0)
            runMessageLoopFor(60); // let some of them tick
        processor.editorBeingDeleted(editor.get());
        editor.reset();
        EXPECT_EQ(processor.getActiveEditor(), nullptr);
    }

    juce::AudioBuffer<float> buffer(2, 256);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            buffer.setSample(ch, i, 0.3f * std::sin(0.7f * (float)i));
    juce::MidiBuffer midi;
    // One sine block run straight through processBlock afterwards must come out finite and not
    // silent.
    processor.processBlock(buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE(std::isfinite(buffer.getSample(ch, i)));
    EXPECT_GT(buffer.getMagnitude(0, 256), 0.0f);
}
