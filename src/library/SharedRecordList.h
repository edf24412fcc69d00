#pragma once

#include <algorithm>
#include <atomic>
#include <compare>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <type_traits>
#include <stdexcept>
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
//
// The slots lie in chunks of a few hundred, shared the same way, under a table of chunks: a change
// while another copy holds the list copies the table and the chunks it touches, not every slot,
// so an edit of a large library costs the same whether a save holds a copy or not.
//
// Each slot keeps its record's key (KeyOf gives it), so that a search by key reads the slots
// alone, not every record. A record changed through update is keyed again; one handed out by
// edit, whose key the caller may change, is read for its key until then.
template <typename T, typename KeyOf>
class SharedRecordList
{
public:
    using Key = std::decay_t<decltype (KeyOf {}(std::declval<const T&>()))>;

    struct Slot
    {
        std::shared_ptr<const T> item;
        uint64_t stamp = 0;
        SoleHolder holder; // of item
        bool keyed = false; // key is item's
        Key key;

        Key keyOfItem() const { return keyed ? key : Key (KeyOf {}(*item)); }
    };

private:
    using Chunk = std::vector<Slot>;

    struct Part
    {
        std::shared_ptr<Chunk> chunk; // never empty
        size_t end = 0;               // the position after this chunk's last slot
        SoleHolder holder;            // of chunk
    };

    // Chunks are filled to this size when made whole, and split in two when they grow past twice it.
    static constexpr size_t chunkSize = 256;

    // The chunk holding position i (< the list's size), by a guess that holds while the chunks are
    // as they were made, else by a search.
    static size_t partOf (const Part* parts, size_t count, size_t i)
    {
        const auto guess = std::min (i / chunkSize, count - 1);
        const auto holds = [&] (size_t p) { return i < parts[p].end && (p == 0 || i >= parts[p - 1].end); };

        if (holds (guess))
            return guess;
        if (guess + 1 < count && holds (guess + 1))
            return guess + 1;

        return (size_t) (std::upper_bound (parts, parts + count, i, [] (size_t x, const Part& p) { return x < p.end; }) - parts);
    }

    static size_t startOf (const Part* parts, size_t p) { return p == 0 ? 0 : parts[p - 1].end; }

public:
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

        reference operator*() const { return *at->item; }
        pointer operator->() const { return at->item.get(); }
        // The record's key, read from its slot.
        Key key() const { return at->keyOfItem(); }
        reference operator[] (difference_type n) const { return *(*this + n); }

        const_iterator& operator++()
        {
            ++index;
            if (++at == chunkEnd && part + 1 < count)
                enter (part + 1, 0);
            return *this;
        }
        const_iterator operator++ (int) { auto old = *this; ++*this; return old; }

        const_iterator& operator--()
        {
            --index;
            if (at == parts[part].chunk->data())
                enter (part - 1, parts[part - 1].chunk->size() - 1);
            else
                --at;
            return *this;
        }
        const_iterator operator-- (int) { auto old = *this; --*this; return old; }

