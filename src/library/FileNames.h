#pragma once

#include <juce_core/juce_core.h>

namespace quenwick
{

// The file called name directly inside folder. getChildFile would follow "..", "/" and a
// leading "~" (a home folder) out of it; names come from library.json, which a user can edit,
// and from files the user picked, so a slash becomes "_" and "", "." and ".." become "_".
juce::File fileInFolder (const juce::File& folder, const juce::String& name);

// Like getNonexistentChildFile without brackets (stem + suffix, then stem2 + suffix, ...; an
// underscore before the number when the stem ends in a digit), through fileInFolder.
juce::File nonexistentFileInFolder (const juce::File& folder, const juce::String& stem, const juce::String& suffix);

// True for a regular file, or a link to one. Opening a named pipe blocks until someone writes
// to it and a device may never end, so nothing else is ever read as a library or media file.
bool isRegularFile (const juce::File& file);

} // namespace quenwick
