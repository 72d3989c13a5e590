// The image widgets and the panel base, drawn for real.

#include "UiTestSupport.h"

#include "ui/ImageKnobPainting.h"

#include <cmath>

using namespace uitest;

namespace
{
/** The direction of the knob's pointer mark on screen, in degrees clockwise from
    12 o'clock: the weighted centre of the pointer's pixels on the cap. */
double pointerDegrees(const juce::Image& knob, bool darkPointer)
{
    // Pixel centres sit at x + 0.5 and y + 0.5, so the image centre is half the width and height.
    const double cx = knob.getWidth() * 0.5, cy = knob.getHeight() * 0.5;
    double sx = 0.0, sy = 0.0;

    for (int y = 0; y < knob.getHeight(); ++y)
        for (int x = 0; x < knob.getWidth(); ++x)
        {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double r = std::hypot(dx, dy);

            // Only a ring 6 to 14 px from the centre counts, where the pointer mark lies.
            if (r < 6.0 || r > 14.0) // inside the cap, clear of its rim
                continue;

            const float b = brightness(knob.getPixelAt(x, y));
            // The yellow knob carries a dark pointer and the black one a light pointer. Each pixel
            // weighs by how far it is beyond 120 in brightness, so a pixel at 40 weighs 80 for a
            // dark pointer.
            const double weight = darkPointer ? juce::jmax(0.0f, 120.0f - b) : juce::jmax(0.0f, b - 120.0f);
            sx += weight * dx;
            sy += weight * dy;
        }

    // Screen y grows downwards, so -sy points up. A mark straight up gives atan2(0, +) = 0°, and
    // one to the right gives atan2(+, 0) = 90°.
    return juce::radiansToDegrees(std::atan2(sx, -sy));
}

struct KnobCase
{
    bool yellow;
    double position;
    double expectedDegrees;
};

class KnobPointer : public EditorFixture, public ::testing::WithParamInterface<KnobCase>
{
};
} // namespace

TEST(KnobAngle, SweepsPlusMinus148Point5DegreesAboutTwelveOClock)
{
    // The angle is linear in position: (p - 0.5) × 297°. At 0 that is -148.5° = -2.5918 rad, and
    // at 0.35 it is -44.55° = -0.77754 rad.
    EXPECT_FLOAT_EQ(getImageKnobAngle(0.0f), -2.5918138f);
    EXPECT_FLOAT_EQ(getImageKnobAngle(0.5f), 0.0f);
    EXPECT_FLOAT_EQ(getImageKnobAngle(1.0f), 2.5918138f);
    EXPECT_FLOAT_EQ(getImageKnobAngle(0.35f), -0.7775442f);
}

TEST_P(KnobPointer, PointsWhereTheValueSays)
{
    const auto& c = GetParam();
    // The casts give both branches one type, since the two knobs are different classes.
    juce::Slider& knob = c.yellow ? static_cast<juce::Slider&>(*panel().frequencyKnob)
                                  : static_cast<juce::Slider&>(*panel().rangeKnob);
    // dontSendNotification changes only the drawn value; no listener or host hears it.
    knob.setValue(c.position, juce::dontSendNotification);

    const auto image = render(knob);
    // The file name comes out as, for example, knob_yellow_0.35.png.
    saveForInspection(image,
                      juce::String("knob_") + (c.yellow ? "yellow_" : "black_") + juce::String(c.position));

    // 1.5° allows for antialiasing in the pixel-weighted estimate.
    EXPECT_NEAR(pointerDegrees(image, c.yellow), c.expectedDegrees, 1.5);
}

INSTANTIATE_TEST_SUITE_P(Positions, KnobPointer,
                         ::testing::Values(KnobCase{true, 0.0, -148.5}, KnobCase{true, 0.35, -44.55},
                                           KnobCase{true, 0.5, 0.0}, KnobCase{true, 1.0, 148.5},
                                           KnobCase{false, 0.0, -148.5}, KnobCase{false, 0.35, -44.55},
                                           KnobCase{false, 1.0, 148.5}));

TEST_F(EditorFixture, KnobPaintRecordsItsPosition)
{
    auto& knob = *panel().rangeKnob;
    // The position is recorded while painting, so it stays 0 until render runs, even after
    // setValue.
    EXPECT_EQ(knob.knobPosition, 0.0f);
    knob.setValue(0.25, juce::dontSendNotification);
    render(knob);
    EXPECT_EQ(knob.knobPosition, 0.25f);
}

TEST_F(EditorFixture, KnobBaseStaysUprightWhileTheCapTurns)
{
    // Only the body and the cap turn: outside the cap, where the ribs do not reach,
    // a turned knob looks exactly like an unturned one.
    auto& knob = *panel().frequencyKnob;
    knob.setValue(0.5, juce::dontSendNotification);
    const auto middle = render(knob);
    knob.setValue(1.0, juce::dontSendNotification);
    const auto turned = render(knob);

    for (int x = 0; x < 100; ++x)
    {
        for (int y = 0; y < 100; ++y)
        {
            // Only pixels more than 25 px from the centre of the 100 × 100 image are compared.
            // ASSERT stops at the first difference and reports its coordinates.
            if (std::hypot(x + 0.5 - 50.0, y + 0.5 - 50.0) > 25.0)
            {
                ASSERT_EQ(middle.getPixelAt(x, y), turned.getPixelAt(x, y)) << x << ", " << y;
            }
        }
    }
}

