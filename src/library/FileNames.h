#pragma once

#include <string>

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

// A link to the file at path (bytes, which need not be text) named by its last part with every
// byte that is not UTF-8 replaced: a name JUCE's File can hold, and a copy of it can take. Made
// in a new folder of its own inside folder, so that the name is kept as it is; the link alone
// is removed with that folder. Null when the file is no plain file or no link could be made.
juce::File readableLinkTo (const std::string& path, const juce::File& folder);

// Whether the file is a link that readableLinkTo made in folder.
bool isReadableLinkIn (const juce::File& file, const juce::File& folder);

// Removes such a link and its own folder; nothing else.
void removeReadableLink (const juce::File& link, const juce::File& folder);

// True for a regular file, or a link to one. Opening a named pipe blocks until someone writes
// to it and a device may never end, so nothing else is ever read as a library or media file.
bool isRegularFile (const juce::File& file);

// A regular file (or a link to one) that this program may open for reading.
bool isReadableFile (const juce::File& file);

} // namespace quenwick
