#pragma once

#include <functional>

#include <juce_core/juce_core.h>

namespace quenwick
{

// Files that are replaced whole, never left half written: the new content goes to a temporary
// file beside the target, which is synced, renamed over the target, and the folder synced, so
// that a kill, a crash or a full disk at any moment leaves either the old file or the new one.

// Writes all of data, however many writes it takes; false on an error.
bool writeAll (int fd, const char* data, size_t size);

// The content of a file replaced by the given bytes.
juce::Result replaceFileWithData (const juce::File& target, const void* data, size_t size);

// Takes the bytes of a file being written, piece by piece; false when they could not be written.
using ByteSink = std::function<bool (const char* data, size_t size)>;

// The content of a file replaced by what `produce` hands to the sink it is given, in as many
// pieces as it likes; produce returns false when it stopped early, which leaves the target as it was.
juce::Result replaceFileWithPieces (const juce::File& target, const std::function<bool (const ByteSink&)>& produce);

// The content of a file replaced by a copy of another file's.
juce::Result replaceFileWithCopy (const juce::File& target, const juce::File& source);

// Whether a file name is one of the temporary files that replacing `targetName` makes.
bool isTemporaryFileOf (const juce::String& fileName, const juce::String& targetName);

// Deletes what replacing `targetName` in the folder left behind when a run was killed mid-way.
void removeLeftoverTemporaryFiles (const juce::File& folder, const juce::String& targetName);

} // namespace quenwick
