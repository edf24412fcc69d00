#pragma once

#include <functional>

#include <juce_core/juce_core.h>

namespace quenwick
{

// One step of the undo list.
struct UndoEntry
{
    juce::String description;      // lower case, e.g. "cleared notes"
    std::function<void()> undo;     // puts the old state back through the store
    std::function<void()> onExpire; // may be empty; runs only when the entry falls out of the list
};

} // namespace quenwick
