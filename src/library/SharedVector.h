#pragma once

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace quenwick
{

// Whether one holder of shared items holds them alone, and so may change them in place. It is
// true only from the moment the holder made its items until the holder is first copied: a copy
// clears it on both sides, and nothing but the holder making new items sets it again. So no
// holder decides from a count of holders that another thread may be changing as it reads it.
// Copying clears the source's flag too, and two threads may copy one object that both only
// read: hence mutable and atomic.
class SoleHolder
{
public:
    SoleHolder() = default;
    explicit SoleHolder (bool alone) : sole (alone) {}
    SoleHolder (const SoleHolder& other) noexcept { other.share(); }
    SoleHolder (SoleHolder&& other) noexcept : sole (other.take()) {}

    SoleHolder& operator= (const SoleHolder& other) noexcept
    {
        if (this != &other)
        {
            other.share();
            share();
        }
        return *this;
    }

    SoleHolder& operator= (SoleHolder&& other) noexcept
    {
        if (this != &other)
            sole.store (other.take(), std::memory_order_relaxed);
        return *this;
    }

    bool isSole() const { return sole.load (std::memory_order_relaxed); }
    void madeItsOwn() { sole.store (true, std::memory_order_relaxed); }

private:
    void share() const
    {
        if (isSole()) // else nothing to write: one shared stays shared
            sole.store (false, std::memory_order_relaxed);
    }
    bool take() { return sole.exchange (false, std::memory_order_relaxed); }

    mutable std::atomic<bool> sole { false };
};

// A vector whose copies share their items until one of them is changed: a snapshot of a large
// library for the save then costs a count per track, not a copy of every note. Reading goes
// through the const members; every non-const member first makes the items this copy's own.
// One copy may be read, and let go, on another thread while this one changes: a change never
// writes to items another copy may still hold, as a copy changes in place only items it made
// and has not been copied with since (SoleHolder).
template <typename T>
class SharedVector
{
public:
    using Items = std::vector<T>;
    using value_type = T;
    using size_type = typename Items::size_type;
    using difference_type = typename Items::difference_type;
    using reference = T&;
    using const_reference = const T&;
    using iterator = typename Items::iterator;
    using const_iterator = typename Items::const_iterator;

    SharedVector() = default;
    SharedVector (Items v) { assign (std::move (v)); }
    // GCC 12 inlines this and then warns of a delete at an offset on a path that cannot run (an
    // empty test of a vector just copied from a list that is not empty): a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
    SharedVector (std::initializer_list<T> list) { assign (Items (list)); }
#pragma GCC diagnostic pop
    template <typename It>
    SharedVector (It first, It last) { assign (Items (first, last)); }

    SharedVector& operator= (Items v) { assign (std::move (v)); return *this; }
    SharedVector& operator= (std::initializer_list<T> list) { assign (Items (list)); return *this; }

    const Items& get() const { return items != nullptr ? *items : noItems(); }
    operator const Items&() const { return get(); }

    // The items, this copy's own, to change in place.
    Items& edit()
    {
        if (items == nullptr || ! holder.isSole())
        {
            items = items == nullptr ? std::make_shared<Items>() : std::make_shared<Items> (*items);
            holder.madeItsOwn();
        }

        return *items;
    }

    const_iterator begin() const { return get().begin(); }
    const_iterator end() const { return get().end(); }
    const_iterator cbegin() const { return get().begin(); }
    const_iterator cend() const { return get().end(); }
    size_type size() const { return get().size(); }
    bool empty() const { return get().empty(); }
    const T& operator[] (size_type i) const { return get()[i]; }
    const T& front() const { return get().front(); }
    const T& back() const { return get().back(); }

    iterator begin() { return edit().begin(); }
    iterator end() { return edit().end(); }
    T& operator[] (size_type i) { return edit()[i]; }
    T& front() { return edit().front(); }
    T& back() { return edit().back(); }

    void push_back (const T& item) { edit().push_back (item); }
    void pop_back() { edit().pop_back(); }
    void push_back (T&& item) { edit().push_back (std::move (item)); }
    template <typename... Args>
    T& emplace_back (Args&&... args) { return edit().emplace_back (std::forward<Args> (args)...); }
    void clear() { items.reset(); }
    void reserve (size_type n) { edit().reserve (n); }
    void shrink_to_fit() { if (items != nullptr) edit().shrink_to_fit(); }
    void resize (size_type n) { edit().resize (n); }

    // Positions may come from a const read made before this copy took its own items.
    iterator erase (const_iterator pos) { const auto at = pos - get().begin(); auto& v = edit(); return v.erase (v.begin() + at); }
    iterator erase (const_iterator first, const_iterator last)
    {
        const auto from = first - get().begin(), to = last - get().begin();
        auto& v = edit();
        return v.erase (v.begin() + from, v.begin() + to);
    }
    iterator insert (const_iterator pos, const T& item) { const auto at = pos - get().begin(); auto& v = edit(); return v.insert (v.begin() + at, item); }
    template <typename It>
    iterator insert (const_iterator pos, It first, It last) { const auto at = pos - get().begin(); auto& v = edit(); return v.insert (v.begin() + at, first, last); }

    friend bool operator== (const SharedVector& a, const SharedVector& b) { return a.items == b.items || a.get() == b.get(); }
    // The same items, not merely equal ones.
    bool sharesItemsWith (const SharedVector& other) const { return items == other.items; }
    friend bool operator== (const SharedVector& a, const Items& b) { return a.get() == b; }

    template <typename Predicate>
    friend size_type erase_if (SharedVector& v, Predicate predicate)
    {
        if (std::none_of (v.get().begin(), v.get().end(), predicate))
            return 0;

        return std::erase_if (v.edit(), predicate);
    }

private:
    void assign (Items v)
    {
        if (v.empty())
        {
            items.reset();
            return;
        }

        items = std::make_shared<Items> (std::move (v));
        holder.madeItsOwn();
    }

    static const Items& noItems()
    {
        static const Items none;
        return none;
    }

    std::shared_ptr<Items> items; // null while empty
    SoleHolder holder;            // of items
};

} // namespace quenwick
