/*
 * Drives PlayerModel's undo list through pushUndo and undo, with callbacks that record when they
 * run. An entry carries a description, an undo action and an expiry action; the tests pin down
 * which of the two runs, in what order, and what the list holds afterwards. Each test declares its
 * temporary folder before the model, so the folder outlives the model that stores into it.
 */
#include <gtest/gtest.h>

#include "model/LibraryFixtures.h"
#include "model/ModelObservers.h"

namespace quenwick::test
{

TEST (UndoList, KeepsTheNewest25AndExpiresOnlyWhatFallsOut)
{
    TempFolder folder;
    PlayerModel model (openStore (folder.path()));

    std::vector<int> undone, expired;

    for (int i = 0; i < 26; ++i)
        model.pushUndo ("edit " + juce::String (i), [&undone, i] { undone.push_back (i); },
                        [&expired, i] { expired.push_back (i); });

    // The list holds 25 entries, so the 26th push drops "edit 0" from the front and runs its
    // expiry; front and back are then 1 and 25.
    ASSERT_EQ (model.getUndoList().size(), 25u);
    EXPECT_EQ (model.getUndoList().front().description, "edit 1");
    EXPECT_EQ (model.getUndoList().back().description, "edit 25");
    EXPECT_EQ (expired, std::vector<int> { 0 });

    for (int i = 0; i < 25; ++i)
        model.undo();

    EXPECT_TRUE (model.getUndoList().empty());
    EXPECT_EQ (undone.size(), 25u);
    EXPECT_EQ (undone.front(), 25) << "newest first";
    EXPECT_EQ (undone.back(), 1);
    EXPECT_EQ (expired, std::vector<int> { 0 }) << "undoing never expires";
}

TEST (UndoList, UndoRunsTheEntryOnceAndTellsTheViews)
{
    TempFolder folder;
    PlayerModel model (openStore (folder.path()));
    ChangeCounter changes (model);
    changes.take();

    model.undo();
    EXPECT_EQ (changes.take(), 0) << "an empty list does nothing";

    int runs = 0;
    // An undo that pushes a new entry of its own must not disturb the list while it runs.
    model.pushUndo ("cleared notes", [&] { ++runs; model.pushUndo ("again", [] {}, {}); }, {});
    model.undo();
    EXPECT_EQ (runs, 1);
    EXPECT_EQ (changes.take(), 1);
    ASSERT_EQ (model.getUndoList().size(), 1u);
    EXPECT_EQ (model.getUndoList().front().description, "again");
}

TEST (UndoList, AnExpiryMayEditTheListSafely)
{
    TempFolder folder;
    PlayerModel model (openStore (folder.path()));
    int expiries = 0;

    model.pushUndo ("first", [] {}, [&] { ++expiries; model.undo(); });

    for (int i = 0; i < 25; ++i)
        model.pushUndo ("more", [] {}, {});

    // The 25th "more" pushes "first" out, and that expiry undoes the newest entry, which leaves 25
    // - 1 = 24.
    EXPECT_EQ (expiries, 1);
    EXPECT_EQ (model.getUndoList().size(), 24u);
}

TEST (UndoList, EntriesLeftAtDestructionNeverExpire)
{
    TempFolder folder;
    bool expired = false;

    {
        // The inner scope destroys the model before the check, while the captured flag lives on
        // outside it.
        PlayerModel model (openStore (folder.path()));
        model.pushUndo ("delete of \"Song\"", [] {}, [&expired] { expired = true; });
    }

    EXPECT_FALSE (expired);
}

} // namespace quenwick::test
