#pragma once

#include <juce_core/juce_core.h>
#include <functional>

/** Asks the maker's web server, once and off the message thread, which version of
    the plug-in it announces, and hands the outcome back on the message thread.
    (Placeholder: the real implementation replaces this file.) */
class VersionChecker
{
public:
    /** What the panel's update link should do after a check. */
    enum class Outcome
    {
        leaveUnchanged,
        hideLink,
        showLink
    };

    /** The outcome of one check, and the link text when the link is to be shown. */
    struct Result
    {
        Outcome outcome = Outcome::leaveUnchanged;
        juce::String linkText;
    };

    /** The server the check and the downloads link use unless told otherwise. */
    static juce::String getDefaultServerAddress();

    /** Decides from a versions document what the link should do. */
    static Result evaluate (const juce::String& body, const juce::String& ownVersion);

    VersionChecker();
    /** Safe while a request is pending: its outcome is then never delivered. */
    ~VersionChecker();

    /** Starts one request for serverAddress + "/versions.xml"; onDone runs on the
        message thread, unless this checker has been destroyed first. */
    void start (const juce::String& serverAddress, std::function<void (Result)> onDone);
};
