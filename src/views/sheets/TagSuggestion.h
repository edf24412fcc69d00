#pragma once

#include <vector>

#include "ui/FlatWidgets.h"

namespace quenwick
{

// A clickable "+ tag" chip under the note sheet's tags field. It never takes the keyboard focus
// from the field.
class TagSuggestion : public FlatButtonBase
{
public:
    explicit TagSuggestion (juce::String tag);
    ~TagSuggestion() override;

    int getIdealWidth() const;
    void paint (juce::Graphics&) override;

    juce::String tag;
};

// The known tags (in their order) offered for the tags text typed so far: not those already
// typed before the last comma, not the one being typed in full, and, while a fragment is being
// typed, only those containing it.
std::vector<juce::String> suggestedTags (const std::vector<juce::String>& knownTags, const juce::String& tagsText);

// The tags text with the fragment after the last comma replaced by the tag and ", ".
juce::String textWithTag (const juce::String& tagsText, const juce::String& tag);

} // namespace quenwick
