#pragma once

#include <functional>
#include <map>
#include <memory>

#include "model/PromptKind.h"
#include "views/sheets/SheetBase.h"

namespace quenwick
{

class FileChooserBox;

// Dims the whole window and shows one sheet, for the most urgent pending prompt of the model.
// It swallows clicks meant for the panels beneath. The add-audio chooser the model asks for
// covers the window the overlay lies in.
class PromptOverlay : public juce::Component,
                      private juce::FocusChangeListener
{
public:
    explicit PromptOverlay (PlayerModel& model);
    ~PromptOverlay() override;

    void refresh();
    PromptKind activePromptKind() const;
    std::unique_ptr<SheetBase> makeSheet (PromptKind kind);

    // Makes the sheet of a prompt whose sheet lives in a room of its own (the link-tool sheet),
    // handed in by whoever puts the rooms together; a kind without a maker shows nothing.
    using SheetMaker = std::function<std::unique_ptr<SheetBase> (PlayerModel&)>;
    void setSheetMaker (PromptKind kind, SheetMaker maker);

    FileChooserBox* getFileChooser() const { return fileChooser.get(); }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override {}
    void focusOfChildComponentChanged (FocusChangeType) override;

    SheetBase* getSheet() const { return sheet.get(); }

    // Gives the shown sheet the keys: its first field (or the place typing was at), else the
    // sheet itself. The framework drops a focus request made while its window does not have the
    // system's focus (a window just shown, a menu's window just gone), so this is asked again
    // whenever the window or the main component gets the focus, until a field of the sheet has it.
    void claimKeyboard();

    PlayerModel& model;
    std::unique_ptr<SheetBase> sheet;
    PromptKind kind = PromptKind::none;
    juce::String importKey;

private:
    void showFileChooserIfAsked();
    // Every move of the keys, also from one field of the sheet to another, which the sheet's
    // parents are not told of.
    void globalFocusChanged (juce::Component* focused) override;
    void noteFocusedField();

    std::map<PromptKind, SheetMaker> sheetMakers;
    std::unique_ptr<FileChooserBox> fileChooser;
    bool firstFieldPending = false;
    // The field of the sheet that last had the keys, for the window to give them back to.
    juce::Component::SafePointer<juce::Component> lastField;
    std::optional<SheetBase::TypingPlace> resumePlace;
};

} // namespace quenwick
