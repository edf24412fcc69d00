#pragma once

#include <functional>
#include <optional>

#include <juce_core/juce_core.h>

#include "base/Outcome.h"
#include "library/LibraryRecords.h"

namespace quenwick
{

// The document in a library.json text, or why the text is not a readable library. Never throws.
// The document is built as the text is parsed, without a value tree of the whole file.
Outcome<LibraryDocument> readLibraryText (const juce::String& text);

// The same over the UTF-8 bytes of a file, read where they lie. A large library's tracks are
// read in pieces on several threads, with the same result as one pass.
Outcome<LibraryDocument> readLibraryBytes (const char* data, size_t size);

// The same in one pass on the calling thread.
Outcome<LibraryDocument> readLibraryBytesInOnePass (const char* data, size_t size);

// The same in pieces, on as many threads as there are processors (up to 4); nothing when the
// text is refused or its layout is not one the pieces can be cut from.
std::optional<LibraryDocument> readLibraryBytesInPieces (const char* data, size_t size);

// A text of `total` bytes, handed over by a source a buffer at a time: it fills what it is given
// from the offset asked for and returns how much, 0 at the end, less than 0 on a failure. It may
// be called from several threads at once.
using LibrarySource = std::function<std::ptrdiff_t (char* into, size_t room, uint64_t offset)>;

// The same over such a text. The tracks are read in stretches, one thread each (at most
// `threads`), and piece by piece as they come, so that only a buffer of about pieceBytes a
// thread is held, never the whole text. Nothing when the source failed, or when the text is
// refused or its layout is not one the pieces can be cut from: the caller then reads it whole,
// in one pass, which says why.
std::optional<LibraryDocument> readLibraryFromSource (const LibrarySource& source, uint64_t total, size_t pieceBytes,
                                                      size_t threads = 1);

// The same without the reason.
std::optional<LibraryDocument> parseLibraryText (const juce::String& text);

// The library.json text of a document: JSON with an indent of 2, no trailing newline. Never throws.
juce::String writeLibraryText (const LibraryDocument& document);

// The same text handed to the sink in pieces of about a megabyte, so that a large library is
// never held whole as text; false when the sink refused a piece (the rest is not written).
bool writeLibraryJson (const LibraryDocument& document, const std::function<bool (const char* data, size_t size)>& sink);

} // namespace quenwick
