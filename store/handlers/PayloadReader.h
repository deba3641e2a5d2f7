#pragma once
// Bounds-checked reads from an answer's payload. Pure functions: any thread.

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace store::handlers {

// The value at offset, or nothing when it does not lie wholly inside the payload.
template <class T> std::optional<T> ReadAt(QByteArrayView payload, std::size_t offset)
{
    if (offset > std::size_t(payload.size()) || std::size_t(payload.size()) - offset < sizeof(T))
        return std::nullopt;
    T value;
    std::memcpy(&value, payload.data() + offset, sizeof(T));
    return value;
}

// True when count records of recordSize bytes from offset lie inside the payload (count >= 0).
inline bool HoldsRecords(QByteArrayView payload, std::size_t offset, std::int64_t count,
                         std::size_t recordSize)
{
    return count >= 0 && offset <= std::size_t(payload.size()) &&
           std::uint64_t(count) * recordSize <= std::size_t(payload.size()) - offset;
}

inline const unsigned char* BytesAt(QByteArrayView payload, std::size_t offset)
{
    return reinterpret_cast<const unsigned char*>(payload.data()) + offset;
}

} // namespace store::handlers
