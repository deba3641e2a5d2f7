#pragma once
// DataSeries<T>: the one container of market data, holding the records of one kind for one key,
// either as an array filled piecewise (array mode) or as a set ordered by key (keyed mode).
// Owned by a table of the store (or privately by a reader that copied it). Any thread, but every
// call and every use of a returned pointer REQUIRES the series lock (Lock/Unlock, or
// std::lock_guard on the series); a private copy needs no lock.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace store {

// Modes of a series.
constexpr std::int32_t kModeNone = -1;
constexpr std::int32_t kModeArray = 0;
constexpr std::int32_t kModeKeyed = 1;

// Array mode grows its items in blocks of this many records.
constexpr std::int32_t kGrowthStep = 512;

struct FilledRun
{
    std::int32_t first;
    std::int32_t last;
    bool operator==(const FilledRun&) const = default;
};

template <class T> class DataSeries
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T>);

public:
    DataSeries() = default;
    DataSeries(const DataSeries&) = delete;
    DataSeries& operator=(const DataSeries&) = delete;

    // BasicLockable, for std::lock_guard and std::scoped_lock.
    void lock() { m_lock.lock(); }
    void unlock() { m_lock.unlock(); }

    // Array-mode write of the source records meant for indexes first..last: record i comes from
    // source + srcOffset + (i - first) * srcStride, byteCount bytes, copied to items[i] + dstOffset.
    // An index that already holds a received record is never overwritten; negative indexes are
    // skipped. Returns the number of records copied (0, writing nothing, when the block does not
    // fit the record).
    std::int32_t FillRange(const void* source, std::int32_t first, std::int32_t last, std::int32_t dstOffset,
                           std::int32_t byteCount, std::int32_t srcOffset, std::int32_t srcStride);
    // Whole records, stored consecutively.
    std::int32_t FillRange(const T* records, std::int32_t first, std::int32_t last)
    {
        return FillRange(records, first, last, 0, sizeof(T), 0, sizeof(T));
    }

    // Keyed-mode write: the key is the int32 at source + 1; a new key gets a zeroed record. Only
    // byteCount bytes at dstOffset of the record are written; the rest keeps its bytes.
    std::int32_t Upsert(const void* source, std::int32_t dstOffset, std::int32_t byteCount,
                        std::int32_t srcOffset);

    // Keyed mode: inserts the records whose keys are absent, each under keyOf(record); present
    // keys keep their records. One sort for the whole batch instead of an insertion per record.
    // Returns the number inserted.
    template <class KeyOf> std::int32_t InsertMissing(std::span<const T> records, KeyOf keyOf);

    // Pushes the record at the end of items, leaving the filled runs and the mode as they are.
    void Append(const T& record) { m_items.push_back(record); }

    // Array mode: items[i]; keyed mode: the i-th record in key order; otherwise, or outside the
    // held records, the shared all-zero record. Never null.
    const T* At(std::int32_t i) const;
    // Keyed mode: the record under the key, or null. Logarithmic.
    T* Find(std::int32_t key);
    const T* Find(std::int32_t key) const { return const_cast<DataSeries*>(this)->Find(key); }
    // Keyed mode: position of the key in key order, or -1.
    std::int32_t IndexOf(std::int32_t key) const;

    // The length of the first filled run when it starts at index 0, else 0.
    std::int32_t Count() const
    {
        return !m_ranges.empty() && m_ranges.front().first == 0 ? m_ranges.front().last + 1 : 0;
    }
    void Clear();
    // Copies the whole series, state included, into another (private) series.
    void CopyTo(DataSeries& other) const;

    // The raw items vector (array mode and Append), whatever the mode.
    std::span<const T> Items() const { return m_items; }
    std::span<T> MutableItems() { return m_items; }
    const std::vector<FilledRun>& FilledRanges() const { return m_ranges; }
    std::int32_t KeyCount() const { return std::int32_t(m_keys.size()); }

    std::int32_t mode() const { return m_mode; }
    std::int32_t complete() const { return m_complete; }
    void setComplete(std::int32_t value) { m_complete = value; }
    std::int32_t basePeriod() const { return m_basePeriod; }
    void setBasePeriod(std::int32_t value) { m_basePeriod = value; }
    std::int32_t mark() const { return m_mark; }
    void setMark(std::int32_t value) { m_mark = value; }

    // Bytes held by the vectors (capacity), for memory accounting.
    std::size_t HeapBytes() const
    {
        return m_items.capacity() * sizeof(T) + m_keyed.capacity() * sizeof(T) +
               m_keys.capacity() * sizeof(std::int32_t) + m_ranges.capacity() * sizeof(FilledRun);
    }

    static const T& ZeroRecord()
    {
        static const T zero{};
        return zero;
    }

