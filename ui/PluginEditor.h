#pragma once
#include "plugin/PluginProcessor.h"

class Dqm359AudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit Dqm359AudioProcessorEditor (Dqm359AudioProcessor&);
    void paint (juce::Graphics&) override {}
};
