#include "plugin/PluginProcessor.h"
#include "ui/PluginEditor.h"

Dqm359AudioProcessor::Dqm359AudioProcessor() {}
juce::AudioProcessorEditor* Dqm359AudioProcessor::createEditor() { return new Dqm359AudioProcessorEditor (*this); }
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new Dqm359AudioProcessor(); }
