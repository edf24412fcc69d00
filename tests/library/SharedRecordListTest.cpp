#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "library/SharedRecordList.h"

namespace quenwick
{
namespace
{

struct Record
{
    int key = 0;
    std::string text;

    bool operator== (const Record&) const = default;
};

struct KeyOfRecord
{
    int operator() (const Record& r) const { return r.key; }
};

using List = SharedRecordList<Record, KeyOfRecord>;

std::vector<Record> recordsOf (const List& list) { return { list.begin(), list.end() }; }

std::vector<uint64_t> stampsOf (const List& list)
{
    std::vector<uint64_t> stamps;
    for (size_t i = 0; i < list.size(); ++i)
        stamps.push_back (list.stampAt (i));
    return stamps;
}

struct ListEdit
{
    const char* name;
    std::function<void (List&)> shared;
    std::function<void (std::vector<Record>&)> plain;
};

std::vector<Record> numbered (int count)
{
    std::vector<Record> records;
    for (int i = 0; i < count; ++i)
        records.push_back ({ i, std::to_string (i % 7) });
    return records;
}

// Every change of a copy leaves the original and every other copy as they were, record for
// record and stamp for stamp, and gives what the same change gives a plain vector: on a short
// list, and on one of many chunks, where a change may cross, split, empty or merge them.
TEST (SharedRecordList, AChangeOfACopyChangesOnlyThatCopy)
{
    const auto middle = [] (const auto& l) { return (std::ptrdiff_t) l.size() / 2; };
    const auto many = numbered (700);
    const std::vector<ListEdit> edits {
        { "edit", [] (auto& l) { l.edit (1).text = "two"; }, [] (auto& v) { v[1].text = "two"; } },
        { "edit the last", [] (auto& l) { l.edit (l.size() - 1).text = "end"; }, [] (auto& v) { v.back().text = "end"; } },
        { "update", [] (auto& l) { l.update (l.size() / 2, [] (Record& r) { r.key = -1; }); }, [] (auto& v) { v[v.size() / 2].key = -1; } },
        { "push_back", [] (auto& l) { l.push_back ({ 9, "nine" }); }, [] (auto& v) { v.push_back ({ 9, "nine" }); } },
        { "emplace_back", [] (auto& l) { l.emplace_back (8, "eight"); }, [] (auto& v) { v.push_back ({ 8, "eight" }); } },
        { "pop_back", [] (auto& l) { l.pop_back(); }, [] (auto& v) { v.pop_back(); } },
        { "insert", [] (auto& l) { l.insert (l.begin() + 1, { 5, "five" }); }, [] (auto& v) { v.insert (v.begin() + 1, { 5, "five" }); } },
        { "insert many in the middle", [&] (auto& l) { l.insert (l.begin() + middle (l), many.begin(), many.end()); },
          [&] (auto& v) { v.insert (v.begin() + middle (v), many.begin(), many.end()); } },
        { "insert at the end", [&] (auto& l) { l.insert (l.end(), many.begin(), many.begin() + 3); },
          [&] (auto& v) { v.insert (v.end(), many.begin(), many.begin() + 3); } },
        { "erase", [] (auto& l) { l.erase (l.begin()); }, [] (auto& v) { v.erase (v.begin()); } },
        { "erase a stretch", [&] (auto& l) { l.erase (l.begin() + middle (l) / 2, l.end() - middle (l) / 2); },
          [&] (auto& v) { v.erase (v.begin() + middle (v) / 2, v.end() - middle (v) / 2); } },
        { "erase all but the ends", [] (auto& l) { l.erase (l.begin() + 1, l.end() - 1); }, [] (auto& v) { v.erase (v.begin() + 1, v.end() - 1); } },
        { "erase_if", [] (auto& l) { erase_if (l, [] (const Record& r) { return r.key > 1; }); },
          [] (auto& v) { std::erase_if (v, [] (const Record& r) { return r.key > 1; }); } },
        { "erase_if of a few", [] (auto& l) { erase_if (l, [] (const Record& r) { return r.key % 5 != 0; }); },
          [] (auto& v) { std::erase_if (v, [] (const Record& r) { return r.key % 5 != 0; }); } },
        { "stableSort", [] (auto& l) { l.stableSort ([] (const Record& a, const Record& b) { return a.text < b.text; }); },
          [] (auto& v) { std::stable_sort (v.begin(), v.end(), [] (const Record& a, const Record& b) { return a.text < b.text; }); } },
        { "slots moved to the front", [] (auto& l)
          {
              auto moved = l.extractSlotsByKey ([] (int key) { return key % 3 == 2; });
              l.insertSlots (l.begin(), std::move (moved));
          },
          [] (auto& v) { std::stable_partition (v.begin(), v.end(), [] (const Record& r) { return r.key % 3 == 2; }); } },
        { "clear", [] (auto& l) { l.clear(); }, [] (auto& v) { v.clear(); } },
        { "assign", [] (auto& l) { l = std::vector<Record> { { 4, "four" } }; }, [] (auto& v) { v = { { 4, "four" } }; } },
    };

    for (const auto& start : { std::vector<Record> { { 1, "c" }, { 2, "a" }, { 3, "b" } }, numbered (2000) })
    {
        for (const auto& edit : edits)
        {
            SCOPED_TRACE (std::string (edit.name) + " of " + std::to_string (start.size()));
            const List original (start);
            const auto stamps = stampsOf (original);
            List copy = original;
            const List other = copy;
            auto expected = start;

            edit.shared (copy);
            edit.plain (expected);

            EXPECT_EQ (recordsOf (copy), expected);
            EXPECT_EQ (recordsOf (original), start);
            EXPECT_EQ (recordsOf (other), start);
            EXPECT_EQ (stampsOf (original), stamps);
            EXPECT_EQ (stampsOf (other), stamps);
            EXPECT_EQ (copy == original, expected == start);

            // The next change of the copy, now its own, still leaves the others alone.
            if (! copy.empty())
            {
                copy.edit (copy.size() - 1).text = "again";
                expected.back().text = "again";
                EXPECT_EQ (recordsOf (copy), expected);
                EXPECT_EQ (recordsOf (original), start);
            }
        }
    }
}

// Positions reached by any step, forward or back, across chunks grown and shrunk unevenly, name
// the records a plain vector has there; a search by key finds the first record with the key, on
// the list and on a copy taken before the keys changed.
TEST (SharedRecordList, PositionsAndKeysAcrossChunks)
{
    List list (numbered (1500));
    std::vector<Record> plain = numbered (1500);
    const auto extra = numbered (900);
    list.insert (list.begin() + 300, extra.begin(), extra.end());
    plain.insert (plain.begin() + 300, extra.begin(), extra.end());
    list.erase (list.begin() + 100, list.begin() + 250);
    plain.erase (plain.begin() + 100, plain.begin() + 250);
    erase_if (list, [] (const Record& r) { return r.key % 11 == 3; });
    std::erase_if (plain, [] (const Record& r) { return r.key % 11 == 3; });
    ASSERT_EQ (recordsOf (list), plain);

    const auto n = (std::ptrdiff_t) plain.size();
    for (std::ptrdiff_t i = 0; i < n; i += 37)
    {
        for (const std::ptrdiff_t step : { (std::ptrdiff_t) 1, (std::ptrdiff_t) 255, (std::ptrdiff_t) 700 })
        {
            SCOPED_TRACE (std::to_string (i) + " + " + std::to_string (step));
            const auto at = list.begin() + i;
            EXPECT_EQ (*at, plain[(size_t) i]);
            EXPECT_EQ (list[(size_t) i], plain[(size_t) i]);
            if (i + step < n)
            {
                EXPECT_EQ (at[step], plain[(size_t) (i + step)]);
            }
            if (i - step >= 0)
            {
                EXPECT_EQ (*(at - step), plain[(size_t) (i - step)]);
            }
            EXPECT_EQ ((list.end() - (n - i)) - list.begin(), i);
        }
    }

    std::vector<Record> backwards;
    for (auto it = list.end(); it != list.begin();)
        backwards.push_back (*--it);
    EXPECT_TRUE (std::equal (backwards.rbegin(), backwards.rend(), plain.begin(), plain.end()));

    const auto firstWith = [] (const std::vector<Record>& v, int key) -> std::optional<size_t>
    {
        const auto it = std::find_if (v.begin(), v.end(), [key] (const Record& r) { return r.key == key; });
        return it == v.end() ? std::nullopt : std::optional<size_t> (it - v.begin());
    };

    // Keys changed through edit (read from the record until it is keyed again) and update.
    const List before = list;
    const auto plainBefore = plain;
    list.edit (10).key = -5;
    plain[10].key = -5;
    list.update (plain.size() - 2, [] (Record& r) { r.key = -6; });
    plain[plain.size() - 2].key = -6;
    list.edit (500).key = plain[20].key; // a second record with that key, after the first
    plain[500].key = plain[20].key;

    for (const auto key : { -5, -6, plain[20].key, plainBefore[10].key, plainBefore[plain.size() - 2].key, plain[700].key, 99999 })
    {
        SCOPED_TRACE (key);
        EXPECT_EQ (list.find (key), firstWith (plain, key));
        EXPECT_EQ (before.find (key), firstWith (plainBefore, key));
    }

    std::vector<int> keys;
    for (auto it = list.begin(); it != list.end(); ++it)
        keys.push_back (it.key());
    std::vector<int> plainKeys;
    for (const auto& r : plain)
        plainKeys.push_back (r.key);
    EXPECT_EQ (keys, plainKeys);
}

// A stamp names one version of one record: an edit gives a new one, a move keeps it, a new
// record never gets one seen before.
TEST (SharedRecordList, AStampChangesExactlyWhenItsRecordDoes)
{
    List list (std::vector<Record> { { 1, "a" }, { 2, "b" }, { 3, "c" } });
    const auto before = stampsOf (list);
    EXPECT_EQ (std::set<uint64_t> (before.begin(), before.end()).size(), 3u);

    const auto kept = list;
    list.edit (1).text = "B";
    EXPECT_NE (list.stampAt (1), before[1]);
    EXPECT_EQ (list.stampAt (0), before[0]);
    EXPECT_EQ (list.stampAt (2), before[2]);
    EXPECT_EQ (kept.stampAt (1), before[1]) << "the copy still holds the version it had";

    // Reordering moves records with their stamps; nothing is copied.
    const auto* third = &list[2];
    list.stableSort ([] (const Record& a, const Record& b) { return a.key > b.key; });
    EXPECT_EQ (&list[0], third);
    EXPECT_EQ (list.stampAt (0), before[2]);

    auto slots = list.takeSlots();
    EXPECT_TRUE (list.empty());
    std::swap (slots[0], slots[2]);
    list.setSlots (std::move (slots));
    EXPECT_EQ (list[2].key, 3);
    EXPECT_EQ (list.stampAt (2), before[2]);

    // An edit of a record no copy holds changes it in place, under a new stamp all the same.
    List alone (std::vector<Record> { { 7, "x" } });
    const auto* item = &alone[0];
    const auto stamp = alone.stampAt (0);
    alone.edit (0).key = 8;
    EXPECT_EQ (&alone[0], item);
    EXPECT_GT (alone.stampAt (0), stamp);

    list.push_back ({ 4, "d" });
    EXPECT_GT (list.stampAt (3), *std::max_element (before.begin(), before.end()));
}

// A copy read on another thread while the list it came from changes sees the records as they
// were when it was made.
TEST (SharedRecordList, ACopyReadOnAnotherThreadKeepsItsRecords)
{
    std::vector<Record> start;
    for (int i = 0; i < 2000; ++i)
        start.push_back ({ i, std::string (40, 'a') });

    List list (start);

    for (int round = 0; round < 20; ++round)
    {
        const List copy = list;
        const auto expected = recordsOf (copy);
        bool same = true;
        std::thread reader ([&] { for (int pass = 0; pass < 5; ++pass) same = same && recordsOf (copy) == expected; });

        for (size_t i = 0; i < list.size(); i += 7)
            list.edit (i).text.assign (40, (char) ('b' + round % 20));
        erase_if (list, [round] (const Record& r) { return r.key % 97 == round; });

        reader.join();
        EXPECT_TRUE (same) << round;
    }
}

// A copy handed to another thread, as a save hands the writer its snapshot, is read there and
// let go there at a moment of its own, while the list it came from changes its records and
// their lists in place wherever it may: the copy sees what it was given until it lets go.
TEST (SharedRecordList, ACopyLetGoOnAnotherThreadWhileTheListChanges)
{
    struct Held
    {
        int key = 0;
        SharedVector<int> values;

        bool operator== (const Held&) const = default;
    };
    struct KeyOfHeld
    {
        int operator() (const Held& h) const { return h.key; }
    };
    using HeldList = SharedRecordList<Held, KeyOfHeld>;
    const auto plainOf = [] (const HeldList& list)
    {
        std::vector<std::vector<int>> plain;
        for (const auto& held : list)
            plain.push_back (held.values.get());
        return plain;
    };

    HeldList list;
    for (int i = 0; i < 300; ++i)
        list.push_back ({ i, SharedVector<int> (std::vector<int> (16, i)) });

    for (int round = 0; round < 300; ++round)
    {
        auto copy = std::make_unique<const HeldList> (list);
        std::atomic<bool> same { true };
        std::thread reader ([&same, plainOf, expected = plainOf (list), copy = std::move (copy), passes = round % 4]() mutable
        {
            for (int pass = 0; pass <= passes; ++pass)
                if (plainOf (*copy) != expected)
                    same = false;
            copy.reset();
        });

        // Each record's list is changed several times over, so that most changes come after the
        // reader let go of its copy.
        for (int pass = 0; pass < 4; ++pass)
            for (size_t i = (size_t) (round + pass) % 3; i < list.size(); i += 3)
                for (auto& value : list.edit (i).values)
                    ++value;

        reader.join();
        ASSERT_TRUE (same) << "round " << round;
    }

    // Every change made, on whichever side of a copy it fell.
    for (size_t i = 0; i < list.size(); ++i)
        ASSERT_EQ (list[i].values.get(), std::vector<int> (16, (int) i + 400)) << i;
}

// The records move out of a list no other copy holds; a held one is copied.
TEST (SharedRecordList, APlainListTakesTheRecords)
{
    List list (std::vector<Record> { { 1, "one" }, { 2, "two" } });
    const auto kept = list;
    list.edit (1).text = "zwei";

    std::vector<Record> plain = std::move (list);
    EXPECT_EQ (plain, (std::vector<Record> { { 1, "one" }, { 2, "zwei" } }));
    EXPECT_EQ (recordsOf (kept), (std::vector<Record> { { 1, "one" }, { 2, "two" } }));
}

} // namespace
} // namespace quenwick
