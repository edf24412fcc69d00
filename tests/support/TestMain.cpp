#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

// The message manager lives for the whole run, on this thread, so that timers, posted
// messages and the store's debounced save behave as they do in the application.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
