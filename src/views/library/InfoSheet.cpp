/*
 * Edits a track's title, soloist, instrument and year through the model's pending trackInfoPrompt.
 * The constructor fills the fields from the prompt; saving copies the typed text back into it
 * before the model commits, and cancelling drops it. A sheet whose prompt has gone saves nothing.
 */
#include "views/library/InfoSheet.h"

#include "model/PlayerModel.h"

namespace quenwick
{

InfoSheet::InfoSheet (PlayerModel& m) : SheetBase ("Edit info", 360), model (m)
{
    for (auto* field : { &titleField, &soloistField, &instrumentField, &yearField })
    {
        addAndMakeVisible (*field);
        bindSheetKeys (field->editor, *this);
    }

    if (const auto& prompt = model.trackInfoPrompt)
    {
        titleField.editor.setText (prompt->title, false);
        soloistField.editor.setText (prompt->soloist, false);
        instrumentField.editor.setText (prompt->instrument, false);
        yearField.editor.setText (prompt->year, false);
    }

    onSave = [this] { commit(); };
    onCancel = [this] { cancel(); };
}

InfoSheet::~InfoSheet() = default;

void InfoSheet::commit()
{
    if (! model.trackInfoPrompt.has_value())
        return;

    // commitTrackInfoPrompt takes no text, so the prompt must hold the typed values first.
    keepTypedText();
    model.commitTrackInfoPrompt();
}

void InfoSheet::keepTypedText()
{
    if (! model.trackInfoPrompt.has_value())
        return;

    auto& prompt = *model.trackInfoPrompt;
    prompt.title = titleField.editor.getText();
    prompt.soloist = soloistField.editor.getText();
    prompt.instrument = instrumentField.editor.getText();
    prompt.year = yearField.editor.getText();
}

void InfoSheet::cancel()
{
    // Cleared before the change is announced, so that a listener finds no prompt pending.
    model.trackInfoPrompt.reset();
    model.sendChangeMessage();
}

void InfoSheet::layoutContent (juce::Rectangle<int> area)
{
    for (auto* field : { &titleField, &soloistField, &instrumentField, &yearField })
    {
        // A short area squeezes the lower rows: 100 pixels give rows of 36, 36, 8 and 0.
        field->setBounds (area.removeFromTop (juce::jmin (36, area.getHeight())));
        area.removeFromTop (juce::jmin (10, area.getHeight()));
    }
}

void InfoSheet::focusFirstField()
{
    if (titleField.editor.isShowing())
        titleField.editor.grabKeyboardFocus();
}

} // namespace quenwick
