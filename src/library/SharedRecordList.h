#pragma once

#include <algorithm>
#include <atomic>
#include <compare>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "library/SharedVector.h"

namespace quenwick
{

// A list of records whose copies share every record until one of them changes it: a copy of a
// large library for the save is one count, whatever its size. Each record carries a stamp that
// changes whenever it is changed, so what was worked out from a record (a folded search text, a
// row) can be kept until its stamp moves. Records are read through const references only; a
// record is changed through edit, which makes it this copy's own and stamps it anew. One copy
// may be read, and let go, on another thread while this one changes: a change never writes to a
// record another copy may still hold, as a record is changed in place only by the list that made
// it and has not been copied since (SoleHolder).
template <typename T>
class SharedRecordList
{
public:
    struct Slot
    {
        std::shared_ptr<const T> item;
        uint64_t stamp = 0;
        SoleHolder holder; // of item
    };

    using value_type = T;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;

    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        explicit const_iterator (const Slot* s) : slot (s) {}

        reference operator*() const { return *slot->item; }
        pointer operator->() const { return slot->item.get(); }
        reference operator[] (difference_type n) const { return *slot[n].item; }
        const_iterator& operator++() { ++slot; return *this; }
        const_iterator operator++ (int) { auto old = *this; ++slot; return old; }
        const_iterator& operator--() { --slot; return *this; }
        const_iterator operator-- (int) { auto old = *this; --slot; return old; }
        const_iterator& operator+= (difference_type n) { slot += n; return *this; }
        const_iterator& operator-= (difference_type n) { slot -= n; return *this; }
        friend const_iterator operator+ (const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+ (difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator- (const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator- (const_iterator a, const_iterator b) { return a.slot - b.slot; }
        friend bool operator== (const_iterator a, const_iterator b) { return a.slot == b.slot; }
        friend auto operator<=> (const_iterator a, const_iterator b) { return a.slot <=> b.slot; }

    private:
        const Slot* slot = nullptr;
    };

    using iterator = const_iterator;

    SharedRecordList() = default;
    SharedRecordList (std::vector<T> items) { assign (std::move (items)); }
    SharedRecordList (std::initializer_list<T> items) { assign (std::vector<T> (items)); }
    template <typename It>
    SharedRecordList (It first, It last) { assign (std::vector<T> (first, last)); }

    SharedRecordList& operator= (std::vector<T> items) { assign (std::move (items)); return *this; }
    SharedRecordList& operator= (std::initializer_list<T> items) { assign (std::vector<T> (items)); return *this; }

    // The records as a plain list: moved out of this list where no other copy holds them.
    operator std::vector<T>() &&
    {
        std::vector<T> out;
        out.reserve (size());
        for (auto& slot : takeSlots())
            out.push_back (slot.holder.isSole() ? std::move (const_cast<T&> (*slot.item)) : *slot.item);
        return out;
    }

    size_type size() const { return slots.size(); }
    bool empty() const { return slots.empty(); }

    const T& operator[] (size_type i) const { return *slots[i].item; }
    const T& at (size_type i) const { return *slots.get().at (i).item; }
    const T& front() const { return *slots.front().item; }
    const T& back() const { return *slots.back().item; }
    const_iterator begin() const { return const_iterator (slots.get().data()); }
    const_iterator end() const { return const_iterator (slots.get().data() + slots.size()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // The version of the record at i: it changes whenever the record does, and never comes back.
    uint64_t stampAt (size_type i) const { return slots[i].stamp; }

    // The record at i, this copy's own, to change in place.
    T& edit (size_type i)
    {
        auto& slot = slots.edit()[i];

        if (! slot.holder.isSole())
        {
            slot.item = std::make_shared<T> (*slot.item);
            slot.holder.madeItsOwn();
        }

        slot.stamp = nextStamp();
        return const_cast<T&> (*slot.item); // every record is made as a T: only the sharing is const
    }

    void push_back (const T& item) { slots.push_back (makeSlot (item)); }
    void push_back (T&& item) { slots.push_back (makeSlot (std::move (item))); }
    template <typename... Args>
    T& emplace_back (Args&&... args)
    {
        slots.push_back (makeSlot (T (std::forward<Args> (args)...)));
        return const_cast<T&> (*slots.get().back().item);
    }
    void pop_back() { slots.pop_back(); }
    void clear() { slots.clear(); }
    void reserve (size_type n) { slots.reserve (n); }

    // Positions are valid until the next change.
    const_iterator insert (const_iterator pos, const T& item)
    {
        const auto at = pos - cbegin();
        slots.insert (slots.get().begin() + at, makeSlot (item));
        return cbegin() + at;
    }

    template <typename It>
    const_iterator insert (const_iterator pos, It first, It last)
    {
        const auto at = pos - cbegin();
        std::vector<Slot> added;
        for (; first != last; ++first)
            added.push_back (makeSlot (*first));
        slots.insert (slots.get().begin() + at, std::make_move_iterator (added.begin()), std::make_move_iterator (added.end()));
        return cbegin() + at;
    }

    const_iterator erase (const_iterator pos) { return erase (pos, pos + 1); }
    const_iterator erase (const_iterator first, const_iterator last)
    {
        const auto from = first - cbegin(), to = last - cbegin();
        slots.erase (slots.get().begin() + from, slots.get().begin() + to);
        return cbegin() + from;
    }

    template <typename Predicate>
    friend size_type erase_if (SharedRecordList& list, Predicate predicate)
    {
        return erase_if (list.slots, [&predicate] (const Slot& slot) { return predicate (std::as_const (*slot.item)); });
    }

    // Reorders the records without copying or restamping any.
    template <typename Less>
    void stableSort (Less less)
    {
        auto all = takeSlots();
        std::stable_sort (all.begin(), all.end(), [&less] (const Slot& a, const Slot& b) { return less (*a.item, *b.item); });
        setSlots (std::move (all));
    }

    // The slots themselves, for rearranging records without copying them: takeSlots leaves this
    // list empty, setSlots puts a list of slots (from this list, another one, or makeSlot) in place.
    const Slot& slotAt (size_type i) const { return slots[i]; }
    std::vector<Slot> takeSlots()
    {
        std::vector<Slot> out;
        if (! slots.empty())
            out = std::move (slots.edit());
        slots.clear();
        return out;
    }
    void setSlots (std::vector<Slot> all) { slots = std::move (all); }

    static Slot makeSlot (T item) { return { std::make_shared<T> (std::move (item)), nextStamp(), SoleHolder (true) }; }

    friend bool operator== (const SharedRecordList& a, const SharedRecordList& b)
    {
        if (a.size() != b.size())
            return false;

        for (size_type i = 0; i < a.size(); ++i)
            if (a.slots[i].item != b.slots[i].item && ! (*a.slots[i].item == *b.slots[i].item))
                return false;

        return true;
    }

    friend bool operator== (const SharedRecordList& a, const std::vector<T>& b)
    {
        return a.size() == b.size() && std::equal (a.begin(), a.end(), b.begin());
    }

private:
    void assign (std::vector<T> items)
    {
        std::vector<Slot> all;
        all.reserve (items.size());
        for (auto& item : items)
            all.push_back (makeSlot (std::move (item)));
        slots = std::move (all);
    }

    static uint64_t nextStamp()
    {
        static std::atomic<uint64_t> last { 0 };
        return last.fetch_add (1, std::memory_order_relaxed) + 1;
    }

    SharedVector<Slot> slots;
};

} // namespace quenwick
