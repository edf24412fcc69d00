/*
 * Edits the model's track info prompt through four text fields and a row of colour swatches. The
 * constructor fills them from the prompt, and selectedColour then holds the chosen label, with the
 * swatches following it. Saving first writes everything back into the prompt through keepTypedText
 * and then commits; the commit takes no values itself, so that order must stay.
 */
#include "views/sheets/InfoSheet.h"

#include "model/PlayerModel.h"
#include "ui/Palette.h"

namespace quenwick
{

InfoSheet::InfoSheet (PlayerModel& m) : SheetBase ("Edit info", 360), model (m)
{
    for (auto* field : { &songField, &soloistField, &instrumentField, &yearField })
    {
        addAndMakeVisible (*field);
        bindSheetKeys (field->editor, *this);
    }

    // Without a prompt the fields stay empty and the colour stays at label 0.
    if (const auto& prompt = model.getTrackInfoPrompt())
    {
        songField.editor.setText (prompt->title, false);
        soloistField.editor.setText (prompt->soloist, false);
        instrumentField.editor.setText (prompt->instrument, false);
        yearField.editor.setText (prompt->year, false);
        selectedColour = prompt->colorLabel;
    }

    // Label 0 means no colour and has a swatch too, hence <= and one swatch more than
    // numColourLabels.
    for (int label = 0; label <= numColourLabels; ++label)
    {
        auto swatch = std::make_unique<SwatchButton> (label);
        swatch->selected = label == selectedColour;
        swatch->setTooltip (label == 0 ? juce::String ("No colour") : labelName (label));
        swatch->onClick = [this, label] { selectColour (label); };
        addAndMakeVisible (*swatch);
        swatches.push_back (std::move (swatch));
    }

    onSave = [this] { save(); };
    onCancel = [this] { cancel(); };
}

InfoSheet::~InfoSheet() = default;

void InfoSheet::selectColour (int label)
{
    selectedColour = label;
    for (auto& swatch : swatches)
        swatch->setSelected (swatch->label == label);
}

void InfoSheet::save()
{
    // Once no prompt is pending, a save neither keeps nor commits anything.
    if (! model.getTrackInfoPrompt().has_value())
        return;

    keepTypedText();
    model.commitTrackInfoPrompt();
}

void InfoSheet::keepTypedText()
{
    TrackInfoPrompt prompt;
    prompt.title = songField.editor.getText();
    prompt.soloist = soloistField.editor.getText();
    prompt.instrument = instrumentField.editor.getText();
    prompt.year = yearField.editor.getText();
    prompt.colorLabel = selectedColour;
    model.keepTrackInfoPromptText (prompt);
}

void InfoSheet::cancel()
{
    model.cancelTrackInfoPrompt();
}

void InfoSheet::layoutContent (juce::Rectangle<int> area)
{
    // Takes strips off the top, down to nothing when the area runs out. In full they add up to
    // four times 36 + 12, then 12 + 3 + 18, which is the 225 of contentHeight; change both
    // together.
    const auto take = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };

    for (auto* field : { &songField, &soloistField, &instrumentField, &yearField })
    {
        field->setBounds (take (36));
        take (12);
    }

    colourCaptionArea = take (12);
    take (3);

    auto row = take (18);
    for (auto& swatch : swatches)
    {
        swatch->setBounds (row.removeFromLeft (juce::jmin (18, row.getWidth())));
        row.removeFromLeft (juce::jmin (6, row.getWidth()));
    }
}

void InfoSheet::paint (juce::Graphics& g)
{
    SheetBase::paint (g);
    paintFieldCaption (g, "Colour", colourCaptionArea);
}

void InfoSheet::focusFirstField()
{
    if (songField.editor.isShowing())
        songField.editor.grabKeyboardFocus();
}

} // namespace quenwick
