/*
 * Sets up and feeds a borderless search field whose text is passed on through one callback.
 * Typing, Return, Escape and losing the focus lead to the same hand-over, so the receiver can get
 * the same text more than once. clearSearchField() relies on that callback being installed as
 * onTextChange.
 */
#include "views/library/SearchField.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace quenwick
{

void configureSearchField (juce::TextEditor& field, const juce::String& placeholder,
                           std::function<void (const juce::String&)> onText)
{
    field.setFont (getUiFont (11.0f));
    for (auto id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                     juce::TextEditor::focusedOutlineColourId })
        field.setColour (id, juce::Colour (0x00000000));
    field.setBorder (juce::BorderSize<int> (0));
    field.setIndents (2, 0);
    field.setJustification (juce::Justification::centredLeft);
    field.setSelectAllWhenFocused (false);
    applySearchFieldTheme (field, placeholder);

    // Copied into several of the editor's callbacks; the reference stays valid because the field
    // itself owns them.
    const auto handOver = [&field, onText = std::move (onText)] { if (onText) onText (field.getText()); };
    field.onTextChange = handOver;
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
    // setText with false sends no change, so the callback is run by hand; an unconfigured field
    // may have none.
    field.setText ({}, false);
    if (field.onTextChange)
        field.onTextChange();
}

void showSearchText (juce::TextEditor& field, const juce::String& text)
{
    if (! field.hasKeyboardFocus (true) && field.getText() != text)
        field.setText (text, false);
}

void applySearchFieldTheme (juce::TextEditor& field, const juce::String& placeholder)
{
    field.setColour (juce::TextEditor::textColourId, Palette::ink());
    field.applyColourToAllText (Palette::ink());
    field.setTextToShowWhenEmpty (placeholder, Palette::mutedInk());
    field.repaint();
}

} // namespace quenwick
