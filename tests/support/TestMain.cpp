#include <cstdlib>

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include "support/Display.h"

// The message manager lives for the whole run, on this thread, so that timers, posted
// messages and the store's debounced save behave as they do in the application.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Given no display, JUCE connects to ":0.0": another run's X server, which may go away
    // mid-test and take this process with it.
    if (const auto* display = std::getenv ("DISPLAY"); display == nullptr || *display == 0)
        ::setenv ("DISPLAY", quenwick::test::noDisplay, 1);

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
