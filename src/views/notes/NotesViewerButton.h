#pragma once

#include "ui/FlatWidgets.h"

namespace quenwick
{

// The large button between the player and the notes viewer: "Notes viewer" in the notes panel,
// "Back to player" in the viewer.
class NotesViewerButton : public FlatButtonBase
{
public:
    NotesViewerButton();
    ~NotesViewerButton() override;

    void paint (juce::Graphics&) override;

    bool backToPlayer = false;
};

} // namespace quenwick
