#pragma once

#include <optional>
#include <set>
#include <vector>

#include <juce_core/juce_core.h>

namespace quenwick
{

// The rules of a multiple selection with its anchor, as the track list and the notes list use
// them. It works on two members of its owner, which alone changes them.
class SelectionSet
{
public:
    SelectionSet (std::set<juce::Uuid>& selectedIds, std::optional<juce::Uuid>& anchorId)
        : ids (selectedIds), anchor (anchorId) {}

    // Only this id, which becomes the anchor.
    void selectOnly (const juce::Uuid& id);

    // The shown ids from the anchor (or the fallback when there is none) to the clicked one.
    // False, with nothing changed, when either end is not shown.
    bool extendTo (const juce::Uuid& clicked, const std::vector<juce::Uuid>& shown,
                   const std::optional<juce::Uuid>& fallbackAnchor);

    // Out when it was in; else in, and the anchor.
    void toggle (const juce::Uuid& id);

private:
    std::set<juce::Uuid>& ids;
    std::optional<juce::Uuid>& anchor;
};

// What an action on this id applies to: the selection when it holds the id, else the id alone.
std::set<juce::Uuid> selectionIncluding (const std::set<juce::Uuid>& selected, const juce::Uuid& id);

// The ids of a shown order from one to the other, both ends included; empty when either is
// not shown.
std::set<juce::Uuid> idsBetween (const std::vector<juce::Uuid>& shown, const juce::Uuid& first, const juce::Uuid& last);

} // namespace quenwick
