#pragma once

#include <optional>

#include <juce_core/juce_core.h>

#include "base/Outcome.h"
#include "library/LibraryRecords.h"

namespace quenwick
{

// The document in a library.json text, or why the text is not a readable library. Never throws.
Outcome<LibraryDocument> readLibraryText (const juce::String& text);

// The same without the reason.
std::optional<LibraryDocument> parseLibraryText (const juce::String& text);

// The library.json text of a document: JSON with an indent of 2, no trailing newline. Never throws.
juce::String writeLibraryText (const LibraryDocument& document);

} // namespace quenwick
