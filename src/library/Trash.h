#pragma once

#include <juce_core/juce_core.h>

namespace quenwick
{

// The per-user data folder: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
juce::File userDataHome();

// Moves a file into the user's freedesktop trash ($XDG_DATA_HOME/Trash, default
// ~/.local/share/Trash) with its .trashinfo, so that the desktop can restore it.
// Returns whether the file is now in the trash.
bool moveFileToTrash (const juce::File& file);

} // namespace quenwick
