#pragma once

#include "plugin/PluginProcessor.h"
#include "tests/support/MessageLoop.h"
#include "ui/PluginEditor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace uitest
{
/** What a host sees of the processor: gestures and notified values, in order. */
struct HostEvent
{
    enum Kind
    {
        begin,
        change,
        end
    };

    Kind kind;
    int index;
    float value;

    bool operator==(const HostEvent& other) const
    {
        return kind == other.kind && index == other.index && value == other.value;
    }
};

std::ostream& operator<<(std::ostream& out, const HostEvent& event);

inline HostEvent beginOf(int index)
{
    return {HostEvent::begin, index, 0.0f};
}
inline HostEvent changeOf(int index, float value)
{
    return {HostEvent::change, index, value};
}
inline HostEvent endOf(int index)
{
    return {HostEvent::end, index, 0.0f};
}

/** Listens to a processor like a host's wrapper does and records everything it is told. */
class RecordingHost : public juce::AudioProcessorListener
{
public:
    explicit RecordingHost(juce::AudioProcessor& p);
    ~RecordingHost() override;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override;

    std::vector<HostEvent> events;

private:
    juce::AudioProcessor& processor;
};

/** A processor with its editor open, as a host holds them. */
struct EditorFixture : public ::testing::Test
{
    EditorFixture();
    ~EditorFixture() override;

    Dqm359AudioProcessor processor;
    std::unique_ptr<Dqm359AudioProcessorEditor> editor;
    DQM359UI& panel();
};

/** A mouse event from the desktop's main mouse source, at a position local to the component. */
juce::MouseEvent mouseAt(juce::Component& component, juce::Point<float> position,
                         juce::ModifierKeys mods = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                         juce::Point<float> downPosition = {}, int clicks = 1, bool dragged = false);

/** Presses and releases the mouse in the middle of the component. */
void click(juce::Component& component);

/** The mean of a colour's red, green and blue, 0 to 255. */
float brightness(juce::Colour colour);

/** Paints the component (and its children) into an ARGB image. */
juce::Image render(juce::Component& component);

/** Saves an image as PNG in the build tree's test output folder, for a person to look at. */
juce::File saveForInspection(const juce::Image& image, const juce::String& name);
} // namespace uitest
