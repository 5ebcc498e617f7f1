#include "table/hugearray.h"

#include "base/memorybudget.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace hugearray_detail {

namespace {
// The first stretch of every array is taken without asking: small tables never
// pay for reading the budget, and the budget keeps a reserve that covers it.
constexpr std::size_t kUnchecked = std::size_t(8) << 20;
// Asking reads a few small files; once per stretch keeps that out of sight.
constexpr std::size_t kStep = std::size_t(32) << 20;
} // namespace

std::size_t allowTouch(std::size_t from, std::size_t to, std::size_t limit)
{
    if (to <= kUnchecked)
        return std::min(limit, std::max(to, kUnchecked));
    const std::size_t end = std::min(limit, std::max(to, from + kStep));
    if (memorybudget::available() < end - from)
        throw std::bad_alloc();
    return end;
}

void *mapBytes(std::size_t bytes, std::size_t *mapped)
{
    const std::size_t length = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    // Over-map by one huge page so the start can be aligned to it.
    const std::size_t total = length + kHugePage;
    void *raw = mmap(nullptr, total, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    auto base = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (base + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > base)
        munmap(raw, aligned - base);
    const std::size_t tail = (base + total) - (aligned + length);
    if (tail > 0)
        munmap(reinterpret_cast<void *>(aligned + length), tail);
    void *p = reinterpret_cast<void *>(aligned);
    madvise(p, length, MADV_HUGEPAGE);
    *mapped = length;
    return p;
}

void *mapSmallBytes(std::size_t bytes, std::size_t *mapped)
{
    constexpr std::size_t kPage = 4096;
    const std::size_t length = (bytes + kPage - 1) & ~(kPage - 1);
    void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    *mapped = length;
    return p;
}

void unmapBytes(void *p, std::size_t mapped)
{
    munmap(p, mapped);
}

void adviseHuge(void *p, std::size_t bytes)
{
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (start + bytes) & ~(kHugePage - 1);
    if (p && last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}

void discardBytes(void *p, std::size_t from, std::size_t to)
{
    constexpr std::size_t kPage = 4096;
    const std::size_t first = (from + kPage - 1) & ~(kPage - 1);
    const std::size_t last = to & ~(kPage - 1);
    if (p && last > first)
        madvise(static_cast<char *>(p) + first, last - first, MADV_DONTNEED);
}

} // namespace hugearray_detail
