#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace quenwick
{

// The borderless search field of the library columns: every change goes to onText, Return
// leaves the field, Escape empties it and leaves it. The editor posts its text changes, so
// whatever ends the typing hands the text over at once as well: a refresh that runs before the
// posted change must not find the model behind the field.
void configureSearchField (juce::TextEditor& field, const juce::String& placeholder,
                           std::function<void (const juce::String&)> onText);

// Empties the field and hands over the empty text at once.
void clearSearchField (juce::TextEditor& field);

// The model's text into the field, unless the user is typing there: what was just typed may
// not have reached the model yet.
void showSearchText (juce::TextEditor& field, const juce::String& text);

// The theme's colours for the field's text and placeholder, the typed text included.
void applySearchFieldTheme (juce::TextEditor& field, const juce::String& placeholder);

} // namespace quenwick
