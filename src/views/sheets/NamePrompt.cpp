/*
 * Asks for a single name in a text field that starts with the given one; saving passes on the text
 * as it stands, even when empty.
 */
#include "views/sheets/NamePrompt.h"

namespace quenwick
{

NamePrompt::NamePrompt (juce::String titleText, const juce::String& initialName,
                        std::function<void (const juce::String&)> save, std::function<void()> cancel)
    : SheetBase (std::move (titleText), 320)
{
    addAndMakeVisible (nameField);
    nameField.editor.setText (initialName, false);
    // The callback is moved into the lambda because the parameter ends with the constructor; an
    // empty one is skipped.
    onSave = [this, save = std::move (save)] { if (save) save (nameField.editor.getText()); };
    onCancel = std::move (cancel);
    bindSheetKeys (nameField.editor, *this);
}

NamePrompt::~NamePrompt() = default;

void NamePrompt::layoutContent (juce::Rectangle<int> area)
{
    nameField.setBounds (area.withHeight (juce::jmin (36, area.getHeight())));
}

void NamePrompt::focusFirstField()
{
    if (nameField.editor.isShowing())
    {
        nameField.editor.grabKeyboardFocus();
        // Selected as a whole, so typing replaces the old name.
        nameField.editor.selectAll();
    }
}

} // namespace quenwick
