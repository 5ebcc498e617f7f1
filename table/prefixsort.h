#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// A stable sort of rows by byte-string keys (memcmp order, a shorter key
// before any key it begins) that holds only twelve bytes a row: the next
// seven bytes of the row's key packed into one number, and the row. Rows
// are split byte by byte (a radix sort, in place); rows whose packed bytes
// tie ask for the next seven bytes of their keys, so a key is never copied
// whole, and rows whose keys are equal end in the order of their numbers.
namespace prefixsort {

struct Entry {
    std::uint32_t high;
    std::uint32_t low;
    std::uint32_t row;

    std::uint64_t prefix() const { return std::uint64_t(high) << 32 | low; }
    void setPrefix(std::uint64_t p)
    {
        high = static_cast<std::uint32_t>(p >> 32);
        low = static_cast<std::uint32_t>(p);
    }
};

constexpr std::size_t kChunkBytes = 7;

// Key bytes from..from+6 of a key of `length` bytes, as an entry holds them:
// big-endian in the top seven bytes (0 past the key's end), and in the low
// byte how many bytes are left from `from` on, 8 standing for "more than
// seven". Two keys compare as the sequences of their chunks do.
inline std::uint64_t chunk(const std::uint8_t *key, std::size_t length, std::size_t from)
{
    const std::size_t left = length > from ? length - from : 0;
    const std::size_t n = left < kChunkBytes ? left : kChunkBytes;
    std::uint64_t packed = 0;
    for (std::size_t k = 0; k < n; ++k)
        packed |= std::uint64_t(key[from + k]) << (56 - 8 * k);
    return packed | (left > kChunkBytes ? 8 : left);
}

// Whether a chunk (as stored, inverted when descending) leaves key bytes after it.
inline bool continues(std::uint64_t stored, bool descending)
{
    return ((descending ? ~stored : stored) & 0xFF) == 8;
}

// Refills the prefixes of count entries with the chunks of their rows' keys
// from key byte `from` on (inverted when descending). Called from both
// threads at once, on entries of their own.
using Refill = std::function<void(Entry *entries, std::size_t count, std::size_t from)>;

// Sorts entries whose prefixes hold the first chunks of their rows' keys
// (from byte 0, inverted for a descending sort): by key, and rows whose keys
// are equal by row number, in whatever order they came. Descending reverses
// the key order only. With twoThreads this thread shares the work with one more.
void sort(Entry *entries, std::size_t n, bool descending, const Refill &refill, bool twoThreads);

// The same in eight bytes a row, for keys of few distinct symbols (1..S,
// 0 being none): the high 32 bits of an entry hold the row's next `perChunk`
// symbols as one number in base S + 1, times two, plus one when more
// symbols follow (inverted when descending); the low 32 bits hold the row.
// refill rewrites the high halves from symbol `from` on.
//
// The entries come split into buckets by their first symbols: bucket b
// holds entries [starts[b], starts[b + 1]), every key of a bucket sorts
// before those of the next, and within a bucket the rows ascend. Each
// bucket is sorted on its own (most of them in the cache, by passes that
// keep the rows' order), so equal keys need no pass over the rows.
using PackedRefill = std::function<void(std::uint64_t *entries, std::size_t count, std::size_t from)>;
void sortPackedBuckets(std::uint64_t *entries, const std::size_t *starts, std::size_t buckets, bool descending,
                       std::size_t perChunk, const PackedRefill &refill, bool twoThreads);

} // namespace prefixsort
