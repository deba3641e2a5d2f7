#pragma once
// Builds byte images of records and messages by offset, independently of the structs under
// test, and prints them for failure messages. Test thread only.

#include <QByteArray>
#include <QtEndian>

#include <cstdint>
#include <cstring>
#include <string>

namespace protocoltest {

class ByteImage
{
public:
    explicit ByteImage(std::size_t size) : m_bytes(qsizetype(size), '\0') {}
    // A message image: header with the length, type and flags 1.
    static ByteImage message(std::uint8_t type, std::size_t size)
    {
        ByteImage image(size);
        image.u32(0, std::uint32_t(size)).u8(4, type).u8(5, 1);
        return image;
    }

    ByteImage& u8(std::size_t offset, std::uint8_t v)
    {
        m_bytes[qsizetype(offset)] = char(v);
        return *this;
    }
    ByteImage& i16(std::size_t offset, std::int16_t v)
    {
        qToLittleEndian<std::int16_t>(v, at(offset));
        return *this;
    }
    ByteImage& i32(std::size_t offset, std::int32_t v)
    {
        qToLittleEndian<std::int32_t>(v, at(offset));
        return *this;
    }
    ByteImage& u32(std::size_t offset, std::uint32_t v)
    {
        qToLittleEndian<std::uint32_t>(v, at(offset));
        return *this;
    }
    ByteImage& f32(std::size_t offset, float v)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(offset, bits);
    }
    ByteImage& bytes(std::size_t offset, const QByteArray& data)
    {
        std::memcpy(at(offset), data.constData(), std::size_t(data.size()));
        return *this;
    }

    const QByteArray& data() const { return m_bytes; }

    template <typename T> T as() const
    {
        static_assert(std::is_trivially_copyable_v<T>);
        T record;
        std::memcpy(&record, m_bytes.constData(), sizeof(T));
        return record;
    }

private:
    char* at(std::size_t offset) { return m_bytes.data() + offset; }

    QByteArray m_bytes;
};

// A packed field must not bind to a reference (gtest's EXPECT_EQ takes its operands by
// reference, and a misaligned one is undefined behaviour): compare a copy.
template <typename T> T copyOf(T value)
{
    return value;
}

inline std::string hex(const QByteArray& bytes)
{
    return bytes.toHex(' ').toStdString();
}

template <typename T> QByteArray bytesOf(const T& record)
{
    return QByteArray(reinterpret_cast<const char*>(&record), qsizetype(sizeof(T)));
}

} // namespace protocoltest
