/*
 * Sorts row entries in place by one fixed-width chunk of their keys at a time, in two layouts: a
 * seven-byte chunk with a separate row, or chunk and row packed into one 64-bit number. A range of
 * entries is a task; a step splits it by the first byte that differs and puts the unfinished parts
 * on a work list. Where a whole chunk ties and its key goes on, the refill callback loads the next
 * chunk and the range starts over at the highest byte. Pending tasks cover separate ranges, so two
 * threads can work on one array with just an atomic counter to hand tasks out.
 */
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

// The row as second criterion gives equal prefixes one fixed order, which std::sort alone does not
// promise. Rows ascend in a descending sort too, since just the prefixes are inverted.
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
            // A copy, because step() pushes onto work and may move its storage.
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
        // Also takes the empty range, so the code below may read a[0].
        if (t.count <= kSmall) {
            small(t, work);
            return;
        }
        std::size_t counts[256];
        // Byte 7 is the count of key bytes left and is sorted like the others. The keys "ab" and
        // "ab" plus a zero byte agree in bytes 0..6 and differ there, 2 against 3. A task that
        // arrives with byte 8 skips the loop, as its chunk ties.
        for (; t.byte < 8; ++t.byte) {
            const int shift = 56 - 8 * t.byte;
            std::memset(counts, 0, sizeof counts);
            for (std::size_t i = 0; i < t.count; ++i)
                ++counts[(a[i].prefix() >> shift) & 0xFF];
            // One bucket holds everything, so nothing has to move and the next byte is tried at
            // once.
            if (counts[(a[0].prefix() >> shift) & 0xFF] == t.count)
                continue;
            // In place: each entry is swapped into the next free slot of its bucket.
            std::size_t next[256];
            std::size_t end[256];
            std::size_t sum = 0;
            // Bucket b occupies [next[b], end[b]): counts of 3, 0, 2 give starts 0, 3, 3 and ends
            // 3, 3, 5.
            for (int b = 0; b < 256; ++b) {
                next[b] = sum;
                sum += counts[b];
                end[b] = sum;
            }
            for (int b = 0; b < 256; ++b) {
                while (next[b] < end[b]) {
                    // Lifting v out leaves a hole at next[b]. Each swap puts v in its final slot
                    // and picks up the entry that lay there, until one that belongs to b turns up
                    // and fills the hole. Every entry is placed once, but the order within a
                    // bucket is lost.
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
                // A bucket of one is finished. The start is worked out from end[b], because
                // next[b] has moved up to the end by now.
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
        // The keys are equal to their end, and the swaps above may have mixed the rows, so the row
        // order is set here.
        std::sort(a, a + t.count, [](const Entry &x, const Entry &y) { return x.row < y.row; });
    }

private:
    // The tied entries share the old chunk, so overwriting it loses nothing. The refill has to
    // come before the push, since the next step on this range reads the new prefixes.
    void deeper(std::size_t begin, std::size_t count, std::size_t depth, std::vector<Task> &work) const
    {
        m_refill(m_entries + begin, count, depth + kChunkBytes);
        work.push_back({begin, count, depth + kChunkBytes, 0});
    }

    void small(const Task &t, std::vector<Task> &work) const
    {
        Entry *a = m_entries + t.begin;
        std::sort(a, a + t.count, before);
        // Finds runs of equal prefixes. A run whose keys end here is already in row order; a
        // longer key sends its run deeper. That overwrites the run's prefixes, but the scan goes
        // on from j and does not look back.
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
    // Held by reference, so the callback must outlive the sorter.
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

    // The same loop as in Sorter, but depth counts symbols here, not key bytes. work is empty
    // again on return, so a caller can reuse it.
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
            // Plain number order is enough: the chunk is in the high half and decides first, the
            // row in the low half breaks ties.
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
            // The same in-place exchange as in Sorter::step.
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

    // Bit 32 is the lowest bit of the chunk, 1 when symbols follow. Inverted for a descending sort
    // it is stored as 0, and false != true again gives true.
    bool continues(std::uint64_t entry) const { return ((entry >> 32 & 1) != 0) != m_descending; }

    void deeper(std::size_t begin, std::size_t count, std::size_t depth, std::vector<Task> &work) const
    {
        m_refill(m_entries + begin, count, depth + m_perChunk);
        work.push_back({begin, count, depth + m_perChunk, 0});
    }

private:
    std::uint64_t *m_entries;
    bool m_descending;
    std::size_t m_perChunk;
    const PackedRefill &m_refill;
};

// Splits the first parts here, then shares them out, largest first, once
// none of them holds most of the rows.
template<typename S>
void runShared(const S &sorter, const Task &whole)
{
    const std::size_t n = whole.count;
    std::vector<Task> parts{whole};
    // The limit matters for keys with long common beginnings, where a step may just move on to the
    // next chunk without splitting anything. What is left after 16 steps is shared out as it is.
    for (int splits = 0; splits < 16 && !parts.empty(); ++splits) {
        auto largest = std::max_element(parts.begin(), parts.end(),
                                        [](const Task &x, const Task &y) { return x.count < y.count; });
        // With 900 rows, splitting stops once no part has more than 300. A single part is split
        // again whatever its size, since it would leave one thread idle.
        if (parts.size() > 1 && largest->count <= n / 3)
            break;
        // Copied before erase, which ends the iterator's validity.
        const Task t = *largest;
        parts.erase(largest);
        sorter.step(t, parts);
    }
    std::sort(parts.begin(), parts.end(), [](const Task &x, const Task &y) { return x.count > y.count; });
    std::atomic<std::size_t> taken{0};
    const auto share = [&] {
        std::vector<Task> own;
        // fetch_add gives each index to one thread. parts no longer changes from here on, so both
        // may read it without a lock.
        for (std::size_t k; (k = taken.fetch_add(1)) < parts.size();)
            sorter.run(parts[k], own);
    };
    std::thread helper(share);
    share();
    // The helper uses parts and taken by reference, so it must end before they go out of scope.
    helper.join();
}

// Sorts a bucket whose rows ascend by the high halves, keeping the rows'
// order among equal halves: a counting pass per byte that differs, through
// scratch as large as the bucket. Ties that continue go deeper.
void sortBucket(const PackedSorter &sorter, std::uint64_t *entries, std::size_t begin, std::size_t count,
                std::vector<std::uint64_t> &scratch, std::vector<Task> &work)
{
    std::uint64_t *a = entries + begin;
    std::uint64_t all = ~std::uint64_t(0);
    std::uint64_t any = 0;
    for (std::size_t i = 0; i < count; ++i) {
        all &= a[i];
        any |= a[i];
    }
    // A bit is set here if it is 1 in some entries and 0 in others: for 5 and 4, all is 4, any is
    // 5, and the difference is 1.
    const std::uint64_t differs = (all ^ any) >> 32;
    if (count > scratch.size())
        scratch.resize(count);
    std::uint64_t *from = a;
    std::uint64_t *to = scratch.data();
    // One pass counts all four bytes. The counts hold for every later pass, because those reorder
    // the entries without changing them.
    std::size_t counts[4][256] = {};
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t v = a[i] >> 32;
        ++counts[0][v & 0xFF];
        ++counts[1][v >> 8 & 0xFF];
        ++counts[2][v >> 16 & 0xFF];
        ++counts[3][v >> 24];
    }
    // Lowest byte first, the opposite of step(): each pass keeps the order of the one before among
    // equal bytes, so the highest byte, done last, decides first.
    for (int d = 0; d < 4; ++d) {
        if ((differs >> (8 * d) & 0xFF) == 0)
            continue;
        std::size_t next[256];
        std::size_t sum = 0;
        for (int b = 0; b < 256; ++b) {
            next[b] = sum;
            sum += counts[d][b];
        }
        const int shift = 32 + 8 * d;
        for (std::size_t i = 0; i < count; ++i)
            to[next[from[i] >> shift & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    // After an odd number of passes the result lies in scratch.
    if (from != a)
        std::memcpy(a, from, count * sizeof *a);
    for (std::size_t i = 0; i < count;) {
        std::size_t j = i + 1;
        while (j < count && a[j] >> 32 == a[i] >> 32)
            ++j;
        // Runs that end here need no work, as their rows came in ascending and the passes kept
        // that order. Depth is 0 because a bucket arrives with its first chunk loaded.
        if (j - i > 1 && sorter.continues(a[i]))
            sorter.deeper(begin + i, j - i, 0, work);
        i = j;
    }
    // What went deeper is sorted where it lies, by key and then by row.
    std::vector<Task> own;
    while (!work.empty()) {
        const Task t = work.back();
        work.pop_back();
        sorter.run(t, own);
    }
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
    runShared(sorter, {0, n, 0, 0});
}

void sortPackedBuckets(std::uint64_t *entries, const std::size_t *starts, std::size_t buckets, bool descending,
                       std::size_t perChunk, const PackedRefill &refill, bool twoThreads)
{
    // starts holds buckets + 1 values, the last being the end of the last bucket.
    const std::size_t n = starts[buckets] - starts[0];
    const PackedSorter sorter(entries, descending, perChunk, refill);
    // Past this the scratch leaves the cache and costs more memory than the
    // in-place sort saves time.
    constexpr std::size_t kMostScratch = std::size_t(1) << 21;
    std::vector<std::size_t> shared; // buckets for both threads, largest first
    // The big buckets are finished inside this loop, before the helper below starts, so no more
    // than two threads sort at once. Of 1000 rows a bucket needs at least 251 to count as big, so
    // there are at most three.
    for (std::size_t b = 0; b < buckets; ++b) {
        const std::size_t count = starts[b + 1] - starts[b];
        if (count < 2)
            continue;
        // A bucket of most of the rows is split between the threads itself.
        if (twoThreads && count > n / 4)
            runShared(sorter, Task{starts[b], count, 0, 0});
        else
            shared.push_back(b);
    }
    // Leaves the small buckets for last, so that both threads finish at about the same time.
    std::sort(shared.begin(), shared.end(), [&](std::size_t x, std::size_t y) {
        return starts[x + 1] - starts[x] > starts[y + 1] - starts[y];
    });
    std::atomic<std::size_t> taken{0};
    const auto share = [&] {
        // Each thread has its own scratch, which grows to its largest bucket and is reused for the
        // next.
        std::vector<std::uint64_t> scratch;
        std::vector<Task> work;
        for (std::size_t k; (k = taken.fetch_add(1)) < shared.size();) {
            const std::size_t b = shared[k];
            const std::size_t count = starts[b + 1] - starts[b];
            // The upper limit of 2^21 entries keeps the scratch at 16 MiB a thread.
            if (count <= kSmall || count > kMostScratch)
                sorter.run(Task{starts[b], count, 0, 0}, work);
            else
                sortBucket(sorter, entries, starts[b], count, scratch, work);
        }
    };
    if (twoThreads) {
        std::thread helper(share);
        share();
        helper.join();
    } else {
        share();
    }
}

} // namespace prefixsort
