#pragma once

#include <utility>
#include <vector>

#include <juce_graphics/juce_graphics.h>

#include "library/LibraryRecords.h"
#include "model/PlayerState.h"

namespace quenwick
{

// One note shown in one group of the notes board; a note with several group keys has a card
// in each. Positions are in board units (a card is cardWidth x cardHeight).
struct NoteCard
{
    juce::Uuid trackId;
    Lick lick;
    juce::String trackTitle;
    juce::String trackSoloist;
    juce::String groupKey; // lower-cased
    float x = 0, y = 0;
    float targetX = 0, targetY = 0;
    float visibility = 0;
    float targetVisibility = 1.0f;
    juce::Image image; // cached picture; shared, empty until painted
    float imageZoom = 0, imageScale = 0;
    float imageVisibility = 1.0f;
    bool imageDarkMode = false;
};

// One group of the board.
struct NoteBlock
{
    juce::String key; // lower-cased
    juce::String caption;
    int colourIndex = -1; // colour mode: the label index of the caption, 99 when none; else -1
    float x = 0, y = 0, width = 0, height = 0;
    int count = 0;

    juce::Rectangle<float> bounds() const { return { x, y, width, height }; }
};

// What the notes viewer shows: cards in drawing order (blocks in flow order, cards in block
// order), the blocks, and the view onto them.
struct NotesBoard
{
    std::vector<NoteCard> cards;
    std::vector<NoteBlock> blocks;
    juce::String layoutKey;
    int noteCount = 0;
    int trackCount = 0;
    float zoom = 1.0f, targetZoom = 1.0f;
    float panX = 0, panY = 0, targetPanX = 0, targetPanY = 0;
    double lastViewChangeMs = 0;
    bool cardImagesDeferred = false;
    bool pendingFit = false;
};

namespace board
{
    constexpr float cardWidth = 200.0f, cardHeight = 78.0f;
    constexpr float cardGap = 12.0f;
    constexpr float blockPadX = 16.0f, blockTop = 34.0f;
    constexpr float blockGap = 44.0f;
    constexpr float dimmedVisibility = 0.18f;
    constexpr float minFitZoom = 0.5f, maxFitZoom = 1.25f;
}

juce::String colourName (int label);
int colourIndexForName (const juce::String& text);
juce::String arrangeModeName (int mode);

std::vector<juce::String> noteGroupKeys (ArrangeMode mode, const Lick& note, const Track& track);
bool isSpecialGroupKey (const juce::String& key);
bool groupKeyLess (bool colourMode, const juce::String& a, const juce::String& b);
bool cardLess (const NoteCard& a, const NoteCard& b);

// Width and height of the blocks flowed into lines no wider than `wrap` (a block alone on its
// line may be wider).
std::pair<float, float> flowExtent (const std::vector<NoteBlock>& blocks, float wrap);

// The query must already be trimmed and lower-cased.
bool cardMatchesSearch (const NoteCard& card, const juce::String& lowerQuery);

// Rebuilds cards, blocks, counts and layout key from the library for a canvas of the given
// bounds; cards start where the old cards of their notes were. True when the view should be
// refitted with animation (the mode or the canvas changed under shown cards).
bool arrangeBoard (NotesBoard& board, const LibraryDocument& library, ArrangeMode mode,
                   juce::Rectangle<int> canvasBounds);

// Dims the cards the search text does not match.
void applyBoardSearch (NotesBoard& board, const juce::String& searchText);

// Aims the view at every block; without animation it is there at once. False (and nothing
// changed) while the canvas has no size.
bool fitBoard (NotesBoard& board, juce::Rectangle<int> canvasBounds, bool animate);

} // namespace quenwick
