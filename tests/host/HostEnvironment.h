#pragma once

#include "TestDisplay.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** What a host process sets up once before it loads plug-ins: a display, then
    JUCE with its message manager on this (the test) thread, which thereby acts
    as the host's message thread. */
class HostEnvironment : public ::testing::Environment
{
public:
    void SetUp() override;
    void TearDown() override;

    /** The display of this test run; null before SetUp. */
    static const TestDisplay* getDisplay() noexcept;

    /** Lets queued messages run for a while, as a host's event loop does. */
    static void runMessageLoop(int milliseconds);

private:
    std::unique_ptr<TestDisplay> display;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};
