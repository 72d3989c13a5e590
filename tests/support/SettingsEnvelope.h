#pragma once
#include <juce_core/juce_core.h>

namespace testsupport
{
/** Any text framed as the processor frames its saved settings: the envelope's magic ("VC2!"),
    the text's length in bytes, the text and a zero byte. */
juce::MemoryBlock settingsEnvelope(const juce::String& text);
} // namespace testsupport
