/*
 * Wraps the raw VST 2 effect pointer that JUCE's host keeps, so tests can call its dispatcher
 * directly. When the instance is not VST 2, the pointer is null and every call does nothing and
 * returns 0 or empty text.
 */
#include "Vst2Effect.h"

#include <gtest/gtest.h>

Vst2Effect::Vst2Effect(juce::AudioPluginInstance& instance)
    : effect(static_cast<Vst2::AEffect*>(HostedPlugin::getVst2Effect(instance)))
{
    if (effect == nullptr)
        ADD_FAILURE() << "not a hosted VST 2 effect";
}

juce::pointer_sized_int Vst2Effect::dispatch(int opcode, int index, juce::pointer_sized_int value, void* ptr,
                                             float opt) const
{
    return effect != nullptr ? effect->dispatcher(effect, opcode, index, value, ptr, opt) : 0;
}

juce::String Vst2Effect::getText(int opcode, int index) const
{
    // The buffer is zeroed, so an opcode that writes nothing yields an empty string.
    char text[256] = {};
    dispatch(opcode, index, 0, text);
    return juce::String::fromUTF8(text);
}

juce::pointer_sized_int Vst2Effect::canDo(const char* capability) const
{
    return dispatch(Vst2::effCanDo, 0, 0, const_cast<char*>(capability));
}
