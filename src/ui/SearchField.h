#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace quenwick
{

// The look and keys of a search field: no border, the UI font, a muted placeholder; every
// change goes to onChange, Return gives the focus away, Escape empties the field first.
void configureSearchField (juce::TextEditor& field, const juce::String& placeholder);
void wireSearchField (juce::TextEditor& field, std::function<void (const juce::String&)> onChange);
void applySearchFieldTheme (juce::TextEditor& field, const juce::String& placeholder);

// A search field whose text also reaches onText when Return or a lost focus ends
// the typing and at once when Escape empties it. The editor posts its text changes, so
// whatever ends the typing hands the text over at once as well: a refresh that runs before the
// posted change must not find the model behind the field.
void configureSearchField (juce::TextEditor& field, const juce::String& placeholder,
                           std::function<void (const juce::String&)> onText);

// Empties the field and hands over the empty text at once.
void clearSearchField (juce::TextEditor& field);

// The model's text into the field, unless the user is typing there: what was just typed may
// not have reached the model yet.
void showSearchText (juce::TextEditor& field, const juce::String& text);

} // namespace quenwick
