#pragma once

#include <vector>

#include <juce_core/juce_core.h>

#include "library/LibraryRecords.h"
#include "library/LibraryStore.h"
#include "model/ExcerptFiles.h"
#include "model/PlayerModel.h"

namespace quenwick
{

// What an import job hands back to the message thread.
struct ImportResultMessage
{
    juce::WeakReference<PlayerModel> model;
    int32_t generation = 0;
    std::vector<ImportItem> items;
    std::vector<juce::String> skippedFileNames;
    juce::String title;
};

// What an excerpt job hands back to the message thread.
struct ExcerptResultMessage
{
    juce::WeakReference<PlayerModel> model;
    int32_t generation = 0;
    juce::String error; // empty on success
    ImportScanResult scan;
    Track track;
    juce::String range;
    juce::String destination;
};

// What a copy job hands back: the saved items with the names their copies got in Media.
struct ImportCopyResultMessage
{
    juce::WeakReference<PlayerModel> model;
    std::vector<CopiedImportItem> copied;
};

// "a, b, c, d +2 more": at most four names, then how many were left out.
juce::String listOfNames (const std::vector<juce::String>& names);

} // namespace quenwick
