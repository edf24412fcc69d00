/*
 * Runs LoopEdges through tables of cases: each test takes a row's starting edges, makes the call
 * and compares the outcome with the row. Either edge may be unset and the switch is separate from
 * both, so a loop can be stored while off or incomplete. Rows share no state, and each check
 * prints the row's text so that a failure names its row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/LoopEdges.h"

namespace quenwick
{
namespace
{

using Opt = std::optional<double>;

LoopEdges loop (Opt a, Opt b, bool on)
{
    LoopEdges l;
    l.a = a;
    l.b = b;
    l.enabled = on;
    return l;
}

// Exact equality suits edges that are stored as given. An unset edge equals only another unset
// edge.
void expectLoop (const LoopEdges& actual, const LoopEdges& expected, const char* what)
{
    EXPECT_EQ (actual.a, expected.a) << what;
    EXPECT_EQ (actual.b, expected.b) << what;
    EXPECT_EQ (actual.enabled, expected.enabled) << what;
}

// The newly set edge wins: when it lands on or beyond the opposite edge, that one is unset and the
// loop goes off.
TEST (LoopEdges, SettingAnEdgeAtThePlayhead)
{
    struct Case
    {
        const char* what;
        LoopEdges before;
        bool setsStart;
        double at;
        LoopEdges after;
    };

    // A gap of 0.04 leaves the loop off and 0.05 turns it on. The last row's gap is only 0.02, yet
    // the loop stays on: a short gap prevents switching on but does not switch off.
    const Case cases[] = {
        { "A alone", loop ({}, {}, false), true, 2.0, loop (2.0, {}, false) },
        { "B alone", loop ({}, {}, false), false, 2.0, loop ({}, 2.0, false) },
        { "A before B switches on", loop ({}, 5.0, false), true, 2.0, loop (2.0, 5.0, true) },
        { "B after A switches on", loop (2.0, {}, false), false, 5.0, loop (2.0, 5.0, true) },
        { "A on B drops B", loop (1.0, 5.0, true), true, 5.0, loop (5.0, {}, false) },
        { "A past B drops B", loop (1.0, 5.0, true), true, 6.0, loop (6.0, {}, false) },
        { "B on A drops A", loop (2.0, 5.0, true), false, 2.0, loop ({}, 2.0, false) },
        { "B before A drops A", loop (2.0, 5.0, true), false, 1.0, loop ({}, 1.0, false) },
        { "too short stays off", loop ({}, 2.04, false), true, 2.0, loop (2.0, 2.04, false) },
        { "the minimum switches on", loop (1.0, {}, false), false, 1.05, loop (1.0, 1.05, true) },
        { "too short keeps a loop that was on", loop (1.0, 5.0, true), true, 4.98, loop (4.98, 5.0, true) },
    };

    for (const auto& c : cases)
    {
        auto l = c.before;
        if (c.setsStart)
            l.setStart (c.at);
        else
            l.setEnd (c.at);
        expectLoop (l, c.after, c.what);
    }
}

// The return value tells whether the switch flipped; a refused toggle leaves the loop off.
TEST (LoopEdges, ToggleOnlyAUsableLoop)
{
    struct Case
    {
        const char* what;
        LoopEdges before;
        bool toggles;
        bool enabledAfter;
    };

    const Case cases[] = {
        { "usable off", loop (1.0, 2.0, false), true, true },
        { "usable on", loop (1.0, 2.0, true), true, false },
        { "too short", loop (1.0, 1.01, false), false, false },
        { "no B", loop (1.0, {}, false), false, false },
        { "no A", loop ({}, 2.0, false), false, false },
        { "reversed", loop (2.0, 1.0, false), false, false },
    };

    for (const auto& c : cases)
    {
        auto l = c.before;
        EXPECT_EQ (l.toggle(), c.toggles) << c.what;
        EXPECT_EQ (l.enabled, c.enabledAfter) << c.what;
    }
}

// The edge nearer the playhead moves by delta, then is clamped: A between 0 and B less the
// minimum, B between A plus the minimum and the duration. So 9.95 plus 1.0 gives 10.0, not 10.95.
TEST (LoopEdges, NudgeMovesTheNearerEdgeWithinItsLimits)
{
    struct Case
    {
        const char* what;
        LoopEdges before;
        double playhead;
        double delta;
        double duration;
        LoopEdges::Nudged nudged;
        Opt a, b;
    };

    using N = LoopEdges::Nudged;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With B at 0.03, B less the minimum falls below zero, so the floor of 0 must win and A stays
    // put.
    const Case cases[] = {
        { "A nearer", loop (2.0, 8.0, true), 3.0, 0.1, 10.0, N::start, 2.1, 8.0 },
        { "B nearer", loop (2.0, 8.0, true), 7.0, -0.1, 10.0, N::end, 2.0, 7.9 },
        { "a tie moves A", loop (2.0, 8.0, true), 5.0, 0.1, 10.0, N::start, 2.1, 8.0 },
        { "A stops short of B", loop (2.0, 2.1, true), 2.0, 1.0, 10.0, N::start, 2.1 - LoopEdges::minimumLength, 2.1 },
        { "A never below 0", loop (0.05, 5.0, true), 0.0, -1.0, 10.0, N::start, 0.0, 5.0 },
        { "A at 0 when the loop ends within the minimum", loop (0.0, 0.03, true), 0.0, 0.1, 10.0, N::start, 0.0, 0.03 },
        { "B never past the end", loop (2.0, 9.95, true), 9.0, 1.0, 10.0, N::end, 2.0, 10.0 },
        { "B stops short of A", loop (2.0, 3.0, true), 3.0, -5.0, 10.0, N::end, 2.0, 2.0 + LoopEdges::minimumLength },
        { "no loop", loop ({}, 3.0, false), 3.0, 0.1, 10.0, N::nothing, {}, 3.0 },
        { "not a number", loop (2.0, 3.0, true), 3.0, nan, 10.0, N::nothing, 2.0, 3.0 },
    };

    for (const auto& c : cases)
    {
        auto l = c.before;
        EXPECT_EQ (l.nudgeNearest (c.playhead, c.delta, c.duration), c.nudged) << c.what;
        // Ends the test on a mismatch, because dereferencing an empty optional below would be
        // undefined behaviour.
        ASSERT_EQ (l.a.has_value(), c.a.has_value()) << c.what;
        ASSERT_EQ (l.b.has_value(), c.b.has_value()) << c.what;
        if (c.a.has_value())
        {
            // A sum such as 8.0 - 0.1 need not equal the literal 7.9 exactly.
            EXPECT_NEAR (*l.a, *c.a, 1.0e-12) << c.what;
        }
        if (c.b.has_value())
        {
            EXPECT_NEAR (*l.b, *c.b, 1.0e-12) << c.what;
        }
        EXPECT_EQ (l.enabled, c.before.enabled) << c.what;
    }
}

// Containment includes A but not B. A mark outside an active loop returns to A, so 5.0 gives 2.0;
// with the loop off or B unset, the mark comes back unchanged.
TEST (LoopEdges, ReturnTargetAndContainment)
{
    struct Case
    {
        const char* what;
        LoopEdges l;
        double mark;
        double target;
        bool contains;
    };

    const Case cases[] = {
        { "inside an active loop", loop (2.0, 5.0, true), 3.0, 3.0, true },
        { "on A", loop (2.0, 5.0, true), 2.0, 2.0, true },
        { "on B is outside", loop (2.0, 5.0, true), 5.0, 2.0, false },
        { "before", loop (2.0, 5.0, true), 1.0, 2.0, false },
        { "after", loop (2.0, 5.0, true), 7.0, 2.0, false },
        { "loop off", loop (2.0, 5.0, false), 7.0, 7.0, false },
        { "no B", loop (2.0, {}, true), 7.0, 7.0, false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.l.returnTarget (c.mark), c.target) << c.what;
        EXPECT_EQ (c.l.contains (c.mark), c.contains) << c.what;
    }
}

} // namespace
} // namespace quenwick
