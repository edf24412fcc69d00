/*
 * Sets up a text editor as a search field and carries its text to a callback. The two-argument
 * configureSearchField sets look and key behaviour, and ends in applySearchFieldTheme, which can
 * be called again by itself when the palette changes. The three-argument one adds wireSearchField,
 * then replaces its Return and Escape handlers with ones that hand the text over at once. In the
 * other direction, showSearchText writes into the field without notifying.
 */
#include "ui/SearchField.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace quenwick
{

void configureSearchField (juce::TextEditor& field, const juce::String& placeholder)
{
    field.setMultiLine (false);
    field.setBorder ({ 0, 0, 0, 0 });
    field.setIndents (2, 0);
    field.setJustification (juce::Justification::centredLeft);
    field.setFont (getUiFont (11.0f, FontStyle::regular));
    field.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    field.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    field.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00000000));
    field.setSelectAllWhenFocused (false);
    field.setEscapeAndReturnKeysConsumed (true);
    applySearchFieldTheme (field, placeholder);
}

void applySearchFieldTheme (juce::TextEditor& field, const juce::String& placeholder)
{
    field.setColour (juce::TextEditor::textColourId, Palette::ink());
    // Setting textColourId alone affects only text inserted later, so the text already there is
    // recoloured too.
    field.applyColourToAllText (Palette::ink(), true);
    field.setTextToShowWhenEmpty (placeholder, Palette::mutedInk());
}

void wireSearchField (juce::TextEditor& field, std::function<void (const juce::String&)> onChange)
{
    field.onTextChange = [&field, onChange] { onChange (field.getText()); };
    field.onReturnKey = [&field] { field.giveAwayKeyboardFocus(); };
    field.onEscapeKey = [&field]
    {
        field.setText ({}, true);
        field.giveAwayKeyboardFocus();
    };
}

void configureSearchField (juce::TextEditor& field, const juce::String& placeholder,
                           std::function<void (const juce::String&)> onText)
{
    configureSearchField (field, placeholder);
    // Gets a copy of onText, because the original is moved into handOver below.
    wireSearchField (field, onText);

    const auto handOver = [&field, onText = std::move (onText)] { if (onText) onText (field.getText()); };
    field.onFocusLost = handOver;
    field.onReturnKey = [&field, handOver]
    {
        // Giving the focus away fires onFocusLost, which runs handOver again, so onText can
        // receive the same text more than once.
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
    // Set silently, then onTextChange is called directly, so the empty text arrives before this
    // returns.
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
