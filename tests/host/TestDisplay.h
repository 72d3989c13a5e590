#pragma once

#include <juce_core/juce_core.h>

/** The X display the editor tests open their windows on: the one named in
    DISPLAY, or else a private Xvfb server on a free display number, which lives
    as long as this object.

    A bare X server has no window manager, so the atoms that a window manager
    normally creates (WM_PROTOCOLS and the like) are missing and JUCE would give
    up on the display; they are created here first. X errors are tolerated for
    the whole process instead of ending it, as a host must when plug-ins share
    its display.

    Create it before JUCE first touches the display (before any JUCE GUI
    initialisation, in the host or in a loaded plug-in). A server it starts ends
    with this object, or with the process if that dies first.
*/
class TestDisplay
{
public:
    TestDisplay();
    ~TestDisplay();

    /** True when a display could be opened. */
    bool isAvailable() const noexcept { return error.isEmpty(); }

    /** Why no display is available; empty when one is. */
    const juce::String& getError() const noexcept { return error; }

private:
    juce::String startPrivateServer();
    juce::String prepare(const juce::String& displayName);

    int serverPid = 0; // the Xvfb this object started, if any
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE(TestDisplay)
};
