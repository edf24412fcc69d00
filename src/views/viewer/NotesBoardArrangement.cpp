/*
 * Turns the library's notes into a board of cards grouped by tag, soloist, track, name, colour or
 * year, and works out the view that fits them. arrangeBoard() collects the cards into groups,
 * sorts the groups, sizes a block for each and flows the blocks into lines, carrying known cards
 * over from their last place. It replaces the board's cards and blocks, so applyBoardSearch() and
 * fitBoard(), which work on those, come after it. Positions, visibility and view have current and
 * target values, so that a change can be animated.
 */
#include "views/viewer/NotesBoardArrangement.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include "model/RowModels.h"
#include "ui/Palette.h"

namespace quenwick
{

namespace
{

int naturalCompare (const juce::String& a, const juce::String& b)
{
    return a.compareNatural (b, false);
}

struct Group
{
    juce::String caption;
    std::vector<NoteCard> cards;
    std::set<juce::String> noteIds;
};

// A nearly square grid, filled row by row: 5 cards give ceil (2.24) = 3 columns and (5 + 2) / 3 =
// 2 rows.
std::pair<int, int> blockGrid (int count)
{
    const int columns = std::max (1, (int) std::ceil (std::sqrt ((double) count)));
    const int rows = (count + columns - 1) / columns;
    return { columns, rows };
}

// Calls place (index, x, y) for each block flowed into lines no wider than wrap.
template <typename Place>
std::pair<float, float> flow (const std::vector<NoteBlock>& blocks, float wrap, Place&& place)
{
    float x = 0, lineTop = 0, lineHeight = 0, widest = 0;

    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const auto& block = blocks[i];
        // x already includes the gap after the previous block. The test for x > 0 lets a block
        // wider than wrap stand alone in its line instead of leaving an empty line before it.
        if (x > 0 && wrap < x + block.width)
        {
            x = 0;
            lineTop += lineHeight + board::blockGap;
            lineHeight = 0;
        }

        place (i, x, lineTop);
        lineHeight = std::max (lineHeight, block.height);
        x += block.width;
        widest = std::max (widest, x);
        x += board::blockGap;
    }

    return { widest, lineTop + lineHeight };
}

float chooseWrap (const std::vector<NoteBlock>& blocks, juce::Rectangle<int> canvas)
{
    const auto availW = (float) std::max (canvas.getWidth() - 60, 1);
    const auto availH = (float) std::max (canvas.getHeight() - 60, 1);

    float widest = 0;
    for (const auto& block : blocks)
        widest = std::max (widest, block.width);

    // The wraps tried are the widest block and the width of the first k blocks in one line: blocks
    // 200 and 300 wide give 300, 300 and 500 plus the gap. Each is measured with flowExtent(), and
    // the one that can be shown largest wins; on a near tie the earlier, narrower one stays.
    std::vector<float> candidates { widest };
    float running = 0;
    for (size_t k = 0; k < blocks.size(); ++k)
    {
        running += blocks[k].width + (k > 0 ? board::blockGap : 0.0f);
        candidates.push_back (std::max (widest, running));
    }

    float best = widest;
    float bestZoom = -1.0f;
    for (const auto wrap : candidates)
    {
        const auto [w, h] = flowExtent (blocks, wrap);
        if (w <= 0 || h <= 0)
            continue;

        const auto zoom = std::min (availH / h, availW / w);
        if (zoom > bestZoom + 0.0001f)
        {
            bestZoom = zoom;
            best = wrap;
        }
    }

    return best;
}

juce::String layoutKeyFor (ArrangeMode mode, juce::Rectangle<int> canvas)
{
    return juce::String ((int) mode) + ";" + juce::String (canvas.getX()) + " " + juce::String (canvas.getY()) + " "
           + juce::String (canvas.getWidth()) + " " + juce::String (canvas.getHeight());
}

} // namespace

juce::String colourName (int label)
{
    if (label >= 1 && label <= 8)
    {
        const auto name = quenwick::labelName (label);
        return name.substring (0, 1).toUpperCase() + name.substring (1);
    }

    return "Yellow";
}

int colourIndexForName (const juce::String& text)
{
    // The text must be lower-case, as the group keys are: "yellow" gives 0, while "Yellow" would
    // give 99 and sort last. Label 0 is yellow because colourName() falls back to it.
    for (int i = 0; i <= 8; ++i)
        if (colourName (i).toLowerCase() == text)
            return i;

    return 99;
}

juce::String arrangeModeName (int mode)
{
    static const char* const names[] = { "Tags", "Soloist", "Track", "Name", "Colour", "Year" };
    return mode >= 0 && mode < (int) std::size (names) ? juce::String (names[mode]) : juce::String();
}

