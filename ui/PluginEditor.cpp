#include "ui/PluginEditor.h"

Dqm359AudioProcessorEditor::Dqm359AudioProcessorEditor (Dqm359AudioProcessor& p) : juce::AudioProcessorEditor (p)
{
    setSize (300, 525);
}
