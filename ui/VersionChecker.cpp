#include "ui/VersionChecker.h"

juce::String VersionChecker::getDefaultServerAddress() { return "http://www.hbxaudio.example"; }
VersionChecker::Result VersionChecker::evaluate (const juce::String&, const juce::String&) { return {}; }
VersionChecker::VersionChecker() = default;
VersionChecker::~VersionChecker() = default;
void VersionChecker::start (const juce::String&, std::function<void (Result)>) {}
