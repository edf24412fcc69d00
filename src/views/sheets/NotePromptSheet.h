#pragma once

#include <memory>
#include <vector>

#include "views/sheets/SheetBase.h"
#include "views/sheets/TagSuggestion.h"

namespace quenwick
{

class PlayerModel;

// "Add Note" over the current loop, or "Edit Note": a name and comma-separated tags, with the
// library's tags offered as chips under the tags field.
class NotePromptSheet : public SheetBase
{
public:
    explicit NotePromptSheet (PlayerModel& model);
    ~NotePromptSheet() override;

    void save();
    void cancel();
    void updateTagSuggestions();
    void applyTagSuggestion (const juce::String& tag);

    void layoutContent (juce::Rectangle<int> area) override;
    int contentHeight() const override { return 126; }
    void focusFirstField() override;
    void keepTypedText() override;

    PlayerModel& model;
    LabelledField nameField { "name" };
    LabelledField tagsField { juce::String::fromUTF8 ("tags \xe2\x80\x94 comma separated, e.g. ii-V, blues") };
    std::vector<juce::String> knownTags;
    std::vector<std::unique_ptr<TagSuggestion>> suggestions;
};

} // namespace quenwick
