#include "table/prefixsort.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace prefixsort {

namespace {

// Below this many entries a comparison sort beats another radix pass.
constexpr std::size_t kSmall = 64;

struct Task {
    std::size_t begin;
    std::size_t count;
    std::size_t depth; // key byte where the entries' chunks start
    int byte;          // of the chunk, 0 = its highest; all before it agree
};

bool before(const Entry &a, const Entry &b)
{
    const std::uint64_t pa = a.prefix();
    const std::uint64_t pb = b.prefix();
    return pa != pb ? pa < pb : a.row < b.row;
}

class Sorter
{
public:
    Sorter(Entry *entries, bool descending, const Refill &refill)
        : m_entries(entries), m_descending(descending), m_refill(refill)
    {
    }

    // Sorts the task's entries to the end; work is scratch for what is left.
    void run(const Task &task, std::vector<Task> &work) const
    {
        work.push_back(task);
        while (!work.empty()) {
            const Task t = work.back();
            work.pop_back();
            step(t, work);
        }
    }

    // One split of the task's entries by the first byte where they differ;
    // the parts still to sort go on work.
    void step(Task t, std::vector<Task> &work) const
    {
        Entry *a = m_entries + t.begin;
        if (t.count <= kSmall) {
            small(t, work);
            return;
        }
        std::size_t counts[256];
        for (; t.byte < 8; ++t.byte) {
            const int shift = 56 - 8 * t.byte;
            std::memset(counts, 0, sizeof counts);
            for (std::size_t i = 0; i < t.count; ++i)
                ++counts[(a[i].prefix() >> shift) & 0xFF];
            if (counts[(a[0].prefix() >> shift) & 0xFF] == t.count)
                continue;
            // In place: each entry is swapped into the next free slot of its bucket.
            std::size_t next[256];
            std::size_t end[256];
            std::size_t sum = 0;
            for (int b = 0; b < 256; ++b) {
                next[b] = sum;
                sum += counts[b];
                end[b] = sum;
            }
            for (int b = 0; b < 256; ++b) {
                while (next[b] < end[b]) {
                    Entry v = a[next[b]];
                    auto vb = static_cast<int>((v.prefix() >> shift) & 0xFF);
                    while (vb != b) {
                        std::swap(v, a[next[vb]++]);
                        vb = static_cast<int>((v.prefix() >> shift) & 0xFF);
                    }
                    a[next[b]++] = v;
                }
            }
            for (int b = 0; b < 256; ++b) {
                if (counts[b] > 1)
                    work.push_back({t.begin + end[b] - counts[b], counts[b], t.depth, t.byte + 1});
            }
            return;
        }
        // The whole chunk ties.
        if (continues(a[0].prefix(), m_descending)) {
            deeper(t.begin, t.count, t.depth, work);
            return;
        }
        std::sort(a, a + t.count, [](const Entry &x, const Entry &y) { return x.row < y.row; });
    }

private:
    void deeper(std::size_t begin, std::size_t count, std::size_t depth, std::vector<Task> &work) const
    {
        m_refill(m_entries + begin, count, depth + kChunkBytes);
        work.push_back({begin, count, depth + kChunkBytes, 0});
    }

    void small(const Task &t, std::vector<Task> &work) const
    {
        Entry *a = m_entries + t.begin;
        std::sort(a, a + t.count, before);
        for (std::size_t i = 0; i < t.count;) {
            std::size_t j = i + 1;
            while (j < t.count && a[j].prefix() == a[i].prefix())
                ++j;
            if (j - i > 1 && continues(a[i].prefix(), m_descending))
                deeper(t.begin + i, j - i, t.depth, work);
            i = j;
        }
    }

    Entry *m_entries;
    bool m_descending;
    const Refill &m_refill;
};


// The sorter of packed entries: bytes 0..3 are the chunk, 4..7 the row.
class PackedSorter
{
public:
    PackedSorter(std::uint64_t *entries, bool descending, std::size_t perChunk, const PackedRefill &refill)
        : m_entries(entries), m_descending(descending), m_perChunk(perChunk), m_refill(refill)
    {
    }

    void run(const Task &task, std::vector<Task> &work) const
    {
        work.push_back(task);
        while (!work.empty()) {
            const Task t = work.back();
            work.pop_back();
            step(t, work);
        }
    }

