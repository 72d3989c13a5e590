/*
 * Answers the host's highlight requests by joining the bounds of a parameter's registered controls
 * into one area kept in the panel's highlights, and maps a control back to its parameter index
 * through the panel's registry.
 */
#include "ui/PluginEditor.h"

Dqm359AudioProcessorEditor::Dqm359AudioProcessorEditor(Dqm359AudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor(processorToEdit)
{
    setSize(300, 525);
    mainUI = std::make_unique<DQM359UI>(&processorToEdit);
    addAndMakeVisible(mainUI.get(), 0);
}

Dqm359AudioProcessorEditor::~Dqm359AudioProcessorEditor()
{
    mainUI.reset();
}

void Dqm359AudioProcessorEditor::paint(juce::Graphics&) {}

void Dqm359AudioProcessorEditor::setControlHighlight(ParameterControlHighlightInfo info)
{
    auto& panel = *mainUI;

    if (info.isHighlighted)
    {
        const auto controls = panel.paramControls.find(info.parameterIndex);

        if (controls != panel.paramControls.end() && !controls->second.empty())
        {
            auto area = controls->second.front()->getBounds();

            // A knob at (10, 10, 50, 50) and a button at (100, 20, 40, 30) give the area (10, 10,
            // 130, 50).
            for (size_t i = 1; i < controls->second.size(); ++i)
                area = area.getUnion(controls->second[i]->getBounds());

            panel.highlights[info.parameterIndex] = {area, info.suggestedColour};
        }
    }
    else
    {
        panel.highlights.erase(info.parameterIndex);
    }

    // The marks are drawn only in paintOverChildren, so the panel must repaint to show or clear
    // them.
    panel.repaint();
}

int Dqm359AudioProcessorEditor::getControlParameterIndex(juce::Component& control)
{
    const auto entry = mainUI->controlParams.find(&control);
    return entry != mainUI->controlParams.end() ? entry->second : -1;
}
