/*
 * Registers a single HostEnvironment with gtest during static initialisation. Its SetUp then
 * creates the test display and JUCE's GUI initialiser before any test, and TearDown releases them
 * afterwards; the static helpers reach that one instance.
 */
#include "HostEnvironment.h"

namespace
{
HostEnvironment* theEnvironment = nullptr;

// Runs during static initialisation, before main and before any test.
const bool registered = []
{
    theEnvironment = new HostEnvironment(); // gtest takes ownership
    ::testing::AddGlobalTestEnvironment(theEnvironment);
    return true;
}();
} // namespace

void HostEnvironment::SetUp()
{
    display = std::make_unique<TestDisplay>();
    juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
}

void HostEnvironment::TearDown()
{
    // Shutting JUCE down releases the plug-in modules before their display goes.
    juce.reset();
    display.reset();
}

const TestDisplay* HostEnvironment::getDisplay() noexcept
{
    // Returns null while no display exists, which is before SetUp and after TearDown.
    return theEnvironment != nullptr ? theEnvironment->display.get() : nullptr;
}

void HostEnvironment::runMessageLoop(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}