    void step(Task t, std::vector<Task> &work) const
    {
        std::uint64_t *a = m_entries + t.begin;
        if (t.count <= kSmall) {
            std::sort(a, a + t.count);
            for (std::size_t i = 0; i < t.count;) {
                std::size_t j = i + 1;
                while (j < t.count && a[j] >> 32 == a[i] >> 32)
                    ++j;
                if (j - i > 1 && continues(a[i]))
                    deeper(t.begin + i, j - i, t.depth, work);
                i = j;
            }
            return;
        }
        std::size_t counts[256];
        for (; t.byte < 8; ++t.byte) {
            // The chunks tie: on to the next one, or else the rows decide.
            if (t.byte == 4 && continues(a[0])) {
                deeper(t.begin, t.count, t.depth, work);
                return;
            }
            const int shift = 56 - 8 * t.byte;
            std::memset(counts, 0, sizeof counts);
            for (std::size_t i = 0; i < t.count; ++i)
                ++counts[(a[i] >> shift) & 0xFF];
            if (counts[(a[0] >> shift) & 0xFF] == t.count)
                continue;
            std::size_t next[256];
            std::size_t end[256];
            std::size_t sum = 0;
            for (int b = 0; b < 256; ++b) {
                next[b] = sum;
                sum += counts[b];
                end[b] = sum;
            }
            for (int b = 0; b < 256; ++b) {
                while (next[b] < end[b]) {
                    std::uint64_t v = a[next[b]];
                    auto vb = static_cast<int>((v >> shift) & 0xFF);
                    while (vb != b) {
                        std::swap(v, a[next[vb]++]);
                        vb = static_cast<int>((v >> shift) & 0xFF);
                    }
                    a[next[b]++] = v;
                }
            }
            for (int b = 0; b < 256; ++b) {
                if (counts[b] > 1)
                    work.push_back({t.begin + end[b] - counts[b], counts[b], t.depth, t.byte + 1});
            }
            return;
        }
    }

private:
    bool continues(std::uint64_t entry) const { return ((entry >> 32 & 1) != 0) != m_descending; }

    void deeper(std::size_t begin, std::size_t count, std::size_t depth, std::vector<Task> &work) const
    {
        m_refill(m_entries + begin, count, depth + m_perChunk);
        work.push_back({begin, count, depth + m_perChunk, 0});
    }

    std::uint64_t *m_entries;
    bool m_descending;
    std::size_t m_perChunk;
    const PackedRefill &m_refill;
};

// Splits the first parts here, then shares them out, largest first, once
// none of them holds most of the rows.
template<typename S>
void runShared(const S &sorter, std::size_t n)
{
    std::vector<Task> parts{{0, n, 0, 0}};
    for (int splits = 0; splits < 16 && !parts.empty(); ++splits) {
        auto largest = std::max_element(parts.begin(), parts.end(),
                                        [](const Task &x, const Task &y) { return x.count < y.count; });
        if (parts.size() > 1 && largest->count <= n / 3)
            break;
        const Task t = *largest;
        parts.erase(largest);
        sorter.step(t, parts);
    }
    std::sort(parts.begin(), parts.end(), [](const Task &x, const Task &y) { return x.count > y.count; });
    std::atomic<std::size_t> taken{0};
    const auto share = [&] {
        std::vector<Task> own;
        for (std::size_t k; (k = taken.fetch_add(1)) < parts.size();)
            sorter.run(parts[k], own);
    };
    std::thread helper(share);
    share();
    helper.join();
}

} // namespace

void sort(Entry *entries, std::size_t n, bool descending, const Refill &refill, bool twoThreads)
{
    if (n < 2)
        return;
    const Sorter sorter(entries, descending, refill);
    std::vector<Task> work;
    if (!twoThreads) {
        sorter.run({0, n, 0, 0}, work);
        return;
    }
    runShared(sorter, n);
}

void sortPacked(std::uint64_t *entries, std::size_t n, bool descending, std::size_t perChunk,
                const PackedRefill &refill, bool twoThreads)
{
    if (n < 2)
        return;
    const PackedSorter sorter(entries, descending, perChunk, refill);
    if (!twoThreads) {
        std::vector<Task> work;
        sorter.run({0, n, 0, 0}, work);
        return;
    }
    runShared(sorter, n);
}

} // namespace prefixsort
