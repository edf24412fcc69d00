#pragma once

#include "views/sheets/SheetBase.h"

namespace quenwick
{

// Asks for one name: a new group's, or a group's new name.
class NamePrompt : public SheetBase
{
public:
    NamePrompt (juce::String title, const juce::String& initialName,
                std::function<void (const juce::String&)> save, std::function<void()> cancel);
    ~NamePrompt() override;

    void layoutContent (juce::Rectangle<int> area) override;
    int contentHeight() const override { return 36; }
    void focusFirstField() override;
    void keepTypedText() override { if (onKeep) onKeep (nameField.editor.getText()); }

    std::function<void (const juce::String&)> onKeep;

    LabelledField nameField { "name" };
};

} // namespace quenwick
