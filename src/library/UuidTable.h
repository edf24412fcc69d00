#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <juce_core/juce_core.h>

namespace quenwick
{

// A map from ids to small numbers in one flat array: no allocation per entry and no pointer to
// follow per lookup, for tables of every track of a large library built on each refresh.
// The first value given for an id stays.
class UuidTable
{
public:
    explicit UuidTable (size_t expectedCount)
    {
        size_t capacity = 16;
        while (capacity < expectedCount * 2)
            capacity *= 2;

        slots.resize (capacity);
        mask = capacity - 1;
    }

    // Adds the id with the value unless it is there; returns the value the table holds for it.
    uint32_t insert (const juce::Uuid& id, uint32_t value)
    {
        if ((count + 1) * 2 > slots.size())
            grow();

        for (auto i = slotOf (id);; i = (i + 1) & mask)
        {
            auto& slot = slots[i];

            if (! slot.used)
            {
                std::memcpy (slot.id, id.getRawData(), sizeof (slot.id));
                slot.used = true;
                slot.value = value;
                ++count;
                return value;
            }

            if (std::memcmp (slot.id, id.getRawData(), sizeof (slot.id)) == 0)
                return slot.value;
        }
    }

    // The value held for the id, or nullptr.
    const uint32_t* find (const juce::Uuid& id) const
    {
        for (auto i = slotOf (id);; i = (i + 1) & mask)
        {
            const auto& slot = slots[i];

            if (! slot.used)
                return nullptr;

            if (std::memcmp (slot.id, id.getRawData(), sizeof (slot.id)) == 0)
                return &slot.value;
        }
    }

    size_t size() const { return count; }

private:
    void grow()
    {
        auto old = std::move (slots);
        slots.assign (old.size() * 2, {});
        mask = slots.size() - 1;
        count = 0;

        for (const auto& slot : old)
            if (slot.used)
                insert (juce::Uuid (slot.id), slot.value);
    }

    struct Slot
    {
        uint8_t id[16];
        uint32_t value = 0;
        bool used = false;
    };

    // Ids are mostly random, but a library file may hold any; the halves are mixed so that ids
    // alike in one half still spread.
    size_t slotOf (const juce::Uuid& id) const
    {
        uint64_t halves[2];
        std::memcpy (halves, id.getRawData(), sizeof (halves));
        auto h = (halves[0] ^ (halves[1] * 0x9e3779b97f4a7c15ull)) * 0xbf58476d1ce4e5b9ull;
        h ^= h >> 31;
        return (size_t) h & mask;
    }

    std::vector<Slot> slots;
    size_t mask = 0;
    size_t count = 0;
};

} // namespace quenwick
