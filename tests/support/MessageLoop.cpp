#include "tests/support/MessageLoop.h"

#include <juce_events/juce_events.h>

namespace juce
{
// The loop step that MessageManager::runDispatchLoopUntil is made of; that call itself
// only exists with modal loops, which the plug-in rightly keeps switched off.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace testsupport
{
namespace
{
struct Ticker : juce::Timer
{
    explicit Ticker(std::function<void()> callback) : onTick(std::move(callback))
    {
        if (onTick)
            startTimer(10);
    }

    void timerCallback() override { onTick(); }

    std::function<void()> onTick;
};

void dispatchOnce()
{
    if (!juce::dispatchNextMessageOnSystemQueue(true))
        juce::Thread::sleep(1);
}
} // namespace

bool runMessageLoopUntil(const std::function<bool()>& done, int limitMs, std::function<void()> onTick)
{
    const Ticker ticker(std::move(onTick));
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)limitMs;

    while (!done())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        dispatchOnce();
    }

    return true;
}

void runMessageLoopFor(int milliseconds)
{
    const auto end = juce::Time::currentTimeMillis() + milliseconds;

    do
        dispatchOnce();
    while (juce::Time::currentTimeMillis() < end);
}
} // namespace testsupport
