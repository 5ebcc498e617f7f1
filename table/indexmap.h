#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Maps positions (rows or columns as the user sees them) onto the ids under
// which their cells are stored. Only the head is held in a vector; every
// position past it maps to itself plus a constant shift, so the map covers
// any number of positions, costs nothing while untouched, and inserting or
// removing near the start moves only the ids before the change.
//
// Ids that insert() puts in come from the caller (fresh ones that no
// position can reach, or those a remove() gave out), so removing and putting
// back never copies a cell.
template <typename Id>
class IndexMap
{
public:
    Id at(std::size_t pos) const
    {
        return pos < m_head.size() ? m_head[pos] : static_cast<Id>(static_cast<std::int64_t>(pos) + m_shift);
    }

    std::size_t headSize() const { return m_head.size(); }
    // What positions past the head add to their own number.
    std::int64_t shift() const { return m_shift; }
    // Direct access to the head (materialize() first).
    std::vector<Id> &head() { return m_head; }

    // Makes positions 0..n-1 explicit.
    void materialize(std::size_t n)
    {
        if (m_head.size() >= n)
            return;
        const std::size_t old = m_head.size();
        m_head.resize(n);
        for (std::size_t i = old; i < n; ++i)
            m_head[i] = static_cast<Id>(static_cast<std::int64_t>(i) + m_shift);
    }

    // Positions pos.. move up by ids.size(); ids take their places.
    void insert(std::size_t pos, const std::vector<Id> &ids)
    {
        materialize(pos);
        m_head.insert(m_head.begin() + static_cast<std::ptrdiff_t>(pos), ids.begin(), ids.end());
        m_shift -= static_cast<std::int64_t>(ids.size());
        updateIdentity();
    }

    // Removes positions pos..pos+n-1; those after them move down. Returns the
    // removed ids (for a later insert()).
    std::vector<Id> remove(std::size_t pos, std::size_t n)
    {
        materialize(pos + n);
        const auto first = m_head.begin() + static_cast<std::ptrdiff_t>(pos);
        std::vector<Id> removed(first, first + static_cast<std::ptrdiff_t>(n));
        m_head.erase(first, first + static_cast<std::ptrdiff_t>(n));
        m_shift += static_cast<std::int64_t>(n);
        updateIdentity();
        return removed;
    }

    // Whether every position maps to itself. Kept up to date by insert() and
    // remove(); a caller that writes through operator[] calls updateIdentity().
    bool identity() const { return m_identity; }
    void updateIdentity()
    {
        m_identity = m_shift == 0;
        for (std::size_t i = 0; m_identity && i < m_head.size(); ++i)
            m_identity = m_head[i] == static_cast<Id>(i);
    }

    bool operator==(const IndexMap &) const = default;

private:
    std::vector<Id> m_head;
    std::int64_t m_shift = 0;
    bool m_identity = true;
};
