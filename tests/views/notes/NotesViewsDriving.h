#pragma once

#include <stdexcept>

#include <gtest/gtest.h>

#include "model/TestLibrary.h"
#include "ui/UiTestUtils.h"

// Clicks and keys as the framework delivers them to the notes views and sheets, and what
// library.json holds after them.
namespace quenwick::test
{

// A press and a release at the component's centre.
inline void click (juce::Component& c, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
{
    const auto centre = c.getLocalBounds().getCentre().toFloat();
    c.mouseDown (mouseAt (c, centre, mods, clicks));
    c.mouseUp (mouseAt (c, centre, mods, clicks));
}

// Replaces the whole text, as typing over a field whose text is selected does.
inline void typeInto (juce::TextEditor& editor, const juce::String& text)
{
    editor.selectAll();
    editor.insertTextAtCaret (text);
}

// The editor posts its Return to itself; it is delivered before this returns.
inline void pressReturn (juce::TextEditor& editor)
{
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    pumpMessagesFor (30);
}

// The track as library.json holds it, after saving at once.
inline Track savedTrack (const TestLibrary& lib, int id)
{
    const auto saved = lib.savedDocument();
    if (! saved.has_value())
        throw std::runtime_error ("library.json unreadable");
    for (const auto& t : saved->tracks)
        if (t.id == idNumber (id))
            return t;
    throw std::runtime_error ("no such track in library.json");
}

} // namespace quenwick::test
