#pragma once

#include <functional>
#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/FlatWidgets.h"
#include "ui/TextField.h"

namespace quenwick
{

// The card of every modal question: title, content, Cancel and Save. Escape cancels and Return
// saves.
class SheetBase : public juce::Component
{
public:
    SheetBase (juce::String title, int width);
    ~SheetBase() override;

    virtual void layoutContent (juce::Rectangle<int> area) = 0;
    virtual int contentHeight() const = 0;
    virtual void focusFirstField() {}
    virtual bool isImportSheet() const { return false; }

    // Writes what was typed back into the prompt while it is still pending, so that a sheet
    // built for it again (after a more urgent prompt, or more files) starts from there.
    virtual void keepTypedText() {}

    // Where the caret was, so that a sheet built again for the same prompt (more files joining
    // an import) lets typing go on there rather than over its first field.
    struct TypingPlace
    {
        juce::String field;
        int caret = 0;
        int scrollY = 0;
    };

    virtual std::optional<TypingPlace> typingPlace() const { return std::nullopt; }
    virtual bool resumeTyping (const TypingPlace&) { return false; }

    int sheetHeight() const { return contentHeight() + 96; }

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    std::function<void()> onSave;
    std::function<void()> onCancel;
    juce::String title;
    int width;
    SmallButton cancelButton { "Cancel" };
    SmallButton saveButton { "Save" };
};

// Return in the editor saves the sheet, Escape cancels it.
void bindSheetKeys (juce::TextEditor& editor, SheetBase& sheet);

// A field's caption: small, bold and muted, on one line.
void paintFieldCaption (juce::Graphics& g, const juce::String& caption, juce::Rectangle<int> area);

// A captioned single-line text field.
class LabelledField : public juce::Component
{
public:
    explicit LabelledField (juce::String caption);
    ~LabelledField() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    TextField editor;
    juce::String caption;
};

} // namespace quenwick
