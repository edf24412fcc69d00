/*
 * Takes the name and tags of a note, new or existing, through the model's pending notePrompt. The
 * fields start with the prompt's text, commit() writes them back before the model acts on it, and
 * cancel() discards the prompt and announces the change. Without a pending prompt, commit() and
 * keepTypedText() do nothing.
 */
#include "views/library/NotePromptSheet.h"

#include "model/PlayerModel.h"

namespace quenwick
{

// The heading is chosen once, here: a prompt with a lickId edits that note, otherwise one is
// added.
NotePromptSheet::NotePromptSheet (PlayerModel& m)
    : SheetBase (m.notePrompt.has_value() && m.notePrompt->lickId.has_value() ? "Edit Note" : "Add Note", 340), model (m)
{
    for (auto* field : { &nameField, &tagsField })
    {
        addAndMakeVisible (*field);
        bindSheetKeys (field->editor, *this);
    }
    // Entering the field keeps the tags unselected, so typing does not replace them.
    tagsField.editor.setSelectAllWhenFocused (false);

    if (const auto& prompt = model.notePrompt)
    {
        nameField.editor.setText (prompt->name, false);
        tagsField.editor.setText (prompt->tags, false);
    }

    onSave = [this] { commit(); };
    onCancel = [this] { cancel(); };
}

NotePromptSheet::~NotePromptSheet() = default;

void NotePromptSheet::commit()
{
    if (! model.notePrompt.has_value())
        return;

    keepTypedText();
    model.commitNotePrompt();
}

void NotePromptSheet::keepTypedText()
{
    if (! model.notePrompt.has_value())
        return;

    model.notePrompt->name = nameField.editor.getText();
    model.notePrompt->tags = tagsField.editor.getText();
}

void NotePromptSheet::cancel()
{
    model.notePrompt.reset();
    model.sendChangeMessage();
}

void NotePromptSheet::layoutContent (juce::Rectangle<int> area)
{
    nameField.setBounds (area.removeFromTop (juce::jmin (36, area.getHeight())));
    area.removeFromTop (juce::jmin (10, area.getHeight()));
    tagsField.setBounds (area.removeFromTop (juce::jmin (36, area.getHeight())));
}

void NotePromptSheet::focusFirstField()
{
    if (nameField.editor.isShowing())
        nameField.editor.grabKeyboardFocus();
}

} // namespace quenwick
