#pragma once

#include <juce_core/juce_core.h>

namespace quenwick
{

// What tells a file apart from itself changed or replaced: its size, its modification time in
// nanoseconds and its inode, so that a file replaced within the same second by one of the same
// size is still told apart. A size of -1 when the file cannot be read.
struct FileStamp
{
    juce::int64 size = -1, modifiedNs = 0, inode = 0;
    bool operator== (const FileStamp&) const = default;
};

FileStamp fileStampOf (const juce::File& file);

} // namespace quenwick
