/*
 * Keeps a loop's two optional edges and its switch consistent as either edge is set or nudged.
 * Setting an edge stores it, drops the other if they are out of order, then switches on whatever
 * loop is usable. Nudging leaves the switch alone.
 */
#include "model/LoopEdges.h"

#include <algorithm>
#include <cmath>

namespace quenwick
{

bool LoopEdges::isUsable() const
{
    return a.has_value() && b.has_value() && *b - *a >= minimumLength;
}

bool LoopEdges::isActive() const
{
    return enabled && a.has_value() && b.has_value();
}

bool LoopEdges::contains (double seconds) const
{
    return isActive() && *a <= seconds && seconds < *b;
}

void LoopEdges::setStart (double seconds)
{
    a = seconds;

    // With B at 5, setting A to 5 drops B, because [5, 5) would contain nothing.
    if (b.has_value() && *a >= *b)
    {
        b.reset();
        enabled = false;
    }

    enableIfUsable();
}

void LoopEdges::setEnd (double seconds)
{
    b = seconds;

    if (a.has_value() && *a >= *b)
    {
        a.reset();
        enabled = false;
    }

    enableIfUsable();
}

bool LoopEdges::toggle()
{
    if (! isUsable())
        return false;

    enabled = ! enabled;
    return true;
}

void LoopEdges::enableIfUsable()
{
    if (isUsable())
        enabled = true;
}

LoopEdges::Nudged LoopEdges::nudgeNearest (double playhead, double deltaSeconds, double duration)
{
    if (! a.has_value() || ! b.has_value() || ! std::isfinite (deltaSeconds))
        return Nudged::nothing;

    const auto oldA = *a;
    const auto oldB = *b;

    if (std::abs (playhead - oldB) >= std::abs (playhead - oldA))
    {
        // Never below 0, even for a loop that ends within minimumLength of the start.
        a = std::max (0.0, std::min (oldA + deltaSeconds, oldB - minimumLength));
        return Nudged::start;
    }

    const auto newB = oldB + deltaSeconds;
    // The minimum length is tested first: A 10, B 10.08 and a delta of -0.05 give 10.03, so B
    // stops at 10.05.
    b = oldA + minimumLength > newB ? oldA + minimumLength : std::min (newB, duration);
    return Nudged::end;
}

double LoopEdges::returnTarget (double mark) const
{
    // B counts as outside: in a loop from 10 to 14, mark 14 returns 10.
    if (isActive() && *a < *b && (mark < *a || mark >= *b))
        return *a;

    return mark;
}

} // namespace quenwick
