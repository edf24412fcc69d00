#pragma once

#include <vector>

#include <juce_core/juce_core.h>

#include "library/LibraryRecords.h"

namespace quenwick
{

// The folder of temporary excerpt, extracted-sound, recording and download files.
juce::File excerptFolder();

// Whether the file lies in the excerpt folder, at any depth.
bool isInExcerptFolder (const juce::File& file);

// Deletes what of the offered files is ours to delete (in the excerpt folder).
void cleanUpExcerptFiles (const std::vector<ImportItem>& items);

} // namespace quenwick
