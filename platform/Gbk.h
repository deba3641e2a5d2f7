#pragma once
// The one GBK codec (the ANSI code page of the design). Thread-safe.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstring>

namespace platform {

// Decodes GBK bytes; bytes that are not GBK become U+FFFD.
QString fromGbk(const char* data, std::size_t size);
inline QString fromGbk(const QByteArray& bytes)
{
    return fromGbk(bytes.constData(), std::size_t(bytes.size()));
}
// Encodes to GBK; characters GBK lacks become '?'.
QByteArray toGbk(const QString& text);

// Writes text into a field of size bytes; see toGbkField.
void writeGbkField(char* field, std::size_t size, const QString& text);

// A fixed-size text field of a record: the text ends at the first zero byte or at the field's end.
template <std::size_t N> QString fromGbkField(const char (&field)[N])
{
    const void* end = std::memchr(field, 0, N);
    return fromGbk(field, end ? std::size_t(static_cast<const char*>(end) - field) : N);
}
// Writes text into a fixed field: cut to whole characters that fit, zero-filled to the end.
// A field of N bytes always keeps its last byte zero.
template <std::size_t N> void toGbkField(char (&field)[N], const QString& text)
{
    writeGbkField(field, N, text);
}

} // namespace platform