std::vector<juce::String> noteGroupKeys (ArrangeMode mode, const Lick& note, const Track& track)
{
    switch (mode)
    {
        case ArrangeMode::tags:
            if (note.tags.empty())
                return { "Untagged" };
            // One key for each tag, so a note with two different tags gets a card in two groups.
            return note.tags;

        case ArrangeMode::soloist:
        {
            const auto soloist = track.soloist.trim();
            return { soloist.isEmpty() ? juce::String ("No soloist") : soloist };
        }

        case ArrangeMode::track:
            return { track.title };

        case ArrangeMode::name:
        {
            const auto name = note.name.trim();
            // A first letter names the group: "blues turnaround" goes to "B", while "2-5-1" and an
            // empty name go to "#".
            if (name.isNotEmpty() && juce::CharacterFunctions::isLetter (name[0]))
                return { juce::String::charToString (juce::CharacterFunctions::toUpperCase (name[0])) };
            return { "#" };
        }

        case ArrangeMode::colour:
            return { colourName (note.colorLabel) };

        case ArrangeMode::year:
            return { track.year.has_value() ? juce::String (*track.year) : juce::String ("Unknown year") };
    }

    return {};
}

bool isSpecialGroupKey (const juce::String& key)
{
    // The fallback keys of noteGroupKeys() in lower case. A word changed there must change here
    // too, or its group would sort among the ordinary ones.
    return key == "untagged" || key == "no soloist" || key == "unknown year" || key == "#";
}

bool groupKeyLess (bool colourMode, const juce::String& a, const juce::String& b)
{
    if (colourMode)
        return colourIndexForName (a) < colourIndexForName (b);

    const bool specialA = isSpecialGroupKey (a), specialB = isSpecialGroupKey (b);
    // Just one of the two is special here, and it goes last.
    if (specialA != specialB)
        return specialB;

    // Digits compare as numbers, so "take 2" comes before "take 10".
    return naturalCompare (a, b) < 0;
}

// Titles equal to the natural comparison (case aside) order by start like identical ones: keeping
// their collection order instead would make the order no ordering at all, and a sort of it
// would split one title's notes around the other's.
bool cardLess (const NoteCard& a, const NoteCard& b)
{
    if (const auto order = naturalCompare (a.trackTitle, b.trackTitle); order != 0)
        return order < 0;

    return a.lick.a < b.lick.a;
}

std::pair<float, float> flowExtent (const std::vector<NoteBlock>& blocks, float wrap)
{
    // The same walk later places the blocks, so what is measured here is the extent they get.
    return flow (blocks, wrap, [] (size_t, float, float) {});
}

bool cardMatchesSearch (const NoteCard& card, const juce::String& lowerQuery)
{
    return lickMatchesSearch (card.lick, lowerQuery) || card.trackTitle.toLowerCase().contains (lowerQuery)
           || card.trackSoloist.toLowerCase().contains (lowerQuery);
}