        const_iterator& operator+= (difference_type n)
        {
            const auto target = (size_t) ((difference_type) index + n);
            const auto start = count == 0 ? 0 : startOf (parts, part);

            // Within the chunk, or at its end when it is the last one.
            if (count != 0 && target >= start && (target < parts[part].end || (target == parts[part].end && part + 1 == count)))
            {
                at += (difference_type) target - (difference_type) index;
                index = target;
            }
            else
            {
                seek (target);
            }

            return *this;
        }
        const_iterator& operator-= (difference_type n) { return *this += -n; }
        friend const_iterator operator+ (const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+ (difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator- (const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator- (const_iterator a, const_iterator b) { return (difference_type) a.index - (difference_type) b.index; }
        friend bool operator== (const_iterator a, const_iterator b) { return a.index == b.index; }
        friend auto operator<=> (const_iterator a, const_iterator b) { return a.index <=> b.index; }

    private:
        friend class SharedRecordList;

        const_iterator (const Part* p, size_t n, size_t i) : parts (p), count (n) { seek (i); }

        void seek (size_t i)
        {
            index = i;

            if (count == 0)
                return;

            const auto size = parts[count - 1].end;
            if (i >= size)
            {
                part = count - 1;
                chunkEnd = parts[part].chunk->data() + parts[part].chunk->size();
                at = chunkEnd;
                return;
            }

            const auto p = partOf (parts, count, i);
            enter (p, i - startOf (parts, p));
        }

        void enter (size_t p, size_t offset)
        {
            part = p;
            at = parts[p].chunk->data() + offset;
            chunkEnd = parts[p].chunk->data() + parts[p].chunk->size();
        }

        const Part* parts = nullptr;
        size_t count = 0; // of parts
        size_t part = 0;
        const Slot* at = nullptr;
        const Slot* chunkEnd = nullptr;
        size_t index = 0;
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

    size_type size() const { return parts.empty() ? 0 : parts.back().end; }
    bool empty() const { return parts.empty(); }

    const T& operator[] (size_type i) const { return *slotAt (i).item; }
    const T& at (size_type i) const
    {
        if (i >= size())
            throw std::out_of_range ("SharedRecordList::at");
        return (*this)[i];
    }
    const T& front() const { return *parts.front().chunk->front().item; }
    const T& back() const { return *parts.back().chunk->back().item; }
    const_iterator begin() const { return const_iterator (parts.get().data(), parts.size(), 0); }
    const_iterator end() const { return const_iterator (parts.get().data(), parts.size(), size()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // The version of the record at i: it changes whenever the record does, and never comes back.
    uint64_t stampAt (size_type i) const { return slotAt (i).stamp; }

    // The record at i, this copy's own, to change in place.
    T& edit (size_type i)
    {
        auto& slot = ownSlot (i);
        slot.keyed = false; // the caller may change the key
        return const_cast<T&> (*slot.item); // every record is made as a T: only the sharing is const
    }

    // Changes the record at i in place, as edit does, and keeps its new key in its slot.
    template <typename Change>
    void update (size_type i, Change&& change)
    {
        auto& slot = ownSlot (i);
        auto& item = const_cast<T&> (*slot.item);
        change (item);
        slot.key = KeyOf {}(item);
        slot.keyed = true;
    }

    Key keyAt (size_type i) const { return slotAt (i).keyOfItem(); }

    // The first position whose record has the key.
    std::optional<size_type> find (const Key& key) const
    {
        size_type start = 0;

        for (const auto& part : parts.get())
        {
            const auto& chunk = *part.chunk;
            for (size_type j = 0; j < chunk.size(); ++j)
                if (chunk[j].keyOfItem() == key)
                    return start + j;
            start = part.end;
        }

        return std::nullopt;
    }

    void push_back (const T& item) { append (makeSlot (item)); }
    void push_back (T&& item) { append (makeSlot (std::move (item))); }
    template <typename... Args>
    T& emplace_back (Args&&... args)
    {
        append (makeSlot (T (std::forward<Args> (args)...)));
        return const_cast<T&> (*parts.back().chunk->back().item);
    }
    void pop_back() { erase (end() - 1); }
    void clear() { parts.clear(); }
    void reserve (size_type n) { parts.reserve (n / chunkSize + 1); }

    // Positions are valid until the next change.
    const_iterator insert (const_iterator pos, const T& item)
    {
        std::vector<Slot> one;
        one.push_back (makeSlot (item));
        return insertSlots (pos, std::move (one));
    }

    template <typename It>
    const_iterator insert (const_iterator pos, It first, It last)
    {
        std::vector<Slot> added;
        for (; first != last; ++first)
            added.push_back (makeSlot (*first));
        return insertSlots (pos, std::move (added));
    }

    const_iterator erase (const_iterator pos) { return erase (pos, pos + 1); }
    const_iterator erase (const_iterator first, const_iterator last)
    {
        const auto from = first.index, to = last.index;
        if (from >= to)
            return begin() + (difference_type) from;

        auto& table = parts.edit();
        std::vector<Part> kept;
        kept.reserve (table.size());
        size_t start = 0;

        for (auto& part : table)
        {
            const auto end = part.end;

            if (end <= from || start >= to)
            {
                kept.push_back (std::move (part));
            }
            else if (start < from || end > to) // partly erased
            {
                auto& chunk = own (part);
                const auto a = std::max (from, start) - start, b = std::min (to, end) - start;
                chunk.erase (chunk.begin() + (difference_type) a, chunk.begin() + (difference_type) b);
                kept.push_back (std::move (part));
            }

            start = end;
        }

        table = std::move (kept);
        renumber (0);
        mergeSmallChunks();
        return begin() + (difference_type) from;
    }

    template <typename Predicate>
    friend size_type erase_if (SharedRecordList& list, Predicate predicate)
    {
        return list.removeIf ([&predicate] (const Slot& slot) { return predicate (std::as_const (*slot.item)); }, nullptr);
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
    // They take every slot: extractSlotsByKey and insertSlots take only those they move, and copy
    // only the chunks that hold them.
    const Slot& slotAt (size_type i) const
    {
        const auto* table = parts.get().data();
        const auto p = partOf (table, parts.size(), i);
        return (*table[p].chunk)[i - startOf (table, p)];
    }

    std::vector<Slot> takeSlots()
    {
        std::vector<Slot> out;
        out.reserve (size());

        if (! parts.empty())
        {
            for (auto& part : parts.edit())
            {
                if (part.holder.isSole())
                    std::move (part.chunk->begin(), part.chunk->end(), std::back_inserter (out));
                else
                    out.insert (out.end(), part.chunk->begin(), part.chunk->end());
            }
        }

        parts.clear();
        return out;
    }

    void setSlots (std::vector<Slot> all)
    {
        parts.clear();
        for (auto& slot : all)
            append (std::move (slot));
    }

    // Takes out the slots whose key the predicate accepts, in list order.
    template <typename Predicate>
    std::vector<Slot> extractSlotsByKey (Predicate predicate)
    {
        std::vector<Slot> out;
        removeIf ([&predicate] (const Slot& slot) { return predicate (slot.keyOfItem()); }, &out);
        return out;
    }

    // Puts the slots in before pos, in their order.
    const_iterator insertSlots (const_iterator pos, std::vector<Slot> added)
    {
        const auto at = pos.index;

        if (added.empty())
            return begin() + (difference_type) at;

        if (at >= size())
        {
            for (auto& slot : added)
                append (std::move (slot));
            return begin() + (difference_type) at;
        }

        const auto p = partOf (parts.get().data(), parts.size(), at);
        auto& chunk = ownChunk (p);
        const auto offset = at - startOf (parts.get().data(), p);
        chunk.insert (chunk.begin() + (difference_type) offset, std::make_move_iterator (added.begin()), std::make_move_iterator (added.end()));
        splitLargeChunk (p);
        return begin() + (difference_type) at;
    }

    static Slot makeSlot (T item)
    {
        auto key = KeyOf {}(item);
        return { std::make_shared<T> (std::move (item)), nextStamp(), SoleHolder (true), true, std::move (key) };
    }

    friend bool operator== (const SharedRecordList& a, const SharedRecordList& b)
    {
        if (a.size() != b.size())
            return false;

        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
            if (&*x != &*y && ! (*x == *y))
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
        parts.clear();
        reserve (items.size());
        for (auto& item : items)
            append (makeSlot (std::move (item)));
    }

    void append (Slot slot)
    {
        auto& table = parts.edit();

        if (table.empty() || table.back().chunk->size() >= chunkSize)
        {
            auto chunk = std::make_shared<Chunk>();
            chunk->reserve (chunkSize);
            table.push_back ({ std::move (chunk), startOf (table.data(), table.size()), SoleHolder (true) });
        }

        own (table.back()).push_back (std::move (slot));
        ++table.back().end;
    }

    // The slot at i with its record, both this copy's own, under a new stamp.
    Slot& ownSlot (size_type i)
    {
        const auto p = partOf (parts.get().data(), parts.size(), i);
        auto& slot = ownChunk (p)[i - startOf (parts.get().data(), p)];

        if (! slot.holder.isSole())
        {
            slot.item = std::make_shared<T> (*slot.item);
            slot.holder.madeItsOwn();
        }

        slot.stamp = nextStamp();
        return slot;
    }

    // The chunk, this copy's own: copied when another copy may hold it.
    static Chunk& own (Part& part)
    {
        if (! part.holder.isSole())
        {
            part.chunk = std::make_shared<Chunk> (*part.chunk);
            part.holder.madeItsOwn();
        }

        return *part.chunk;
    }

    Chunk& ownChunk (size_t p) { return own (parts.edit()[p]); }

    // The ends from chunk p on, after chunks changed their sizes.
    void renumber (size_t p)
    {
        auto& table = parts.edit();
        for (; p < table.size(); ++p)
            table[p].end = startOf (table.data(), p) + table[p].chunk->size();
    }

    void splitLargeChunk (size_t p)
    {
        auto& table = parts.edit();

        if (table[p].chunk->size() > 2 * chunkSize)
        {
            auto& chunk = *table[p].chunk; // already this copy's own
            std::vector<Part> pieces;

            for (size_t from = 0; from < chunk.size(); from += chunkSize)
            {
                auto piece = std::make_shared<Chunk> (std::make_move_iterator (chunk.begin() + (difference_type) from),
                                                      std::make_move_iterator (chunk.begin() + (difference_type) std::min (chunk.size(), from + chunkSize)));
                pieces.push_back ({ std::move (piece), 0, SoleHolder (true) });
            }

            table.erase (table.begin() + (difference_type) p);
            table.insert (table.begin() + (difference_type) p, std::make_move_iterator (pieces.begin()), std::make_move_iterator (pieces.end()));
        }

        renumber (p);
    }

    // A chunk left with fewer than half its slots takes in the next one when both fit in one, so
    // that erasing keeps the table short.
    void mergeSmallChunks()
    {
        if (parts.size() < 2)
            return;

        auto& table = parts.edit();
        std::vector<Part> kept;
        kept.reserve (table.size());

        for (auto& part : table)
        {
            if (! kept.empty() && kept.back().chunk->size() < chunkSize / 2 && kept.back().chunk->size() + part.chunk->size() <= chunkSize)
            {
                auto& into = own (kept.back());
                if (part.holder.isSole())
                    std::move (part.chunk->begin(), part.chunk->end(), std::back_inserter (into));
                else
                    into.insert (into.end(), part.chunk->begin(), part.chunk->end());
                kept.back().end = part.end;
            }
            else
            {
                kept.push_back (std::move (part));
            }
        }

        table = std::move (kept);
    }

    // Erases the slots the test accepts, moving them to taken when given; only the chunks that
    // hold one are made this copy's own.
    template <typename Test>
    size_type removeIf (Test test, std::vector<Slot>* taken)
    {
        if (parts.empty())
            return 0;

        const auto before = size();
        const auto count = parts.size();
        size_t first = count;

        for (size_t p = 0; p < count && first == count; ++p)
            if (const auto& chunk = *parts.get()[p].chunk; std::any_of (chunk.begin(), chunk.end(), test))
                first = p;

        if (first == count)
            return 0;

        auto& table = parts.edit();
        std::vector<Part> kept;
        kept.reserve (count);
        std::move (table.begin(), table.begin() + (difference_type) first, std::back_inserter (kept));

        for (size_t p = first; p < count; ++p)
        {
            auto& part = table[p];

            if (std::any_of (part.chunk->begin(), part.chunk->end(), test))
            {
                auto& chunk = own (part);
                const auto split = std::stable_partition (chunk.begin(), chunk.end(), [&test] (const Slot& s) { return ! test (s); });
                if (taken != nullptr)
                    std::move (split, chunk.end(), std::back_inserter (*taken));
                chunk.erase (split, chunk.end());

                if (chunk.empty())
                    continue;
            }

            kept.push_back (std::move (part));
        }

        table = std::move (kept);
        if (table.empty())
        {
            parts.clear();
            return before;
        }

        renumber (first == 0 ? 0 : first - 1);
        mergeSmallChunks();
        return before - size();
    }

    static uint64_t nextStamp()
    {
        static std::atomic<uint64_t> last { 0 };
        return last.fetch_add (1, std::memory_order_relaxed) + 1;
    }

    SharedVector<Part> parts;
};

} // namespace quenwick
