#pragma once

#include <juce_core/juce_core.h>

namespace quenwick
{

// Walks the boxes of an MP4 or QuickTime file, as FFmpeg's demuxer will, and refuses one whose
// tables claim more than the file's bytes can hold: a table longer than its box, more samples
// or chunks than the file has bytes. FFmpeg sizes its index from those claims before it reads a
// sample (a 33 KB file claiming 50 million samples costs it 1.2 GB and many seconds). A file
// that is not MP4 passes. The stream is left where it was.
juce::Result checkMp4Boxes (juce::InputStream& in);

} // namespace quenwick
