#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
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

using List = SharedRecordList<Record>;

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

// Every change of a copy leaves the original and every other copy as they were, record for
// record and stamp for stamp, and gives what the same change gives a plain vector.
TEST (SharedRecordList, AChangeOfACopyChangesOnlyThatCopy)
{
    const std::vector<ListEdit> edits {
        { "edit", [] (auto& l) { l.edit (1).text = "two"; }, [] (auto& v) { v[1].text = "two"; } },
        { "push_back", [] (auto& l) { l.push_back ({ 9, "nine" }); }, [] (auto& v) { v.push_back ({ 9, "nine" }); } },
        { "emplace_back", [] (auto& l) { l.emplace_back (8, "eight"); }, [] (auto& v) { v.push_back ({ 8, "eight" }); } },
        { "pop_back", [] (auto& l) { l.pop_back(); }, [] (auto& v) { v.pop_back(); } },
        { "insert", [] (auto& l) { l.insert (l.begin() + 1, { 5, "five" }); }, [] (auto& v) { v.insert (v.begin() + 1, { 5, "five" }); } },
        { "erase", [] (auto& l) { l.erase (l.begin()); }, [] (auto& v) { v.erase (v.begin()); } },
        { "erase_if", [] (auto& l) { erase_if (l, [] (const Record& r) { return r.key > 1; }); },
          [] (auto& v) { std::erase_if (v, [] (const Record& r) { return r.key > 1; }); } },
        { "stableSort", [] (auto& l) { l.stableSort ([] (const Record& a, const Record& b) { return a.text < b.text; }); },
          [] (auto& v) { std::stable_sort (v.begin(), v.end(), [] (const Record& a, const Record& b) { return a.text < b.text; }); } },
        { "clear", [] (auto& l) { l.clear(); }, [] (auto& v) { v.clear(); } },
        { "assign", [] (auto& l) { l = std::vector<Record> { { 4, "four" } }; }, [] (auto& v) { v = { { 4, "four" } }; } },
    };

    const std::vector<Record> start { { 1, "c" }, { 2, "a" }, { 3, "b" } };

    for (const auto& edit : edits)
    {
        SCOPED_TRACE (edit.name);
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
    }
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
    using HeldList = SharedRecordList<Held>;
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
