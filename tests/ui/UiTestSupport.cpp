#include "UiTestSupport.h"

#include <cstdlib>

namespace uitest
{
namespace
{
// One GUI initialisation for the whole test program: the message manager and the
// desktop are process-wide and do not like being set up twice.
class JuceGuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Everything here paints offscreen. Without a DISPLAY, JUCE would still try ":0.0",
        // and so might latch on to an X server that another test starts and later stops.
        setenv("DISPLAY", ":none", 1);
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { gui.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new JuceGuiEnvironment());
} // namespace

std::ostream& operator<<(std::ostream& out, const HostEvent& event)
{
    const char* const kinds[]{"begin", "change", "end"};
    out << kinds[event.kind] << "(" << event.index;
    if (event.kind == HostEvent::change)
        out << ", " << event.value;
    return out << ")";
}

RecordingHost::RecordingHost(juce::AudioProcessor& p) : processor(p)
{
    processor.addListener(this);
}

RecordingHost::~RecordingHost()
{
    processor.removeListener(this);
}

void RecordingHost::audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value)
{
    events.push_back(changeOf(index, value));
}

void RecordingHost::audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index)
{
    events.push_back(beginOf(index));
}

void RecordingHost::audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index)
{
    events.push_back(endOf(index));
}

EditorFixture::EditorFixture()
{
    editor.reset(dynamic_cast<Dqm359AudioProcessorEditor*>(processor.createEditorIfNeeded()));
    // A second in, the panel asks for versions: here a port nobody listens on, never the network.
    editor->mainUI->versionServerAddress = "http://127.0.0.1:9";
}

EditorFixture::~EditorFixture()
{
    // As a host's wrapper closes the window.
    processor.editorBeingDeleted(editor.get());
    editor.reset();
}

DQM359UI& EditorFixture::panel()
{
    return *editor->mainUI;
}

juce::MouseEvent mouseAt(juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods,
                         juce::Point<float> downPosition, int clicks, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component,
                            &component, now, downPosition, now, clicks, dragged);
}

void click(juce::Component& component)
{
    const auto centre = component.getLocalBounds().getCentre().toFloat();
    component.mouseDown(
        mouseAt(component, centre, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), centre));
    component.mouseUp(mouseAt(component, centre, juce::ModifierKeys(), centre));
}

float brightness(juce::Colour colour)
{
    return (colour.getRed() + colour.getGreen() + colour.getBlue()) / 3.0f;
}

juce::Image render(juce::Component& component)
{
    juce::Image image(juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g(image);
    component.paintEntireComponent(g, true);
    return image;
}

juce::File saveForInspection(const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile("rendered");
    folder.createDirectory();
    const auto file = folder.getChildFile(name + ".png");
    file.deleteFile();

    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
    return file;
}
} // namespace uitest
