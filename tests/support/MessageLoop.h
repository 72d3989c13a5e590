#pragma once

#include <functional>

namespace testsupport
{
/** Runs this thread's message loop until done() holds or limitMs have passed; returns
    whether it held. onTick, when given, is called from a timer every 10 ms meanwhile.

    The limit is a safety net against a broken test hanging, not a measurement. Call it
    on the message thread, as often as needed.
*/
bool runMessageLoopUntil(const std::function<bool()>& done, int limitMs = 10000,
                         std::function<void()> onTick = {});

/** Runs this thread's message loop for about the given time, for checks that something
    did not happen.
*/
void runMessageLoopFor(int milliseconds);
} // namespace testsupport
