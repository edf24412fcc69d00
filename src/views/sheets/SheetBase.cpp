/*
 * Supplies the frame that the sheets share: a title, two buttons, and a content area that the
 * subclass fills through layoutContent(). Buttons and keys all end in the same two callbacks,
 * onSave and onCancel, which the subclass or its builder sets after construction. Keys reach them
 * by two ways: keyPressed() when the sheet gets the key, and bindSheetKeys() for a text editor's
 * own Return and Escape. The captioned field used by the sheets is here too.
 */
#include "views/sheets/SheetBase.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace quenwick
{

SheetBase::SheetBase (juce::String titleText, int sheetWidth)
    : title (std::move (titleText)), width (sheetWidth)
{
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (saveButton);
    saveButton.isActive = true;
    saveButton.repaint();

    // Read at click time, so the subclass's actions are the ones that run.
    cancelButton.onClick = [this] { if (onCancel) onCancel(); };
    saveButton.onClick = [this] { if (onSave) onSave(); };
    setWantsKeyboardFocus (true);
}

SheetBase::~SheetBase() = default;

void SheetBase::paint (juce::Graphics& g)
{
    g.fillAll (Palette::surface());
    g.setColour (Palette::border());
    g.drawRect (getLocalBounds(), 1);

    g.setColour (legibleTextColour (Palette::mutedInk(), Palette::surface(), 10.0f, FontStyle::bold));
    g.setFont (getUiFont (10.0f, FontStyle::bold));
    const int w = getWidth(), h = getHeight();
    g.drawText (title, juce::Rectangle<int> (18, 18, juce::jmax (0, w - 36), juce::jmin (juce::jmax (0, h - 36), 14)),
                juce::Justification::centredLeft, false);
}

bool SheetBase::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // With Shift, Command or Alt held the key is not consumed, so shortcuts go on to the parent
    // components.
    if (mods.isShiftDown() || mods.isCommandDown() || mods.isAltDown())
        return false;

    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        if (onCancel)
            onCancel();
        // Escape and Return count as handled even with no callback set, so they do not travel on
        // to components behind the sheet.
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        if (onSave)
            onSave();
        return true;
    }
    return false;
}

void SheetBase::resized()
{
    // Margins 2 × 18, title 26, buttons 22 and gap 12 add up to the 96 that sheetHeight() puts on
    // top of contentHeight(); change them together. Each cut is limited to what is left, so a
    // squeezed sheet loses content height first.
    auto inner = getLocalBounds().reduced (18);
    inner.setSize (juce::jmax (0, inner.getWidth()), juce::jmax (0, inner.getHeight()));

    inner.removeFromTop (juce::jmin (26, inner.getHeight()));
    auto buttons = inner.removeFromBottom (juce::jmin (22, inner.getHeight()));

    // Placed from the right edge inwards, so Save gets its width before Cancel.
    saveButton.setBounds (buttons.removeFromRight (juce::jmin (saveButton.getIdealWidth(), buttons.getWidth())));
    buttons.removeFromRight (juce::jmin (8, buttons.getWidth()));
    cancelButton.setBounds (buttons.removeFromRight (juce::jmin (cancelButton.getIdealWidth(), buttons.getWidth())));

    inner.removeFromBottom (juce::jmin (12, inner.getHeight()));
    layoutContent (inner);
}

void bindSheetKeys (juce::TextEditor& editor, SheetBase& sheet)
{
    // The editor's callbacks look up the sheet and its action when the key is pressed, so actions
    // set after binding still run, and a deleted sheet is skipped.
    juce::Component::SafePointer<SheetBase> safe (&sheet);
    editor.onReturnKey = [safe] { if (safe != nullptr && safe->onSave) safe->onSave(); };
    editor.onEscapeKey = [safe] { if (safe != nullptr && safe->onCancel) safe->onCancel(); };
}

LabelledField::LabelledField (juce::String captionText) : caption (std::move (captionText))
{
    addAndMakeVisible (editor);
    editor.setFont (getUiFont (11.0f));
    // setFont applies to text added later; this call also covers text already present.
    editor.applyFontToAllText (getUiFont (11.0f));
    editor.setColour (juce::TextEditor::backgroundColourId, Palette::windowBackground().withAlpha ((juce::uint8) 0x80));
    editor.setColour (juce::TextEditor::textColourId, Palette::ink());
    editor.setSelectAllWhenFocused (true);
    editor.setIndents (6, 3);
}

LabelledField::~LabelledField() = default;

void paintFieldCaption (juce::Graphics& g, const juce::String& caption, juce::Rectangle<int> area)
{
    // Fields lie on a sheet.
    g.setColour (legibleTextColour (Palette::mutedInk(), Palette::surface(), 8.0f, FontStyle::bold));
    g.setFont (getUiFont (8.0f, FontStyle::bold));
    g.drawText (caption, area, juce::Justification::centredLeft, false);
}

void LabelledField::paint (juce::Graphics& g)
{
    paintFieldCaption (g, caption, { 0, 0, getWidth(), juce::jmin (getHeight(), 12) });
}

void LabelledField::resized()
{
    // The caption has the top 12 pixels, followed by a gap of 2; in a field 36 high the editor
    // gets 22.
    editor.setBounds (0, 14, getWidth(), juce::jmax (0, getHeight() - 14));
}

} // namespace quenwick
