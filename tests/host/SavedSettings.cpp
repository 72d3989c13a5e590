/*
 * Pulls the plug-in's own settings out of the state a JUCE host saves. pluginBytesIn unwraps a VST
 * 3 host's XML, whose IComponent child holds the component bytes as base64, and passes any other
 * state through unchanged. settingsValuesIn then finds the settings tag in those raw bytes and
 * reads its five attributes in parameter order.
 */
#include "SavedSettings.h"

juce::MemoryBlock pluginBytesIn(const juce::MemoryBlock& hostState)
{
    if (auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int)hostState.getSize()))
        if (auto* component = xml->getChildByName("IComponent"))
        {
            juce::MemoryBlock bytes;
            bytes.fromBase64Encoding(component->getAllSubText());
            return bytes;
        }

    // Anything that is not JUCE's XML, or has no IComponent child, is returned unchanged.
    return hostState;
}

std::vector<float> savedSettingsValues(juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation(state);
    return settingsValuesIn(pluginBytesIn(state));
}

std::vector<float> settingsValuesIn(const juce::MemoryBlock& bytes)
{
    // The state holds binary headers with zero bytes around the text.
    const std::string text(static_cast<const char*>(bytes.getData()), bytes.getSize());
    const auto start = text.find("<HBXDQM359SETTINGS ");
    // If start is npos, this search also returns npos, so the single check below covers both
    // misses.
    const auto end = text.find("/>", start);

    if (start == std::string::npos || end == std::string::npos)
        return {};

    const auto element = juce::parseXML(juce::String(text.substr(start, end + 2 - start)));

    if (element == nullptr)
        return {};

    std::vector<float> values;

    for (auto* name : {"Frequency", "Range", "HF", "Listen", "In"})
        values.push_back((float)element->getDoubleAttribute(name, -1.0));

    return values;
}
