#pragma once

#include <juce_events/juce_events.h>
#include <functional>

/** Runs this thread's message loop until done() holds or boundMs have passed, with
    onTick() called from a timer every 10 ms meanwhile; returns done().

    The bound is a generous safety net, not a measurement. JUCE cannot restart a
    stopped loop, so call this once per juce::ScopedJuceInitialiser_GUI.
*/
inline bool runMessageLoopUntil(std::function<bool()> done, int boundMs, std::function<void()> onTick = {})
{
    struct Ticker : juce::Timer
    {
        void timerCallback() override
        {
            if (onTick)
                onTick();

            if (done() || juce::Time::getMillisecondCounter() >= endTime)
            {
                stopTimer();
                juce::MessageManager::getInstance()->stopDispatchLoop();
            }
        }

        std::function<bool()> done;
        std::function<void()> onTick;
        juce::uint32 endTime = 0;
    };

    Ticker ticker;
    ticker.done = done;
    ticker.onTick = std::move(onTick);
    ticker.endTime = juce::Time::getMillisecondCounter() + (juce::uint32)boundMs;
    ticker.startTimer(10);

    juce::MessageManager::getInstance()->runDispatchLoop();
    return done();
}
