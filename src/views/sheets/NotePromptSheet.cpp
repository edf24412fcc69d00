/*
 * Edits a note's name and tags in text fields and offers known tags as chips. The constructor
 * fills both fields from the pending prompt and binds their keys to save and cancel. From then on
 * each change of the tags text rebuilds the chips, and a clicked chip changes that text in turn.
 * The model holds the prompt: saving first writes the typed text into it, then commits.
 */
#include "views/sheets/NotePromptSheet.h"

#include "model/PlayerModel.h"

namespace quenwick
{

NotePromptSheet::NotePromptSheet (PlayerModel& m)
    : SheetBase (m.getNotePrompt().has_value() && m.getNotePrompt()->lickId.has_value() ? "Edit Note" : "Add Note", 340),
      model (m),
      knownTags (m.collectNoteTags())
{
    if (const auto& prompt = model.getNotePrompt())
    {
        // False sends no change message, as filling in the stored text is not typing.
        nameField.editor.setText (prompt->name, false);
        tagsField.editor.setText (prompt->tags, false);
    }

    for (auto* field : { &nameField, &tagsField })
    {
        addAndMakeVisible (*field);
        bindSheetKeys (field->editor, *this);
    }

    // Typing goes on after the tags already there.
    tagsField.editor.setSelectAllWhenFocused (false);
    // Posted by the editor, so a chip is never deleted inside its own click.
    tagsField.editor.onTextChange = [this] { updateTagSuggestions(); };

    onSave = [this] { save(); };
    onCancel = [this] { cancel(); };
    updateTagSuggestions();
}

NotePromptSheet::~NotePromptSheet() = default;

void NotePromptSheet::save()
{
    // The commit call carries no text, so the typed text must reach the prompt first.
    keepTypedText();
    model.commitNotePrompt();
}

void NotePromptSheet::keepTypedText()
{
    model.keepNotePromptText (nameField.editor.getText(), tagsField.editor.getText());
}

void NotePromptSheet::cancel()
{
    model.cancelNotePrompt();
}

void NotePromptSheet::updateTagSuggestions()
{
    suggestions.clear();

    for (const auto& tag : suggestedTags (knownTags, tagsField.editor.getText()))
    {
        auto chip = std::make_unique<TagSuggestion> (tag);
        // The tag is captured by value, since the loop variable is gone by the time of a click.
        chip->onClick = [this, tag] { applyTagSuggestion (tag); };
        addChildComponent (*chip);
        suggestions.push_back (std::move (chip));
    }

    resized();
}

void NotePromptSheet::applyTagSuggestion (const juce::String& tag)
{
    auto& editor = tagsField.editor;
    // True sends the change message, so the chips are rebuilt for the longer text.
    editor.setText (textWithTag (editor.getText(), tag), true);
    editor.grabKeyboardFocus();
    editor.moveCaretToEnd();
}

void NotePromptSheet::layoutContent (juce::Rectangle<int> area)
{
    // Takes at most what is left, so a short area gives empty strips. In full the strips are 36 +
    // 12 + 36 + 6 + 16 + 4 + 16 = 126, the value of contentHeight().
    const auto take = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };

    nameField.setBounds (take (36));
    take (12);
    tagsField.setBounds (take (36));
    take (6);

    auto row = take (16);
    bool secondRow = false;
    int x = row.getX();
    int left = row.getWidth();

    for (auto& chip : suggestions)
    {
        const int w = juce::jmin (row.getWidth(), chip->getIdealWidth());

        // In a row 300 wide, chips of 140 and 150 go at offsets 0 and 144 and leave 2, so a third
        // of 60 wraps. Once the second row is in use, a chip that does not fit is hidden, but a
        // narrower one after it may still be placed.
        if (w > left)
        {
            if (secondRow)
            {
                chip->setVisible (false);
                continue;
            }

            take (4);
            row = take (16);
            secondRow = true;
            x = row.getX();
            left = row.getWidth();
        }

        chip->setBounds (x, row.getY(), w, row.getHeight());
        chip->setVisible (true);
        const int gap = juce::jmin (4, left - w);
        x += w + gap;
        left -= w + gap;
    }
}

void NotePromptSheet::focusFirstField()
{
    if (nameField.editor.isShowing())
    {
        nameField.editor.grabKeyboardFocus();
        nameField.editor.selectAll();
    }
}

} // namespace quenwick
