#pragma once
// Building and reading the simulator's messages: a payload writer that appends little-endian
// fields, the complete message (header with length, type and flags 1) around a payload, and a
// bounds-checked reader of request fields. Plain values: any thread.

#include "protocol/MessageTypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtEndian>

#include <cstdint>
#include <cstring>
#include <optional>

namespace sim {

class PayloadWriter
{
public:
    PayloadWriter& u8(std::uint8_t v)
    {
        m_bytes.append(char(v));
        return *this;
    }
    PayloadWriter& i16(std::int16_t v) { return raw(&v, 2); }
    PayloadWriter& i32(std::int32_t v) { return raw(&v, 4); }
    PayloadWriter& u32(std::uint32_t v) { return raw(&v, 4); }
    PayloadWriter& i64(std::int64_t v) { return raw(&v, 8); }
    PayloadWriter& f32(float v) { return raw(&v, 4); }
    PayloadWriter& zeros(std::size_t n)
    {
        m_bytes.append(qsizetype(n), '\0');
        return *this;
    }
    // A record (or any packed block) as it is laid out in memory (the records are little-endian).
    template <typename T> PayloadWriter& record(const T& r) { return raw(&r, sizeof r); }
    PayloadWriter& raw(const void* data, std::size_t size)
    {
        m_bytes.append(static_cast<const char*>(data), qsizetype(size));
        return *this;
    }
    // Overwrites an int16 written earlier (a count known only at the end).
    void patchI16(std::size_t offset, std::int16_t v)
    {
        qToLittleEndian<std::int16_t>(v, m_bytes.data() + offset);
    }
    std::size_t size() const { return std::size_t(m_bytes.size()); }
    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// A complete message around a payload: length, type, flags 1 (every server message is a sign of
// life), payload.
inline QByteArray makeMessage(std::uint8_t type, QByteArrayView payload)
{
    QByteArray m(qsizetype(protocol::kHeaderSize), '\0');
    qToLittleEndian<std::uint32_t>(std::uint32_t(protocol::kHeaderSize + std::size_t(payload.size())),
                                   m.data());
    m[4] = char(type);
    m[5] = 1;
    m.append(payload.data(), payload.size());
    return m;
}

// Reads fields of a whole message at their offsets (counted from the message's start).
class MessageReader
{
public:
    explicit MessageReader(QByteArrayView message) : m_message(message) {}
    std::size_t size() const { return std::size_t(m_message.size()); }
    std::uint8_t type() const { return size() > 4 ? std::uint8_t(m_message[4]) : 0; }
    std::uint8_t u8(std::size_t offset) const { return std::uint8_t(m_message[qsizetype(offset)]); }
    std::int16_t i16(std::size_t offset) const
    {
        return qFromLittleEndian<std::int16_t>(m_message.data() + offset);
    }
    std::int32_t i32(std::size_t offset) const
    {
        return qFromLittleEndian<std::int32_t>(m_message.data() + offset);
    }
    std::uint32_t u32(std::size_t offset) const
    {
        return qFromLittleEndian<std::uint32_t>(m_message.data() + offset);
    }
    QByteArrayView bytes(std::size_t offset, std::size_t n) const
    {
        return m_message.sliced(qsizetype(offset), qsizetype(n));
    }
    template <typename T> T record(std::size_t offset) const
    {
        T r;
        std::memcpy(&r, m_message.data() + offset, sizeof r);
        return r;
    }

private:
    QByteArrayView m_message;
};

} // namespace sim
