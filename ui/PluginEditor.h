#pragma once

#include "plugin/PluginProcessor.h"
#include "ui/DQM359UI.h"

#include <memory>

/** The plug-in's window: a fixed 300 x 525 editor whose only child is the front panel.
    It also answers the host's control-highlight requests from the panel's registry.
*/
class Dqm359AudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    /** Builds the panel for the processor and shows it. */
    explicit Dqm359AudioProcessorEditor(Dqm359AudioProcessor& processorToEdit);

    /** Deletes the panel before the editor base goes. */
    ~Dqm359AudioProcessorEditor() override;

    /** Draws nothing: the panel covers the editor. */
    void paint(juce::Graphics& g) override;

    /** Marks the controls of a parameter with the host's colour, or removes the
        marks; an index without controls marks nothing. */
    void setControlHighlight(ParameterControlHighlightInfo info) override;

    /** The parameter index of exactly this control, or -1 when it operates none. */
    int getControlParameterIndex(juce::Component& control) override;

    /** The front panel. */
    std::unique_ptr<DQM359UI> mainUI;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Dqm359AudioProcessorEditor)
};
