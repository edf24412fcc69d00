#pragma once

#include <set>
#include <vector>

#include <juce_core/juce_core.h>

#include "library/LibraryRecords.h"
#include "support/Collect.h"

// Records made in one line, with fixed ids the test names by number.
namespace quenwick::test
{

// Ids that sort in the reverse of their numbers, so that a result in document or row order
// never comes about by accident from a std::set's order.
inline juce::Uuid idNumber (int n)
{
    return uuidFromString (juce::String::formatted ("00000000-0000-0000-0000-%012d", 1000 - n));
}

inline Lick makeNote (int id, const juce::String& name, double a, double b, std::vector<juce::String> tags = {})
{
    Lick lick;
    lick.id = idNumber (id);
    lick.name = name;
    lick.a = a;
    lick.b = b;
    lick.tags = std::move (tags);
    return lick;
}

inline Track makeTrack (int id, const juce::String& title, std::vector<Lick> notes = {}, double seconds = 4.0)
{
    Track track;
    track.id = idNumber (id);
    track.title = title;
    track.fileName = title + ".wav";
    track.duration = seconds;
    track.licks = std::move (notes);
    return track;
}

inline ItemGroup makeGroup (int id, const juce::String& name, std::vector<int> members, bool collapsed = false)
{
    std::vector<juce::Uuid> ids;
    for (auto m : members)
        ids.push_back (idNumber (m));

    ItemGroup group (idNumber (id), name, std::move (ids));
    group.collapsed = collapsed;
    return group;
}

inline std::vector<juce::Uuid> idList (std::initializer_list<int> numbers)
{
    std::vector<juce::Uuid> ids;
    for (auto n : numbers)
        ids.push_back (idNumber (n));
    return ids;
}

inline std::set<juce::Uuid> idSet (std::initializer_list<int> numbers)
{
    const auto ids = idList (numbers);
    return { ids.begin(), ids.end() };
}

inline std::vector<juce::String> namesOf (const std::vector<Lick>& licks)
{
    return collect (licks, [] (const Lick& l) { return l.name; });
}

} // namespace quenwick::test