private:
    void setSingleKeyedRun()
    {
        m_ranges.clear();
        if (!m_keys.empty())
            m_ranges.push_back({0, std::int32_t(m_keys.size()) - 1});
    }

    std::mutex m_lock;
    // The rest is guarded by m_lock.
    std::vector<FilledRun> m_ranges;  // ascending, never overlapping or touching
    std::vector<std::int32_t> m_keys; // keyed mode: ascending keys ...
    std::vector<T> m_keyed;           // ... and their records, position for position
    std::vector<T> m_items;           // array mode: index = position
    std::int32_t m_basePeriod = 0;
    std::int32_t m_mode = kModeNone;
    std::int32_t m_complete = 0;
    std::int32_t m_mark = 0;
};

template <class T>
std::int32_t DataSeries<T>::FillRange(const void* source, std::int32_t first, std::int32_t last,
                                      std::int32_t dstOffset, std::int32_t byteCount, std::int32_t srcOffset,
                                      std::int32_t srcStride)
{
    if (dstOffset < 0 || byteCount < 0 || std::size_t(dstOffset) + std::size_t(byteCount) > sizeof(T))
        return 0;
    m_mode = kModeArray;

    std::int32_t top = last;
    if (!m_ranges.empty() && m_ranges.back().last >= last)
        top = m_ranges.back().last;
    if (top >= std::int32_t(m_items.size())) {
        const std::size_t size = (std::size_t(top) / kGrowthStep + 1) * kGrowthStep;
        m_items.reserve(size);
        m_items.resize(size, T{});
    }

    // The walk over indexes 0..top of the design, done run by run: the new runs are the union
    // of the held runs and first..last (within 0..top), merged where they touch; only indexes
    // outside the held runs are copied.
    const auto* src = static_cast<const unsigned char*>(source);
    std::int32_t copied = 0;
    const auto copy = [&](std::int32_t from, std::int32_t to) {
        for (std::int32_t i = from; i <= to; ++i) {
            std::memcpy(reinterpret_cast<unsigned char*>(&m_items[std::size_t(i)]) + dstOffset,
                        src + srcOffset + std::ptrdiff_t(i - first) * srcStride, std::size_t(byteCount));
            ++copied;
        }
    };

    const std::int32_t lo = std::max(first, 0);
    const std::int32_t hi = last;
    if (lo > hi)
        return 0; // nothing asked for inside the series: the runs stay as they are

    std::vector<FilledRun> merged;
    merged.reserve(m_ranges.size() + 1);
    bool placed = false;
    FilledRun fill{lo, hi};
    std::int32_t cursor = lo; // next index of the fill not yet covered by a held run
    for (const FilledRun& run : m_ranges) {
        if (run.last < lo - 1 || placed) {
            merged.push_back(run);
            continue;
        }
        if (run.first > hi + 1) {
            if (cursor <= hi)
                copy(cursor, hi);
            merged.push_back(fill);
            placed = true;
            merged.push_back(run);
            continue;
        }
        // The run overlaps or touches the fill: copy the gap before it, then merge.
        if (run.first > cursor)
            copy(cursor, std::min(run.first - 1, hi));
        cursor = std::max(cursor, run.last + 1);
        fill.first = std::min(fill.first, run.first);
        fill.last = std::max(fill.last, run.last);
    }
    if (!placed) {
        if (cursor <= hi)
            copy(cursor, hi);
        merged.push_back(fill);
    }
    m_ranges = std::move(merged);
    return copied;
}

