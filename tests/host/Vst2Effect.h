#pragma once

#include "HostedPlugin.h"

// Within a namespace of its own, as JUCE's hosting code includes them, so the
// C names stay out of the global one.
namespace Vst2
{
struct AEffect;
#include <pluginterfaces/vst2.x/aeffectx.h>
} // namespace Vst2

/** Direct calls into the VST 2 effect behind a hosted instance, for what JUCE's
    host reads but does not hand on (unique ID, version codes, capability
    answers, the plug-in's own parameter texts). */
class Vst2Effect
{
public:
    /** Records a test failure when the instance is not a hosted VST 2 effect. */
    explicit Vst2Effect(juce::AudioPluginInstance& instance);

    /** The effect record, or null. */
    const Vst2::AEffect* get() const noexcept { return effect; }

    /** Sends an opcode to the effect's dispatcher. */
    juce::pointer_sized_int dispatch(int opcode, int index = 0, juce::pointer_sized_int value = 0,
                                     void* ptr = nullptr, float opt = 0.0f) const;

    /** Runs an opcode that writes a text into a buffer, and returns the text. */
    juce::String getText(int opcode, int index = 0) const;

    /** The effect's answer to effCanDo. */
    juce::pointer_sized_int canDo(const char* capability) const;

private:
    Vst2::AEffect* effect = nullptr;
};
