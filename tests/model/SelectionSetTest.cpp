/*
 * Checks how a selection, an external set of ids plus an optional anchor, reacts to clicks,
 * toggles and ranges. SelectionSet works on the caller's own two variables, so the tests change it
 * and then read their locals. Small numbers stand for ids throughout, and 9 and the numbers
 * missing from the shown list play the ids that can't be reached.
 */
#include <gtest/gtest.h>

#include "model/SelectionSet.h"

namespace quenwick
{
namespace
{

juce::Uuid id (int n)
{
    // Zero-padded to twelve digits, so id (5) ends in 000000000005 and the ids sort in the order
    // of their numbers.
    return juce::Uuid (juce::String::formatted ("00000000-0000-0000-0000-%012d", n));
}

std::set<juce::Uuid> ids (std::initializer_list<int> numbers)
{
    std::set<juce::Uuid> result;
    for (auto n : numbers)
        result.insert (id (n));
    return result;
}

// Shown in an order other than the ids' own, so that a range taken from the set's order fails.
const std::vector<juce::Uuid> shown { id (5), id (1), id (4), id (2), id (3) };

TEST (SelectionSet, ExtendsFromTheAnchorOrTheFallbackInShownOrder)
{
    struct Case
    {
        const char* what;
        std::optional<int> anchor;
        std::optional<int> fallback;
        int clicked;
        bool extended;
        std::set<juce::Uuid> selectedAfter;
    };

    // The shown order is 5, 1, 4, 2, 3. From anchor 3 to a click on 1 the range runs back over 2
    // and 4, giving 1, 4, 2, 3; sorted ids would have left 4 out. An anchor that is set but not
    // shown fails the call, even with a usable fallback.
    const Case cases[] = {
        { "anchor before the click", 1, {}, 2, true, ids ({ 1, 4, 2 }) },
        { "anchor after the click", 3, {}, 1, true, ids ({ 1, 4, 2, 3 }) },
        { "click on the anchor", 4, {}, 4, true, ids ({ 4 }) },
        { "no anchor: the fallback", {}, 5, 4, true, ids ({ 5, 1, 4 }) },
        { "the anchor wins over the fallback", 2, 5, 3, true, ids ({ 2, 3 }) },
        { "neither", {}, {}, 2, false, ids ({ 9 }) },
        { "anchor not shown", 7, 5, 2, false, ids ({ 9 }) },
        { "click not shown", 1, {}, 8, false, ids ({ 9 }) },
    };

    for (const auto& c : cases)
    {
        // Id 9 is never shown: it must vanish when a range replaces the selection, and survive
        // when the call returns false.
        std::set<juce::Uuid> selected = ids ({ 9 });
        std::optional<juce::Uuid> anchor;
        if (c.anchor.has_value())
            anchor = id (*c.anchor);
        std::optional<juce::Uuid> fallback;
        if (c.fallback.has_value())
            fallback = id (*c.fallback);

        const auto anchorBefore = anchor;
        EXPECT_EQ (SelectionSet (selected, anchor).extendTo (id (c.clicked), shown, fallback), c.extended) << c.what;
        EXPECT_EQ (selected, c.selectedAfter) << c.what;
        EXPECT_EQ (anchor, anchorBefore) << c.what << ": extending never moves the anchor";
    }
}

TEST (SelectionSet, ToggleAndSelectOnlyMoveTheAnchorOnlyWhenAnIdComesIn)
{
    std::set<juce::Uuid> selected;
    std::optional<juce::Uuid> anchor;
    SelectionSet selection (selected, anchor);

    selection.selectOnly (id (1));
    EXPECT_EQ (selected, ids ({ 1 }));
    EXPECT_EQ (anchor, id (1));

    selection.toggle (id (3));
    EXPECT_EQ (selected, ids ({ 1, 3 }));
    EXPECT_EQ (anchor, id (3));

    selection.toggle (id (3));
    EXPECT_EQ (selected, ids ({ 1 }));
    EXPECT_EQ (anchor, id (3)) << "taking an id out leaves the anchor where it was";

    selection.selectOnly (id (2));
    EXPECT_EQ (selected, ids ({ 2 }));
    EXPECT_EQ (anchor, id (2));
}

TEST (SelectionSet, AnActionAppliesToTheSelectionOnlyWhenItHoldsTheId)
{
    EXPECT_EQ (selectionIncluding (ids ({ 1, 2 }), id (2)), ids ({ 1, 2 }));
    EXPECT_EQ (selectionIncluding (ids ({ 1, 2 }), id (3)), ids ({ 3 }));
    EXPECT_EQ (selectionIncluding ({}, id (3)), ids ({ 3 }));
}

TEST (SelectionSet, IdsBetweenTakesBothEndsInEitherOrder)
{
    EXPECT_EQ (idsBetween (shown, id (4), id (5)), ids ({ 5, 1, 4 }));
    EXPECT_EQ (idsBetween (shown, id (5), id (4)), ids ({ 5, 1, 4 }));
    EXPECT_EQ (idsBetween (shown, id (3), id (3)), ids ({ 3 }));
    // One unknown end gives an empty set, not the end that was found.
    EXPECT_TRUE (idsBetween (shown, id (3), id (8)).empty());
    EXPECT_TRUE (idsBetween ({}, id (1), id (1)).empty());
}

} // namespace
} // namespace quenwick
