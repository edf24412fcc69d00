#include "ui/TextField.h"

#include <utility>

namespace quenwick
{

TextField::TextField() = default;

TextField::~TextField()
{
    stopWaitingForWindow();
}

void TextField::setSelectAllWhenFocused (bool shouldSelectAll)
{
    selectAllWhenFocused = shouldSelectAll;
    if (! keepingCaret)
        juce::TextEditor::setSelectAllWhenFocused (shouldSelectAll);
}

void TextField::grabKeyboardFocusKeepingCaret()
{
    if (hasKeyboardFocus (false))
        return;

    // Off until the focus goes again, as for a window that comes back.
    const bool wasKeeping = std::exchange (keepingCaret, true);
    juce::TextEditor::setSelectAllWhenFocused (false);
    grabKeyboardFocus();

    // Not taken (its window lacks the system's focus): a later focus is an ordinary one.
    if (! hasKeyboardFocus (false) && ! wasKeeping)
    {
        keepingCaret = false;
        juce::TextEditor::setSelectAllWhenFocused (selectAllWhenFocused);
    }
}

void TextField::focusGained (FocusChangeType cause)
{
    // Off until the focus goes again: the framework would select all now, and take the click
    // that brought the window back for a click that only focuses.
    if (std::exchange (lostWithWindow, false))
    {
        juce::Desktop::getInstance().removeFocusChangeListener (this);
        if (selectAllWhenFocused)
        {
            keepingCaret = true;
            juce::TextEditor::setSelectAllWhenFocused (false);
        }
    }
    juce::TextEditor::focusGained (cause);
}

void TextField::focusLost (FocusChangeType cause)
{
    // The framework takes the focus from a window that loses the system's focus with this
    // cause and gives it to no one; another window that takes it takes it straight from here.
    auto* now = getCurrentlyFocusedComponent();
    const auto withWindow = now == nullptr ? cause == focusChangedByMouseClick
                                           : now->getTopLevelComponent() != getTopLevelComponent();
    if (withWindow && ! std::exchange (lostWithWindow, true))
        juce::Desktop::getInstance().addFocusChangeListener (this);

    if (std::exchange (keepingCaret, false))
        juce::TextEditor::setSelectAllWhenFocused (selectAllWhenFocused);
    juce::TextEditor::focusLost (cause);
}

void TextField::globalFocusChanged (juce::Component* focused)
{
    if (focused == nullptr || focused->getTopLevelComponent() != getTopLevelComponent())
        return;

    // The window has the focus again. When another window took it straight from this field, the
    // framework gives it to the window, not back here.
    if (focused != this && focused->isParentOf (this) && isShowing() && ! isCurrentlyBlockedByAnotherModalComponent())
        grabKeyboardFocus();
    else
        stopWaitingForWindow();
}

void TextField::stopWaitingForWindow()
{
    if (std::exchange (lostWithWindow, false))
        juce::Desktop::getInstance().removeFocusChangeListener (this);
}

} // namespace quenwick