template <class T>
std::int32_t DataSeries<T>::Upsert(const void* source, std::int32_t dstOffset, std::int32_t byteCount,
                                   std::int32_t srcOffset)
{
    if (dstOffset < 0 || byteCount < 0 || std::size_t(dstOffset) + std::size_t(byteCount) > sizeof(T))
        return 0;
    m_mode = kModeKeyed;
    const auto* src = static_cast<const unsigned char*>(source);
    std::int32_t key;
    std::memcpy(&key, src + 1, sizeof key);
    const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key);
    const std::size_t pos = std::size_t(it - m_keys.begin());
    if (it == m_keys.end() || *it != key) {
        m_keys.insert(it, key);
        m_keyed.insert(m_keyed.begin() + std::ptrdiff_t(pos), T{});
    }
    std::memcpy(reinterpret_cast<unsigned char*>(&m_keyed[pos]) + dstOffset, src + srcOffset,
                std::size_t(byteCount));
    setSingleKeyedRun();
    return 1;
}

template <class T>
template <class KeyOf>
std::int32_t DataSeries<T>::InsertMissing(std::span<const T> records, KeyOf keyOf)
{
    m_mode = kModeKeyed;
    const std::size_t held = m_keys.size();
    for (const T& record : records) {
        const std::int32_t key = keyOf(record);
        if (std::binary_search(m_keys.begin(), m_keys.begin() + std::ptrdiff_t(held), key))
            continue;
        m_keys.push_back(key);
        m_keyed.push_back(record);
    }
    const std::size_t added = m_keys.size() - held;
    if (added > 0) {
        // Sort the new tail by key (the first of equal keys wins), then merge it into the held
        // part: n log n for the batch instead of one insertion per record.
        std::vector<std::size_t> order(added);
        for (std::size_t i = 0; i < added; ++i)
            order[i] = held + i;
        std::stable_sort(order.begin(), order.end(),
                         [this](std::size_t a, std::size_t b) { return m_keys[a] < m_keys[b]; });
        std::vector<std::int32_t> keys;
        std::vector<T> recs;
        keys.reserve(held + added);
        recs.reserve(held + added);
        std::size_t a = 0, b = 0;
        while (a < held || b < added) {
            const bool takeHeld = b == added || (a < held && m_keys[a] < m_keys[order[b]]);
            const std::size_t src = takeHeld ? a++ : order[b++];
            if (!takeHeld && !keys.empty() && keys.back() == m_keys[src])
                continue; // a duplicate inside the batch
            keys.push_back(m_keys[src]);
            recs.push_back(m_keyed[src]);
        }
        const std::int32_t inserted = std::int32_t(keys.size() - held);
        m_keys = std::move(keys);
        m_keyed = std::move(recs);
        setSingleKeyedRun();
        return inserted;
    }
    setSingleKeyedRun();
    return 0;
}

template <class T> const T* DataSeries<T>::At(std::int32_t i) const
{
    if (i >= 0) {
        if (m_mode == kModeArray && std::size_t(i) < m_items.size())
            return &m_items[std::size_t(i)];
        if (m_mode == kModeKeyed && std::size_t(i) < m_keyed.size())
            return &m_keyed[std::size_t(i)];
    }
    return &ZeroRecord();
}

template <class T> T* DataSeries<T>::Find(std::int32_t key)
{
    const std::int32_t pos = IndexOf(key);
    return pos < 0 ? nullptr : &m_keyed[std::size_t(pos)];
}

template <class T> std::int32_t DataSeries<T>::IndexOf(std::int32_t key) const
{
    const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key);
    return it == m_keys.end() || *it != key ? -1 : std::int32_t(it - m_keys.begin());
}

template <class T> void DataSeries<T>::Clear()
{
    m_ranges.clear();
    m_keys.clear();
    m_keyed.clear();
    m_items.clear();
    m_complete = 0;
    m_mark = -1;
}

template <class T> void DataSeries<T>::CopyTo(DataSeries& other) const
{
    other.m_ranges = m_ranges;
    other.m_keys = m_keys;
    other.m_keyed = m_keyed;
    other.m_items = m_items;
    other.m_basePeriod = m_basePeriod;
    other.m_mode = m_mode;
    other.m_complete = m_complete;
    other.m_mark = m_mark;
}

} // namespace store
