#include "model/TrackSearch.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string.h>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace quenwick
{

namespace
{

// The first place of the needle (at least one byte) in the bytes. Sixteen places are tried at
// once for the needle's first and last byte, and only where both agree is the rest compared.
const char* findBytes (const char* bytes, size_t size, const char* needle, size_t length)
{
    if (length == 1 || size < length)
        return length == 1 ? static_cast<const char*> (std::memchr (bytes, needle[0], size)) : nullptr;

   #if defined(__SSE2__)
    const auto first = _mm_set1_epi8 (needle[0]);
    const auto last = _mm_set1_epi8 (needle[length - 1]);
    size_t at = 0;

    for (; at + length - 1 + 16 <= size; at += 16)
    {
        const auto a = _mm_cmpeq_epi8 (first, _mm_loadu_si128 (reinterpret_cast<const __m128i*> (bytes + at)));
        const auto b = _mm_cmpeq_epi8 (last, _mm_loadu_si128 (reinterpret_cast<const __m128i*> (bytes + at + length - 1)));

        for (auto mask = (unsigned) _mm_movemask_epi8 (_mm_and_si128 (a, b)); mask != 0; mask &= mask - 1)
        {
            const auto* candidate = bytes + at + (size_t) __builtin_ctz (mask);
            if (std::memcmp (candidate + 1, needle + 1, length - 2) == 0)
                return candidate;
        }
    }

    for (; at + length <= size; ++at)
        if (bytes[at] == needle[0] && std::memcmp (bytes + at, needle, length) == 0)
            return bytes + at;

    return nullptr;
   #else
    return static_cast<const char*> (::memmem (bytes, size, needle, length));
   #endif
}

bool holds (const std::string& blob, uint32_t from, uint32_t to, const char* needle, size_t length)
{
    return findBytes (blob.data() + from, to - from, needle, length) != nullptr;
}

// Appends the folded text and its end mark, unless one of those appended before for this track
// (places in out, with their mark) is the same text: a tag most notes carry is scanned once.
void appendOnce (const juce::String& text, std::string& out, std::vector<std::pair<size_t, size_t>>& kept,
                 const AsciiLowering& ascii)
{
    const auto at = out.size();
    appendLowerCase (text, out, ascii);
    out.push_back ('\0');
    const auto length = out.size() - at;

    for (const auto& [from, size] : kept)
    {
        if (size == length && std::memcmp (out.data() + from, out.data() + at, length) == 0)
        {
            out.resize (at);
            return;
        }
    }

    kept.emplace_back (at, length);
}

std::string_view range (const std::string& blob, uint32_t from, uint32_t to)
{
    return { blob.data() + from, (size_t) (to - from) };
}

} // namespace

AsciiLowering AsciiLowering::ofCurrentLocale()
{
    AsciiLowering table;
    table.plain = true;
    for (juce::juce_wchar c = 1; c < 0x80; ++c)
    {
        const auto lower = juce::CharacterFunctions::toLowerCase (c);
        table.lower[c] = lower > 0 && lower < 0x80 ? (char) lower : 0;
        table.plain = table.plain && lower == (c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    return table;
}

namespace
{
constexpr uint64_t eachByte = 0x0101010101010101ull, highBits = 0x8080808080808080ull;

// Eight ASCII bytes with A to Z lowered: the high bit of a byte plus 0x3f is set from 'A' on,
// that of a byte plus 0x25 from past 'Z' on; no sum carries into the next byte.
uint64_t lowerEightAscii (uint64_t bytes)
{
    const auto capitals = ((bytes + eachByte * (0x80 - 'A')) & ~(bytes + eachByte * (0x80 - 'Z' - 1))) & highBits;
    return bytes | (capitals >> 2);
}
} // namespace

void appendLowerCase (const juce::String& text, std::string& out, const AsciiLowering& ascii)
{
    static_assert (std::is_same_v<juce::String::CharPointerType, juce::CharPointer_UTF8>);
    const auto* at = reinterpret_cast<const unsigned char*> (text.getCharPointer().getAddress());
    const auto* end = at + std::strlen (reinterpret_cast<const char*> (at));
    char buffer[8];

    for (;;)
    {
        // The run of ASCII that the table lowers, eight bytes at a time where the table is plain.
        const auto* run = at;
        if (ascii.plain)
        {
            for (uint64_t bytes = 0; end - at >= 8; at += 8)
            {
                std::memcpy (&bytes, at, 8);
                if ((bytes & highBits) != 0)
                    break;
            }
        }
        while (at != end && *at < 0x80 && ascii.lower[*at] != 0)
            ++at;

        if (at != run)
        {
            const auto start = out.size();
            out.resize (start + (size_t) (at - run));
            auto* to = out.data() + start;
            const auto* from = run;

            if (ascii.plain)
            {
                for (uint64_t bytes = 0; at - from >= 8; from += 8, to += 8)
                {
                    std::memcpy (&bytes, from, 8);
                    bytes = lowerEightAscii (bytes);
                    std::memcpy (to, &bytes, 8);
                }
            }
            for (; from != at; ++from)
                *to++ = ascii.lower[*from];
        }

        if (at == end)
            return;

        // One code point as the framework reads it; a malformed sequence may read as the end.
        juce::CharPointer_UTF8 source (reinterpret_cast<const char*> (at));
        const auto c = source.getAndAdvance();
        if (c == 0)
            return;
        at = reinterpret_cast<const unsigned char*> (source.getAddress());

        const auto lower = juce::CharacterFunctions::toLowerCase (c);
        if (lower < 0x80)
        {
            out.push_back ((char) lower);
            continue;
        }

        juce::CharPointer_UTF8 writer (buffer);
        writer.write (lower);
        out.append (buffer, (size_t) (writer.getAddress() - buffer));
    }
}

void TrackSearchIndex::fold (Entry& entry, const Track& track)
{
    // A track folded before is folded aside, to be compared; a new one straight onto the blobs.
    auto& out = entry.hasFold ? scratch : texts;
    auto& outTags = entry.hasFold ? scratchTags : tagTexts;
    if (entry.hasFold)
    {
        scratch.clear();
        scratchTags.clear();
    }
    const auto textStart = out.size(), tagStart = outTags.size();

    for (const auto* text : { &track.title, &track.soloist, &track.instrument })
    {
        appendLowerCase (*text, out, ascii);
        out.push_back ('\0');
    }

    keptNames.clear();
    for (const auto& lick : track.licks)
        appendOnce (lick.name, out, keptNames, ascii);

    keptTags.clear();
    for (const auto& lick : track.licks)
        for (const auto& tag : lick.tags)
            appendOnce (tag, outTags, keptTags, ascii);

    --unfolded;
    entry.isFolded = true;

    if (entry.hasFold)
    {
        // A track whose searched texts did not change (a stored position) keeps its place.
        if (range (texts, entry.text, entry.textEnd) == scratch && range (tagTexts, entry.tags, entry.tagsEnd) == scratchTags)
            return;

        entry.text = (uint32_t) texts.size();
        texts += scratch;
        entry.tags = (uint32_t) tagTexts.size();
        tagTexts += scratchTags;
    }
    else
    {
        entry.text = (uint32_t) textStart;
        entry.tags = (uint32_t) tagStart;
    }

    entry.textEnd = (uint32_t) texts.size();
    entry.tagsEnd = (uint32_t) tagTexts.size();
    entry.hasFold = true;
    ordered = false;
}

void TrackSearchIndex::update (const TrackList& tracks)
{
    ascii = AsciiLowering::ofCurrentLocale();
    const auto count = tracks.size();
    std::vector<size_t> moved; // positions whose track is not the version the index holds there

    for (size_t i = 0; i < count; ++i)
        if (i >= entries.size() || entries[i].stamp != tracks.stampAt (i))
            moved.push_back (i);

    if (moved.empty() && entries.size() == count)
        return;

    ++version;

    // Another version of the track that stood here keeps its fold to be compared with.
    const auto newEntry = [&] (size_t i, const std::vector<Entry>& before)
    {
        Entry entry { tracks.stampAt (i), tracks.keyAt (i) };
        if (i < before.size() && before[i].id == entry.id && before[i].hasFold)
        {
            entry.text = before[i].text;
            entry.textEnd = before[i].textEnd;
            entry.tags = before[i].tags;
            entry.tagsEnd = before[i].tagsEnd;
            entry.hasFold = true;
        }
        return entry;
    };

    // A few changed tracks (a stored position, an edit) are looked at where they stand.
    if (moved.size() <= 64 && entries.size() == count)
    {
        for (const auto i : moved)
            entries[i] = newEntry (i, entries);
    }
    else
    {
        // Many (a sort, a move, a delete): each is looked for among the entries it may have
        // come from, so that only new versions of tracks are folded again.
        std::unordered_map<uint64_t, size_t> byStamp;
        for (size_t i = 0; i < entries.size(); ++i)
            if (i >= count || entries[i].stamp != tracks.stampAt (i))
                byStamp.emplace (entries[i].stamp, i);

        // Into memory kept from the last time: a list of every track made anew would cost a
        // page fault per 4 KB.
        auto& next = previousEntries;
        next.assign (entries.begin(), entries.end());
        next.resize (count);

        for (const auto i : moved)
        {
            if (const auto from = byStamp.find (tracks.stampAt (i)); from != byStamp.end())
                next[i] = entries[from->second];
            else
                next[i] = newEntry (i, entries);
        }

        entries.swap (next);
    }

    unfolded = 0;
    uint32_t lastText = 0;

    for (const auto& entry : entries)
    {
        unfolded += entry.isFolded ? 0 : 1;

        if (entry.hasFold)
        {
            ordered = ordered && entry.text >= lastText;
            lastText = entry.textEnd;
        }
    }
}

void TrackSearchIndex::foldAllOf (const TrackList& tracks)
{
    for (size_t i = 0; i < entries.size() && unfolded > 0; ++i)
        if (! entries[i].isFolded)
            fold (entries[i], tracks[i]);
}

bool TrackSearchIndex::foldAll (const TrackList& tracks, const std::function<bool()>& keepGoing)
{
    update (tracks);

    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (i % 1024 == 0 && ! keepGoing())
            return false;

        // The blobs of a large library sized from its first tracks: grown by doubling, they
        // would be copied again and again.
        if (i == 256 && entries.size() > 1024)
        {
            const auto scale = 1.25 * (double) entries.size() / 256.0;
            texts.reserve ((size_t) ((double) texts.size() * scale));
            tagTexts.reserve ((size_t) ((double) tagTexts.size() * scale));
        }

        if (! entries[i].isFolded)
            fold (entries[i], tracks[i]);
    }

    putInOrder();
    return true;
}

void TrackSearchIndex::adopt (TrackSearchIndex&& other)
{
    if (unfolded != entries.size())
        return;

    entries = std::move (other.entries);
    texts = std::move (other.texts);
    tagTexts = std::move (other.tagTexts);
    ordered = other.ordered;
    unfolded = other.unfolded;
    ++version;
    lastQuery = {};
}

// The folds in list order, without those of versions no entry holds.
void TrackSearchIndex::putInOrder()
{
    // Folded one after another into empty blobs, the folds are in order already.
    bool inPlace = true;
    uint32_t text = 0, tags = 0;
    for (const auto& entry : entries)
    {
        if (! entry.hasFold)
            continue;
        inPlace = inPlace && entry.text == text && entry.tags == tags;
        text = entry.textEnd;
        tags = entry.tagsEnd;
    }

    if (inPlace && text == texts.size() && tags == tagTexts.size())
    {
        ordered = true;
        return;
    }

    // Into the memory the blobs had the last time: new blobs of a large library would cost a
    // page fault per 4 KB.
    auto& orderedTexts = spareTexts;
    auto& orderedTags = spareTagTexts;
    orderedTexts.clear();
    orderedTags.clear();

    for (auto& entry : entries)
    {
        if (! entry.hasFold)
            continue;

        const auto text = (uint32_t) orderedTexts.size();
        orderedTexts += range (texts, entry.text, entry.textEnd);
        entry.text = text;
        entry.textEnd = (uint32_t) orderedTexts.size();

        const auto tags = (uint32_t) orderedTags.size();
        orderedTags += range (tagTexts, entry.tags, entry.tagsEnd);
        entry.tags = tags;
        entry.tagsEnd = (uint32_t) orderedTags.size();
    }

    texts.swap (orderedTexts);
    tagTexts.swap (orderedTags);
    ordered = true;
}

// One pass over a blob in list order; each track found once, from the first match in its range.
template <typename Found>
void TrackSearchIndex::scan (const std::string& blob, const char* needle, size_t length, bool inTags, Found&& foundAt) const
{
    const auto* base = blob.data();
    size_t at = 0, entry = 0;
    const auto startOf = [&] (size_t e) { return inTags ? entries[e].tags : entries[e].text; };
    const auto endOf = [&] (size_t e) { return inTags ? entries[e].tagsEnd : entries[e].textEnd; };

    while (at < blob.size())
    {
        const auto* hit = findBytes (base + at, blob.size() - at, needle, length);
        if (hit == nullptr)
            return;

        const auto offset = (size_t) (hit - base);
        while (entry < entries.size() && endOf (entry) <= offset)
            ++entry;

        if (entry == entries.size())
            return;

        // A match in what a removed track left between two others (it ends at a zero byte,
        // before the next track's range begins).
        if (offset < startOf (entry))
        {
            at = startOf (entry);
            continue;
        }

        foundAt ((uint32_t) entry);
        at = endOf (entry);
    }
}

const std::vector<uint32_t>& TrackSearchIndex::find (const TrackList& tracks, const juce::String& lowerQuery)
{
    update (tracks);

    const auto* query = lowerQuery.toRawUTF8();
    const auto queryLength = lowerQuery.getNumBytesAsUTF8();
    const auto tagQuery = lowerQuery.trimCharactersAtStart ("#");
    const auto* tag = tagQuery.toRawUTF8();
    const auto tagLength = tagQuery.getNumBytesAsUTF8();

    // What the query finds lies within what a query it contains found, unless only this one
    // looks at tags.
    // A scan of a few tracks' ranges is quicker than one of the whole blob only when they are few.
    const bool narrow = lastVersion == version && lastQuery.isNotEmpty() && lowerQuery.contains (lastQuery)
                     && (lastQuery.trimCharactersAtStart ("#").isNotEmpty() || tagQuery.isEmpty())
                     && found.size() * 8 < entries.size();
    narrowed.clear();

    if (narrow)
    {
        for (const auto position : found)
        {
            auto& entry = entries[position];

            if (! entry.isFolded)
                fold (entry, tracks[position]);

            if (holds (texts, entry.text, entry.textEnd, query, queryLength)
                || (tagLength > 0 && holds (tagTexts, entry.tags, entry.tagsEnd, tag, tagLength)))
                narrowed.push_back (position);
        }
    }
    else
    {
        foldAllOf (tracks);

        size_t live = 0;
        for (const auto& entry : entries)
            live += entry.textEnd - entry.text;

        if (! ordered || texts.size() > 2 * live + 65536)
            putInOrder();

        scan (texts, query, queryLength, false, [this] (uint32_t e) { narrowed.push_back (e); });

        if (tagLength > 0)
        {
            tagFound.clear();
            scan (tagTexts, tag, tagLength, true, [this] (uint32_t e) { tagFound.push_back (e); });

            found.clear();
            std::set_union (narrowed.begin(), narrowed.end(), tagFound.begin(), tagFound.end(), std::back_inserter (found));
            narrowed.swap (found);
        }
    }

    found.swap (narrowed);
    lastQuery = lowerQuery;
    lastVersion = version;
    return found;
}

} // namespace quenwick
