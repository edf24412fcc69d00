#pragma once

#include <optional>

namespace quenwick
{

// The loop of a track, edges A and B in seconds and whether it is on, with the rules of
// setting, nudging and switching it. A loop shorter than minimumLength is never switched on.
struct LoopEdges
{
    static constexpr double minimumLength = 0.05;

    std::optional<double> a;
    std::optional<double> b;
    bool enabled = false;

    // Both edges, at least minimumLength apart.
    bool isUsable() const;
    // Switched on with both edges.
    bool isActive() const;
    // Within [a, b) of an active loop.
    bool contains (double seconds) const;

    // A set at the playhead: an edge at or before it goes and the loop switches off; a usable
    // loop switches on.
    void setStart (double seconds);
    void setEnd (double seconds);

    // Flips the switch of a usable loop; false, with nothing changed, for any other.
    bool toggle();
    void enableIfUsable();

    enum class Nudged
    {
        nothing,
        start,
        end
    };

    // Moves the edge nearer the playhead (A on a tie) by delta, keeping the loop at least
    // minimumLength long, A at or after 0 and B at or before the duration.
    Nudged nudgeNearest (double playhead, double deltaSeconds, double duration);

    // Where a pause or a return to the play-start mark lands: the mark, or A when the loop is on
    // and the mark lies outside it.
    double returnTarget (double mark) const;
};

} // namespace quenwick
