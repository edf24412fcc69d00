#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quenwick
{

// A text editor that goes on where it was when its window gets the focus back from another
// window: it takes the focus back, and keeps its caret and selection rather than selecting its
// whole text, so that what is typed next goes on from there, and a click places the caret.
// Focus that comes to it from inside its window selects its text, when asked to, as usual.
class TextField : public juce::TextEditor, private juce::FocusChangeListener
{
public:
    TextField();
    ~TextField() override;

    // Hides the framework's setter, which has no getter, so that the field knows the choice.
    void setSelectAllWhenFocused (bool shouldSelectAll);

    // Takes the focus back as it was left: the caret and the selection stay, whatever the
    // select-all choice, so that typing goes on there.
    void grabKeyboardFocusKeepingCaret();

    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

private:
    void globalFocusChanged (juce::Component* focused) override;
    void stopWaitingForWindow();

    bool selectAllWhenFocused = false;
    bool lostWithWindow = false;
    bool keepingCaret = false;
};

} // namespace quenwick
