/*
 * Shows a question as wrapped text on a SheetBase: the body's measured height sets the content
 * height, layoutContent stores where the text goes, and paint draws it there. The two callbacks
 * become the base's save and cancel hooks.
 */
#include "views/sheets/ConfirmPrompt.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace quenwick
{

ConfirmPrompt::ConfirmPrompt (juce::String titleText, juce::String bodyText, juce::String confirmLabel,
                              std::function<void()> confirm, std::function<void()> cancel)
    : SheetBase (std::move (titleText), 360), body (std::move (bodyText))
{
    cancelButton.setText ("Cancel");
    saveButton.setText (confirmLabel);
    onSave = std::move (confirm);
    onCancel = std::move (cancel);
}

ConfirmPrompt::~ConfirmPrompt() = default;

void ConfirmPrompt::layoutContent (juce::Rectangle<int> area)
{
    contentArea = area;
}

int ConfirmPrompt::contentHeight() const
{
    return measureTextHeight (body, (float) (width - 36)) + 4;
}

void ConfirmPrompt::paint (juce::Graphics& g)
{
    SheetBase::paint (g);

    juce::AttributedString text;
    text.append (body, getUiFont (11.0f), Palette::ink());

    juce::TextLayout layout;
    // The huge height is no real limit: the text wraps by width alone, and getHeight() then gives
    // the height it takes up.
    layout.createLayout (text, (float) contentArea.getWidth(), 10000000.0f);
    layout.draw (g, contentArea.toFloat().withHeight (layout.getHeight()));
}

} // namespace quenwick
