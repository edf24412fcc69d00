#pragma once

#include <utility>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// What a built popup menu offers, read and run without showing it.
namespace quenwick::test
{

inline juce::StringArray itemTexts (const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.add (it.getItem().isSeparator ? "-" : it.getItem().text);
    return texts;
}

inline const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}

// Whether the item is enabled; a missing item fails the test.
inline bool isEnabledItem (const juce::PopupMenu& menu, const juce::String& text)
{
    const auto* item = findItem (menu, text);
    EXPECT_NE (item, nullptr) << text;
    return item != nullptr && item->isEnabled;
}

// Runs the item as choosing it would: only an enabled item with an id the framework triggers.
inline void runItem (const juce::PopupMenu& menu, const juce::String& text)
{
    const auto* item = findItem (menu, text);
    ASSERT_NE (item, nullptr) << text;
    ASSERT_TRUE (item->isEnabled) << text;
    ASSERT_NE (item->itemID, 0) << text;
    item->action();
}

} // namespace quenwick::test
