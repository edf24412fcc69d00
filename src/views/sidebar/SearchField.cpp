#include "views/sidebar/SearchField.h"

#include "views/sidebar/Sidebar.h"

namespace quenwick
{

void configureSearchField (juce::TextEditor& field, const juce::String& placeholder,
                           std::function<void (const juce::String&)> onText)
{
    configureSearchField (field, placeholder);
    wireSearchField (field, onText);

    const auto handOver = [&field, onText = std::move (onText)] { if (onText) onText (field.getText()); };
    field.onFocusLost = handOver;
    field.onReturnKey = [&field, handOver]
    {
        handOver();
        field.giveAwayKeyboardFocus();
    };
    field.onEscapeKey = [&field]
    {
        clearSearchField (field);
        field.giveAwayKeyboardFocus();
    };
}

void clearSearchField (juce::TextEditor& field)
{
    field.setText ({}, false);
    if (field.onTextChange)
        field.onTextChange();
}

void showSearchText (juce::TextEditor& field, const juce::String& text)
{
    if (! field.hasKeyboardFocus (true) && field.getText() != text)
        field.setText (text, false);
}

} // namespace quenwick
