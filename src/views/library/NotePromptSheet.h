#pragma once

#include "views/library/SheetBase.h"

namespace quenwick
{

class PlayerModel;

// "Add Note" over the current loop, or "Edit Note": a name and comma-separated tags.
class NotePromptSheet : public SheetBase
{
public:
    explicit NotePromptSheet (PlayerModel& model);
    ~NotePromptSheet() override;

    void commit();
    void cancel();

    void layoutContent (juce::Rectangle<int> area) override;
    int contentHeight() const override { return 126; }
    void focusFirstField() override;
    void keepTypedText() override;

    PlayerModel& model;
    LabelledField nameField { "Name" };
    LabelledField tagsField { "Tags" };
};

} // namespace quenwick