bool arrangeBoard (NotesBoard& board, const LibraryDocument& library, ArrangeMode mode, juce::Rectangle<int> canvasBounds)
{
    // Collect, each group keyed by its lower-cased key in code-point order.
    std::map<juce::String, Group> groups;
    // A note is counted once, however many cards it gets; a track counts only if it has notes.
    int noteCount = 0, trackCount = 0;

    for (const auto& track : library.tracks)
    {
        if (! track.licks.empty())
            ++trackCount;

        for (const auto& note : track.licks)
        {
            ++noteCount;
            const auto noteId = note.id.toString();

            for (const auto& key : noteGroupKeys (mode, note, track))
            {
                const auto lower = key.toLowerCase();
                auto [it, isNew] = groups.try_emplace (lower);
                auto& group = it->second;
                if (isNew)
                    group.caption = key;

                // Tags that differ only in case meet in one group: a note tagged "Blues" and
                // "blues" gets a single card there, and the spelling met first stays as the
                // caption.
                if (! group.noteIds.insert (noteId).second)
                    continue;

                NoteCard card;
                card.trackId = track.id;
                card.lick = note;
                card.trackTitle = track.title;
                card.trackSoloist = track.soloist;
                card.groupKey = lower;
                group.cards.push_back (std::move (card));
            }
        }
    }

    std::vector<juce::String> order;
    for (const auto& entry : groups)
        order.push_back (entry.first);

    const bool colourMode = mode == ArrangeMode::colour;
    std::stable_sort (order.begin(), order.end(),
                      [colourMode] (const auto& a, const auto& b) { return groupKeyLess (colourMode, a, b); });

    std::vector<NoteBlock> blocks;
    for (const auto& key : order)
    {
        auto& group = groups[key];
        const auto [columns, rows] = blockGrid ((int) group.cards.size());

        NoteBlock block;
        block.key = key;
        block.caption = group.caption;
        block.colourIndex = colourMode ? colourIndexForName (key) : -1;
        block.count = (int) group.cards.size();
        // Gaps lie between cards only: 3 columns take 3 card widths, 2 gaps and the padding on
        // both sides.
        block.width = (float) columns * board::cardWidth + (float) (columns - 1) * board::cardGap + 2 * board::blockPadX;
        block.height = (float) rows * board::cardHeight + (float) (rows - 1) * board::cardGap + 50.0f;
        blocks.push_back (block);
    }

    // Where each note was shown, so that its cards glide from there.
    std::unordered_map<juce::String, juce::Point<float>> byCard, byNote;
    // byCard finds the same note in the same group; byNote is the fallback when the group differs,
    // as after a change of mode. try_emplace keeps the first card of a note, so new cards using
    // the fallback start from one place. The current x and y are taken, not the targets, so a card
    // caught in mid-glide goes on from where it is.
    for (const auto& old : board.cards)
    {
        const auto id = old.lick.id.toString();
        byCard.try_emplace (id + "|" + old.groupKey, old.x, old.y);
        byNote.try_emplace (id, old.x, old.y);
    }

    const auto wrap = chooseWrap (blocks, canvasBounds);
    std::vector<NoteCard> cards;
    flow (blocks, wrap, [&] (size_t i, float x, float y)
    {
        auto& block = blocks[i];
        block.x = x;
        block.y = y;

        auto& group = groups[block.key];
        std::stable_sort (group.cards.begin(), group.cards.end(), cardLess);
        const int columns = blockGrid (block.count).first;

        for (size_t c = 0; c < group.cards.size(); ++c)
        {
            auto card = std::move (group.cards[c]);
            // With 3 columns, card 4 lands in column 4 % 3 = 1 and row 4 / 3 = 1, all counted from
            // 0.
            card.targetX = x + board::blockPadX + (float) ((int) c % columns) * (board::cardWidth + board::cardGap);
            card.targetY = y + board::blockTop + (float) ((int) c / columns) * (board::cardHeight + board::cardGap);

            const auto id = card.lick.id.toString();
            const auto found = byCard.find (id + "|" + card.groupKey);
            const auto foundNote = byNote.find (id);
            if (found != byCard.end() || foundNote != byNote.end())
            {
                const auto from = found != byCard.end() ? found->second : foundNote->second;
                card.x = from.x;
                card.y = from.y;
                card.visibility = 1.0f;
            }
            else
            {
                // A note that was not on the board has nowhere to glide from: it starts at its
                // target with visibility 0.
                card.x = card.targetX;
                card.y = card.targetY;
                card.visibility = 0.0f;
            }

            cards.push_back (std::move (card));
        }
    });

    const auto key = layoutKeyFor (mode, canvasBounds);
    // Worked out before board.cards and layoutKey are overwritten below. A board that had no cards
    // gives false even when the key differs.
    const bool refit = key != board.layoutKey && ! board.cards.empty();

    board.cards = std::move (cards);
    board.blocks = std::move (blocks);
    board.noteCount = noteCount;
    board.trackCount = trackCount;
    board.layoutKey = key;
    return refit;
}

void applyBoardSearch (NotesBoard& board, const juce::String& searchText)
{
    // Blanks alone count as no search and give each card full visibility. Only the target is set;
    // the current visibility stays as it was.
    const auto query = searchText.trim().toLowerCase();
    for (auto& card : board.cards)
        card.targetVisibility = query.isEmpty() || cardMatchesSearch (card, query) ? 1.0f : board::dimmedVisibility;
}

bool fitBoard (NotesBoard& board, juce::Rectangle<int> canvasBounds, bool animate)
{
    // Without a canvas size pendingFit keeps its value, so a fit still wanted is not lost.
    if (canvasBounds.getWidth() <= 0 || canvasBounds.getHeight() <= 0)
        return false;

    board.pendingFit = false;

    juce::Rectangle<float> box;
    for (const auto& block : board.blocks)
        if (! block.bounds().isEmpty())
            box = box.isEmpty() ? block.bounds() : box.getUnion (block.bounds());

    if (box.isEmpty())
        return true;

    const auto availW = (float) std::max (canvasBounds.getWidth() - 60, 0);
    const auto availH = (float) std::max (canvasBounds.getHeight() - 60, 0);
    const auto zoom = juce::jlimit (board::minFitZoom, board::maxFitZoom,
                                    std::min (availW / box.getWidth(), availH / box.getHeight()));

    // A board point p is shown at p * zoom + pan. A box of 1000 x 500 from 0, 0 in an 860 x 560
    // canvas has 800 x 500 to fill, so the zoom is 0.8 if the limits allow it; panX is 400 + 30 -
    // 500 * 0.8 = 30 and panY 250 + 30 - 250 * 0.8 = 80, which centres the box.
    board.targetZoom = zoom;
    board.targetPanX = availW * 0.5f + 30.0f - box.getCentreX() * zoom;
    board.targetPanY = availH * 0.5f + 30.0f - box.getCentreY() * zoom;

    if (! animate)
    {
        board.zoom = board.targetZoom;
        board.panX = board.targetPanX;
        board.panY = board.targetPanY;
    }

    return true;
}

} // namespace quenwick
