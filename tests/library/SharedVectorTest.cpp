#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "library/SharedVector.h"

namespace quenwick
{
namespace
{

struct VectorEdit
{
    const char* name;
    std::function<void (SharedVector<int>&)> shared;
    std::function<void (std::vector<int>&)> plain;
};

// Each edit made on a copy, or on the vector it was copied from, leaves every other copy as it
// was, and gives what the same edit gives a plain vector; positions taken by a const read before
// the copy took its own items still name the same items.
TEST (SharedVector, AnEditOfACopyChangesOnlyThatCopy)
{
    const std::vector<VectorEdit> edits {
        { "push_back", [] (auto& v) { v.push_back (9); }, [] (auto& v) { v.push_back (9); } },
        { "pop_back", [] (auto& v) { v.pop_back(); }, [] (auto& v) { v.pop_back(); } },
        { "index", [] (auto& v) { v[1] = 7; }, [] (auto& v) { v[1] = 7; } },
        { "front and back", [] (auto& v) { v.front() = 5; v.back() = 6; }, [] (auto& v) { v.front() = 5; v.back() = 6; } },
        { "iterate", [] (auto& v) { for (auto& x : v) x *= 2; }, [] (auto& v) { for (auto& x : v) x *= 2; } },
        { "clear", [] (auto& v) { v.clear(); }, [] (auto& v) { v.clear(); } },
        { "assign", [] (auto& v) { v = { 4, 4 }; }, [] (auto& v) { v = { 4, 4 }; } },
        { "erase at a const position", [] (auto& v) { v.erase (std::as_const (v).begin() + 1); },
          [] (auto& v) { v.erase (v.begin() + 1); } },
        { "erase a const range", [] (auto& v) { v.erase (std::as_const (v).begin(), std::as_const (v).begin() + 2); },
          [] (auto& v) { v.erase (v.begin(), v.begin() + 2); } },
        { "insert at a const position", [] (auto& v) { v.insert (std::as_const (v).begin() + 1, 8); },
          [] (auto& v) { v.insert (v.begin() + 1, 8); } },
        { "erase_if", [] (auto& v) { erase_if (v, [] (int x) { return x % 2 == 1; }); },
          [] (auto& v) { std::erase_if (v, [] (int x) { return x % 2 == 1; }); } },
        { "erase_if of nothing", [] (auto& v) { erase_if (v, [] (int x) { return x > 100; }); },
          [] (auto& v) { std::erase_if (v, [] (int x) { return x > 100; }); } },
    };

    const std::vector<int> start { 1, 2, 3 };

    for (const auto& edit : edits)
    {
        for (const bool ofTheOriginal : { false, true })
        {
            SCOPED_TRACE (std::string (edit.name) + (ofTheOriginal ? ", of the original" : ", of a copy"));
            SharedVector<int> original (start);
            SharedVector<int> copy = original;
            const SharedVector<int> other = copy;
            auto& changed = ofTheOriginal ? original : copy;
            const auto& kept = ofTheOriginal ? copy : original;
            std::vector<int> expected = start;

            edit.shared (changed);
            edit.plain (expected);

            EXPECT_EQ (changed.get(), expected);
            EXPECT_EQ (kept.get(), start);
            EXPECT_EQ (other.get(), start);
            EXPECT_EQ (changed == kept, expected == start);
        }
    }

    // A copy that holds its items alone changes them in place.
    SharedVector<int> alone { 1, 2 };
    const auto* items = &alone.get();
    alone.push_back (3);
    EXPECT_EQ (&alone.get(), items);

    // An empty vector compares equal however it came to be empty.
    SharedVector<int> emptied { 1 };
    emptied.pop_back();
    EXPECT_EQ (emptied, SharedVector<int>());
    EXPECT_TRUE (emptied.empty());
}

} // namespace
} // namespace quenwick
