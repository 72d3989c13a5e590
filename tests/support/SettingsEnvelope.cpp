/*
 * Writes the magic int, the text's UTF-8 byte count, the text and a trailing zero byte that the
 * count leaves out.
 */
#include "tests/support/SettingsEnvelope.h"

namespace testsupport
{
juce::MemoryBlock settingsEnvelope(const juce::String& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    out.writeInt(0x21324356);
    out.writeInt((int)text.getNumBytesAsUTF8());
    out << text;
    out.writeByte(0);
    return block;
}
} // namespace testsupport