TEST_F(EditorFixture, PushButtonShowsItsToggleStateOnly)
{
    auto& button = *panel().inButton;
    // 35 × 40 is half of the 70 × 80 button pictures, so the picture scales by exactly 0.5.
    ASSERT_EQ(button.getBounds(), juce::Rectangle<int>(85, 42, 35, 40));

    button.setToggleState(false, juce::dontSendNotification);
    const auto off = render(button);
    // Holding the button down while it is off, or hovering while it is on, must not change the
    // picture: only the toggle state shows.
    button.setState(juce::Button::buttonDown);
    const auto offHeld = render(button);
    button.setState(juce::Button::buttonNormal);
    button.setToggleState(true, juce::dontSendNotification);
    const auto on = render(button);
    button.setState(juce::Button::buttonOver);
    const auto onHovered = render(button);
    button.setState(juce::Button::buttonNormal);
    saveForInspection(off, "button_off");
    saveForInspection(on, "button_on");

    const auto sameImage = [](const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                    return false;
        return true;
    };
    EXPECT_TRUE(sameImage(off, offHeld));
    EXPECT_TRUE(sameImage(on, onHovered));

    // The pushed-in cap is darker, and its shadow stops short of the bottom rows.
    EXPECT_GT(brightness(off.getPixelAt(17, 10)), brightness(on.getPixelAt(17, 10)) + 15.0f);
    const auto rowAlpha = [](const juce::Image& image, int y)
    {
        int alpha = 0;
        for (int x = 0; x < image.getWidth(); ++x)
            alpha = juce::jmax(alpha, (int)image.getPixelAt(x, y).getAlpha());
        return alpha;
    };
    // Row 39 is the last of 40. The raised cap's shadow reaches it, while the pushed-in one leaves
    // rows 38 and 39 fully transparent.
    EXPECT_GT(rowAlpha(off, 39), 0);
    EXPECT_EQ(rowAlpha(on, 38), 0);
    EXPECT_EQ(rowAlpha(on, 39), 0);
}

TEST_F(EditorFixture, PushButtonFitsItsPictureUniformlyAndCentred)
{
    BlackPushButton button;
    // 70 × 80 fitted into 70 × 40 scales by 0.5 to 35 × 40, centred at x 17.5 to 52.5. So columns
    // 0, 16, 53 and 69 stay empty, and (35, 16) lies on the picture.
    button.setSize(70, 40); // wider than the picture's aspect: half size, empty bands left and right
    const auto image = render(button);

    for (int y = 0; y < 40; ++y)
    {
        for (int x : {0, 16, 53, 69})
            ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 0) << x << ", " << y;
    }
    EXPECT_EQ(image.getPixelAt(35, 16).getAlpha(), 255);
}

namespace
{
struct MarkCase
{
    juce::Rectangle<int> area;
    std::vector<juce::Point<int>> marked;
    std::vector<juce::Point<int>> clear;
};

class HighlightMarks : public ::testing::TestWithParam<MarkCase>
{
};

struct BarePanel : public HBXUI<Dqm359AudioProcessor>
{
};
} // namespace

TEST_P(HighlightMarks, LieOnTheAreasEdgeColumnsAndRows)
{
    BarePanel panel;
    panel.setSize(300, 525);
    // Index 0 is set straight into the map; no control is registered.
    panel.highlights[0] = {GetParam().area, juce::Colour(0xff00ff00)};
    const auto image = render(panel);

    for (auto p : GetParam().marked)
        EXPECT_EQ(image.getPixelAt(p.x, p.y), juce::Colour(0xff00ff00)) << p.toString();
    for (auto p : GetParam().clear)
        EXPECT_EQ(image.getPixelAt(p.x, p.y).getAlpha(), 0) << p.toString();
}

