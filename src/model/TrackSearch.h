#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <juce_core/juce_core.h>

#include "library/LibraryRecords.h"

namespace quenwick
{

// What juce::String::toLowerCase makes of each ASCII character in the C library's current
// locale, or 0 where that is not an ASCII character (a Turkish capital I).
struct AsciiLowering
{
    static AsciiLowering ofCurrentLocale();
    char lower[128] {};
    bool plain = false; // A to Z lowered to a to z, every other character kept
};

// Every track's id and searchable text, lower-cased once per version of the track (its stamp)
// instead of on every key, so that a search of a large library is a scan of folded bytes.
// A track is found when its title, soloist or instrument, or the name of one of its notes,
// contains the query, or when the query less its leading "#" is not empty and one of its notes'
// tags contains that; letters are lower-cased as juce::String::toLowerCase lowers them.
class TrackSearchIndex
{
public:
    // Takes in the tracks whose stamps are new; what an unchanged track was folded to is kept,
    // wherever it moved. Positions are those of the list given.
    void update (const TrackList& tracks);

    // The positions of the tracks the query finds, in list order, after an update with the
    // tracks. lowerQuery is trimmed and lower-cased, and not empty. Valid until the next call.
    const std::vector<uint32_t>& find (const TrackList& tracks, const juce::String& lowerQuery);

    // Folds every track of a copy of the list, on any thread; false when keepGoing said stop.
    bool foldAll (const TrackList& tracks, const std::function<bool()>& keepGoing);
    // Takes the folds of an index made by foldAll, unless this one has folded some itself.
    void adopt (TrackSearchIndex&& other);
    size_t unfoldedCount() const { return unfolded; }

    size_t size() const { return entries.size(); }
    const juce::Uuid& idAt (size_t position) const { return entries[position].id; }
    uint64_t stampAt (size_t position) const { return entries[position].stamp; }

private:
    struct Entry
    {
        uint64_t stamp = 0;
        juce::Uuid id = juce::Uuid::null(); // a default juce::Uuid draws random bytes
        uint32_t text = 0, textEnd = 0; // in texts: title, soloist, instrument, note names
        uint32_t tags = 0, tagsEnd = 0; // in tagTexts: the notes' tags
        bool hasFold = false;  // the ranges hold a fold of this track, maybe of an older version
        bool isFolded = false; // ... of this version
    };

    void fold (Entry& entry, const Track& track);
    void foldAllOf (const TrackList& tracks);
    void putInOrder();
    template <typename Found>
    void scan (const std::string& blob, const char* needle, size_t length, bool inTags, Found&& found) const;

    std::vector<Entry> entries, previousEntries;
    // Each track's folded texts and tags, each ended by a zero byte, which no query holds. In
    // list order after putInOrder; a fold that changed goes to the end until then.
    std::string texts, tagTexts, spareTexts, spareTagTexts;
    bool ordered = true;
    size_t unfolded = 0;
    uint64_t version = 0; // moves whenever an entry does
    std::string scratch, scratchTags;
    std::vector<std::pair<size_t, size_t>> keptNames, keptTags; // what fold appended of one track
    AsciiLowering ascii = AsciiLowering::ofCurrentLocale(); // taken anew by every update

    // The last search, to narrow when the next query holds this one.
    juce::String lastQuery;
    uint64_t lastVersion = 0;
    std::vector<uint32_t> found, narrowed, tagFound;
};

// Appends the text lower-cased in UTF-8, as juce::String::toLowerCase lowers it: runs of ASCII
// by the table, other code points one by one.
void appendLowerCase (const juce::String& text, std::string& out, const AsciiLowering& ascii);

} // namespace quenwick
