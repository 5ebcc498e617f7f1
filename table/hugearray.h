#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace hugearray_detail {
void *mapBytes(std::size_t bytes, std::size_t *mapped);
// The same in ordinary pages, for an array that stays small.
void *mapSmallBytes(std::size_t bytes, std::size_t *mapped);
constexpr std::size_t kHugePage = std::size_t(2) << 20;
void unmapBytes(void *p, std::size_t mapped);
void discardBytes(void *p, std::size_t from, std::size_t to);
// Asks for huge pages behind the whole huge pages of [p, p + bytes), room
// reserved but not yet touched (a big std::vector's, which the allocator
// maps in ordinary pages).
void adviseHuge(void *p, std::size_t bytes);
// Asks the memory budget whether the bytes [from, to) of an array may be
// touched; returns the end up to which they may (to or more, within limit).
// Throws std::bad_alloc when they may not.
std::size_t allowTouch(std::size_t from, std::size_t to, std::size_t limit);
} // namespace hugearray_detail

// A fixed-capacity array of trivially copyable items in its own anonymous
// mapping, backed by transparent huge pages where the kernel offers them.
// Touching fresh 4 KiB pages costs far more than parsing on this kind of
// machine; huge pages make the big buffers of a loaded file nearly free.
// Capacity is reserved, not committed: untouched pages cost nothing. Because
// the kernel would answer an over-committed touch with a kill, the array asks
// the memory budget (base/memorybudget.h) before it lets its items reach
// another stretch of pages, and throws std::bad_alloc when the budget says no.
template<typename T>
class HugeArray
{
    static_assert(std::is_trivially_copyable_v<T>);

public:
    HugeArray() = default;
    explicit HugeArray(std::size_t capacity) { reserve(capacity); }
    HugeArray(const HugeArray &) = delete;
    HugeArray &operator=(const HugeArray &) = delete;
    HugeArray(HugeArray &&other) noexcept { swap(other); }
    HugeArray &operator=(HugeArray &&other) noexcept
    {
        HugeArray(std::move(other)).swap(*this);
        return *this;
    }
    ~HugeArray() { release(); }

    // Throws std::bad_alloc when the address space cannot be reserved.
    void reserve(std::size_t capacity);
    // Makes items [0, n) writable through data(), growing the capacity as
    // needed. Throws std::bad_alloc when the memory is not there.
    void prepare(std::size_t n)
    {
        if (n > m_touchable)
            makeRoom(n);
    }

    void swap(HugeArray &other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_mappedBytes, other.m_mappedBytes);
        std::swap(m_touchable, other.m_touchable);
    }

    void push_back(const T &value)
    {
        if (m_size == m_touchable)
            makeRoom(m_size + 1);
        m_data[m_size++] = value;
    }
    void pop_back() { --m_size; }
    // Moves items that fill less than half a huge page into ordinary pages
    // (each array touched at all holds a whole huge page, which for a
    // table's small index arrays is most of their memory). Further items
    // grow it as usual; when the memory is not there it stays as it is.
    void shrinkToFit();
    // Gives the whole pages of items [from, to) back to the system: their
    // memory is free again, and they read as zero bytes from then on.
    void discard(std::size_t from, std::size_t to)
    {
        hugearray_detail::discardBytes(m_data, from * sizeof(T), to * sizeof(T));
    }
    void resize(std::size_t n)
    {
        prepare(n);
        m_size = n;
    }

    T *data() { return m_data; }
    const T *data() const { return m_data; }
    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }
    T &operator[](std::size_t i) { return m_data[i]; }
    const T &operator[](std::size_t i) const { return m_data[i]; }
    T &back() { return m_data[m_size - 1]; }

private:
    void grow();
    void makeRoom(std::size_t n);
    void release();

    T *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    std::size_t m_mappedBytes = 0;
    // Items that may be written without asking the budget again (<= capacity).
    std::size_t m_touchable = 0;
};

template<typename T>
void HugeArray<T>::reserve(std::size_t capacity)
{
    if (capacity <= m_capacity)
        return;
    std::size_t mapped = 0;
    void *p = hugearray_detail::mapBytes(capacity * sizeof(T) + 1, &mapped);
    if (!p)
        throw std::bad_alloc();
    T *fresh = static_cast<T *>(p);
    const std::size_t size = m_size;
    std::size_t touchable = 0;
    try {
        // The copy touches the new block while the old one is still held.
        touchable = hugearray_detail::allowTouch(0, size * sizeof(T), capacity * sizeof(T)) / sizeof(T);
    } catch (...) {
        hugearray_detail::unmapBytes(p, mapped);
        throw;
    }
    for (std::size_t i = 0; i < size; ++i)
        fresh[i] = m_data[i];
    release();
    m_data = fresh;
    m_size = size;
    m_capacity = capacity;
    m_mappedBytes = mapped;
    m_touchable = touchable;
}

template<typename T>
void HugeArray<T>::shrinkToFit()
{
    const std::size_t bytes = m_size * sizeof(T);
    if (!m_data || m_mappedBytes < hugearray_detail::kHugePage || bytes >= hugearray_detail::kHugePage / 2)
        return;
    std::size_t mapped = 0;
    void *p = hugearray_detail::mapSmallBytes(bytes + 1, &mapped);
    if (!p)
        return;
    T *fresh = static_cast<T *>(p);
    const std::size_t size = m_size;
    for (std::size_t i = 0; i < size; ++i)
        fresh[i] = m_data[i];
    release();
    m_data = fresh;
    m_size = size;
    // As reserve leaves it: one byte mapped beyond the capacity.
    m_capacity = (mapped - 1) / sizeof(T);
    m_mappedBytes = mapped;
    // Far below the stretch that is taken without asking the budget.
    m_touchable = hugearray_detail::allowTouch(0, bytes, m_capacity * sizeof(T)) / sizeof(T);
}

template<typename T>
void HugeArray<T>::grow()
{
    const std::size_t size = m_size;
    reserve(m_capacity < 1024 ? 4096 : m_capacity * 2);
    m_size = size;
}

template<typename T>
void HugeArray<T>::makeRoom(std::size_t n)
{
    while (n > m_capacity)
        grow();
    if (n <= m_touchable)
        return;
    m_touchable = hugearray_detail::allowTouch(m_touchable * sizeof(T), n * sizeof(T), m_capacity * sizeof(T))
        / sizeof(T);
}

template<typename T>
void HugeArray<T>::release()
{
    if (m_data)
        hugearray_detail::unmapBytes(m_data, m_mappedBytes);
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_mappedBytes = 0;
    m_touchable = 0;
}