// Each stroke is a fifth of its side: 100 gives 20, 141 gives 28.2, 35 gives 7 and 50 gives 10.
// The right and bottom strokes sit on x + width and y + height, one past the area. For example,
// rows 246 to 265 are marked on column 36, and row 266 is clear.
INSTANTIATE_TEST_SUITE_P(
    Areas, HighlightMarks,
    ::testing::Values(
        // The frequency knob: strokes 20 long on columns 36 and 136, rows 246 and 346.
        MarkCase{{36, 246, 100, 100},
                 {{36, 246},
                  {36, 265},
                  {136, 246},
                  {136, 265},
                  {36, 326},
                  {36, 345},
                  {136, 345},
                  {55, 246},
                  {116, 246},
                  {135, 246},
                  {36, 346},
                  {55, 346},
                  {116, 346},
                  {135, 346}},
                 {{35, 250},
                  {37, 250},
                  {135, 250},
                  {137, 250},
                  {36, 266},
                  {36, 325},
                  {56, 246},
                  {115, 246},
                  {136, 346},
                  {40, 245},
                  {40, 247},
                  {40, 347},
                  {86, 296}}},
        // The three listen buttons: 28.2 high, 7 wide, on columns 235 and 270, rows 85 and 226.
        MarkCase{{235, 85, 35, 141},
                 {{235, 85},
                  {235, 112},
                  {270, 85},
                  {270, 112},
                  {235, 198},
                  {270, 225},
                  {241, 85},
                  {263, 85},
                  {269, 226},
                  {235, 226}},
                 {{234, 90},
                  {236, 90},
                  {269, 90},
                  {271, 90},
                  {235, 114},
                  {235, 196},
                  {242, 85},
                  {262, 85},
                  {270, 226},
                  {250, 150}}},
        // No width: only the vertical strokes, on one column.
        MarkCase{{100, 100, 0, 50},
                 {{100, 100}, {100, 109}, {100, 140}, {100, 149}},
                 {{100, 150}, {100, 120}, {99, 100}, {101, 100}}},
        // Nothing at all: neither width nor height.
        MarkCase{{100, 100, 0, 0}, {}, {{100, 100}, {99, 99}}}));

TEST(HBXUIRegistry, KeepsEveryRegistrationAndMapsToTheLatestIndex)
{
    BarePanel panel;
    juce::Component a, b;
    panel.registerParamControl(1, &a);
    panel.registerParamControl(1, &a);
    panel.registerParamControl(2, &a);
    panel.registerParamControl(2, &b);

    // Duplicate registrations are kept in order, while controlParams maps each control to the
    // index it was last registered under: a to 2. Registering never creates highlights.
    EXPECT_EQ(panel.paramControls[1], (std::vector<juce::Component*>{&a, &a}));
    EXPECT_EQ(panel.paramControls[2], (std::vector<juce::Component*>{&a, &b}));
    EXPECT_EQ(panel.controlParams.size(), 2u);
    EXPECT_EQ(panel.controlParams[&a], 2);
    EXPECT_TRUE(panel.highlights.empty());
}

TEST(HBXUIHighlights, LaterIndicesDrawOverEarlierOnes)
{
    BarePanel panel;
    panel.setSize(100, 100);
    // Index 2 is inserted before index 1, yet is drawn over it, so drawing follows index order,
    // not insertion order. (10, 10) is a corner of both areas and takes index 2's colour. (30, 26)
    // lies on index 1's right edge, within its lower stroke of 4 (rows 26 to 29), where index 2
    // has no mark.
    panel.highlights[2] = {{10, 10, 50, 50}, juce::Colour(0xff0000ff)};
    panel.highlights[1] = {{10, 10, 20, 20}, juce::Colour(0xffff0000)};
    const auto image = render(panel);

    EXPECT_EQ(image.getPixelAt(10, 10), juce::Colour(0xff0000ff));
    EXPECT_EQ(image.getPixelAt(30, 26), juce::Colour(0xffff0000)); // index 1 alone
}

TEST_F(EditorFixture, ArtworkHasItsSizesAndTheKnobLayersClearTheCorners)
{
    auto& p = panel();
    for (const auto& half : {p.panelImage, p.sideImage})
    {
        // Both 300 × 1050 halves are opaque, having no alpha channel.
        EXPECT_EQ(half.getBounds(), juce::Rectangle<int>(0, 0, 300, 1050));
        EXPECT_FALSE(half.hasAlphaChannel());
    }
    EXPECT_EQ(p.inLed->getNormalImage().getBounds(), juce::Rectangle<int>(0, 0, 40, 40));
    EXPECT_EQ(p.inButton->offImage.getBounds(), juce::Rectangle<int>(0, 0, 70, 80));
    EXPECT_EQ(p.inButton->onImage.getBounds(), juce::Rectangle<int>(0, 0, 70, 80));

    // The turned layers must never show a corner: nothing visible beyond 80 px.
    for (auto* knob : {&p.frequencyKnob->knob1Image, &p.frequencyKnob->knob2Image,
                       &p.frequencyKnob->shadingImage, &p.frequencyKnob->topImage, &p.rangeKnob->topImage})
    {
        ASSERT_EQ(knob->getBounds(), juce::Rectangle<int>(0, 0, 200, 200));
        for (int y = 0; y < 200; ++y)
        {
            for (int x = 0; x < 200; ++x)
            {
                // The layers are 200 × 200 and are rotated about their centre. A disc of radius 80
                // fits inside the square at any angle, so pixels beyond 80 px must be transparent
                // or a corner would show while turning.
                if (std::hypot(x + 0.5 - 100.0, y + 0.5 - 100.0) > 80.0)
                {
                    ASSERT_EQ(knob->getPixelAt(x, y).getAlpha(), 0) << x << ", " << y;
                }
            }
        }
    }
}
