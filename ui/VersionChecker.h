#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <memory>

/** Asks the maker's web server, once and off the message thread, which version of
    the plug-in it announces, and hands the outcome back on the message thread.

    The request runs on a worker thread with a bounded time-out, so a server that
    never answers cannot freeze the host's user interface. Create, start and
    destroy a checker on the message thread.
*/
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

    /** The server the check and the downloads link use unless told otherwise.
        A reserved name, so that no build ever contacts a real third party; a build
        may replace it with the compile definition DQM359_VERSION_SERVER.
    */
    static juce::String getDefaultServerAddress();

    /** Decides from a versions document what the link should do.

        The root's first direct child whose tag is "DQM359" in any case holds the
        announced version (its whole text, untrimmed). Equal to ownVersion ignoring
        case: hide the link; different: show it with "version " + text + " available";
        no document or no such child: leave the link as it is; any exception: hide it.
    */
    static Result evaluate(const juce::String& body, const juce::String& ownVersion);

    VersionChecker();

    /** Safe while a request is pending: its outcome is then never delivered.
        Does not wait for the request; the worker finishes on its own within its
        time-out, and the framework's shutdown waits for any that have not.
    */
    ~VersionChecker();

    /** Starts one request for serverAddress + "/versions.xml"; onDone runs on the
        message thread, unless this checker has been destroyed first.

        The body is read whatever the response status; no stream, a time-out or an
        oversized body count as no document. A second call drops the first request's
        outcome.
    */
    void start(const juce::String& serverAddress, std::function<void(Result)> onDone);

private:
    struct Request;
    class Workers;

    std::shared_ptr<Request> request;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VersionChecker)
};
