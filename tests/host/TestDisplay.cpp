/*
 * Provides an X display for tests that open editor windows. It uses DISPLAY when that is set;
 * otherwise it forks an Xvfb server, learns the display number through a pipe and exports it as
 * DISPLAY. prepare then connects once to install a process-wide handler that ignores X errors and
 * to create the window-manager atoms. Any failure text is left in error, and the destructor stops
 * only a server this object started.
 */
#include "TestDisplay.h"

#include <X11/Xlib.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Replaces Xlib's default handler, which ends the process; Xlib ignores the returned value.
int tolerateXError(Display*, XErrorEvent*)
{
    return 0;
}

// The atoms JUCE looks up without creating them, expecting a window
// manager to have made them.
const char* const windowManagerAtoms[] = {
    "WM_PROTOCOLS",  "WM_TAKE_FOCUS",       "WM_DELETE_WINDOW",    "WM_CHANGE_STATE",
    "WM_STATE",      "_NET_WM_PING",        "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"};
} // namespace

TestDisplay::TestDisplay()
{
    auto name = juce::SystemStats::getEnvironmentVariable("DISPLAY", {});

    if (name.isEmpty())
    {
        name = startPrivateServer();

        if (name.isEmpty())
            return;

        setenv("DISPLAY", name.toRawUTF8(), 1);
    }

    error = prepare(name);
}

TestDisplay::~TestDisplay()
{
    // serverPid is 0 when DISPLAY was already set and -1 when fork failed, so neither case sends a
    // kill.
    if (serverPid > 0)
    {
        kill(serverPid, SIGTERM);
        waitpid(serverPid, nullptr, 0);
    }
}

juce::String TestDisplay::startPrivateServer()
{
    int report[2];

    if (pipe(report) != 0)
    {
        error = "no pipe for Xvfb's display number";
        return {};
    }

    const auto reportFd = std::to_string(report[1]);
    serverPid = fork();

    if (serverPid == 0)
    {
        // The server must not outlive a test run that crashes or is killed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(report[0]);

        if (auto devNull = open("/dev/null", O_WRONLY); devNull >= 0)
        {
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
        }

        // -displayfd: pick a free display number and report it;
        // -noreset: keep the atoms made below once their connection closes.
        execlp("Xvfb", "Xvfb", "-displayfd", reportFd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
               "1280x1024x24", (char*)nullptr);
        _exit(127);
    }

    close(report[1]);

    juce::String number;

    // Reads one byte at a time until the newline Xvfb writes after the number. If the server dies
    // without reporting, read hits EOF instead of blocking, because the parent closed its own
    // write end above.
    for (char c = 0; serverPid > 0 && read(report[0], &c, 1) == 1 && c != '\n';)
        number += c;

    close(report[0]);

    // A failed fork, a failed exec (exit 127 with nothing written) or any non-digit text all count
    // as no server.
    if (serverPid < 0 || number.isEmpty() || !number.containsOnly("0123456789"))
    {
        error = "could not start Xvfb (install the Debian package xvfb)";
        return {};
    }

    return ":" + number;
}

juce::String TestDisplay::prepare(const juce::String& displayName)
{
    auto* display = XOpenDisplay(displayName.toRawUTF8());

    if (display == nullptr)
        return "cannot open X display " + displayName;

    XSetErrorHandler(tolerateXError);

    Atom atoms[std::size(windowManagerAtoms)];
    // False for only_if_exists creates the atoms instead of only looking them up; XSync waits
    // until the server has handled the request before the connection closes.
    XInternAtoms(display, const_cast<char**>(windowManagerAtoms), (int)std::size(windowManagerAtoms), False,
                 atoms);
    XSync(display, False);
    XCloseDisplay(display);
    return {};
}
