/*
 * Declares a sheet whose content is text it draws itself rather than child components, so paint
 * depends on the rectangle that layoutContent stored before it.
 */
#pragma once

#include "views/sheets/SheetBase.h"

namespace quenwick
{

// A yes-or-no question with an explanatory body.
class ConfirmPrompt : public SheetBase
{
public:
    ConfirmPrompt (juce::String title, juce::String body, juce::String confirmLabel,
                   std::function<void()> confirm, std::function<void()> cancel);
    ~ConfirmPrompt() override;

    void layoutContent (juce::Rectangle<int> area) override;
    int contentHeight() const override;
    void paint (juce::Graphics&) override;

    juce::String body;
    juce::Rectangle<int> contentArea;
};

} // namespace quenwick
