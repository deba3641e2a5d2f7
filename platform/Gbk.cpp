#include "platform/Gbk.h"

#include <QtEndian>

#include <cerrno>
#include <iconv.h>

namespace platform {

namespace {

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "QString's UTF-16 is taken as UTF-16LE");

// One descriptor per direction and thread: iconv_t is not thread-safe, opening one costs more
// than a typical conversion.
class Converter
{
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (valid())
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    void reset() { iconv(m_cd, nullptr, nullptr, nullptr, nullptr); }
    // Converts what it can; returns iconv's result, errno telling why it stopped.
    std::size_t convert(const char** in, std::size_t* inLeft, char** out, std::size_t* outLeft)
    {
        return iconv(m_cd, const_cast<char**>(in), inLeft, out, outLeft);
    }

private:
    iconv_t m_cd;
};

Converter& decoder()
{
    thread_local Converter c("UTF-16LE", "GBK");
    return c;
}

Converter& encoder()
{
    thread_local Converter c("GBK", "UTF-16LE");
    return c;
}

bool isAscii(const char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (static_cast<unsigned char>(data[i]) >= 0x80)
            return false;
    }
    return true;
}

} // namespace

QString fromGbk(const char* data, std::size_t size)
{
    if (size == 0)
        return {};
    if (isAscii(data, size))
        return QString::fromLatin1(data, qsizetype(size));

    Converter& cd = decoder();
    if (!cd.valid())
        return QString::fromLatin1(data, qsizetype(size));
    cd.reset();
    // Each input byte yields at most one UTF-16 unit.
    QString result(qsizetype(size), Qt::Uninitialized);
    char* const begin = reinterpret_cast<char*>(result.data());
    char* out = begin;
    std::size_t outLeft = size * 2;
    const char* in = data;
    std::size_t inLeft = size;
    while (inLeft > 0) {
        if (cd.convert(&in, &inLeft, &out, &outLeft) != std::size_t(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL)
            break; // E2BIG cannot happen: the output has room for every byte
        // A byte that starts no GBK character: one replacement, then go on after it (so an
        // ASCII byte after a stray lead byte survives).
        const char16_t replacement = u'\uFFFD';
        std::memcpy(out, &replacement, 2);
        out += 2;
        outLeft -= 2;
        ++in;
        --inLeft;
        cd.reset();
    }
    result.truncate((out - begin) / 2);
    return result;
}

QByteArray toGbk(const QString& text)
{
    if (text.isEmpty())
        return {};
    Converter& cd = encoder();
    if (!cd.valid())
        return text.toLatin1();
    cd.reset();
    // A UTF-16 unit becomes at most two GBK bytes.
    QByteArray result(text.size() * 2, Qt::Uninitialized);
    char* const begin = result.data();
    char* out = begin;
    std::size_t outLeft = std::size_t(result.size());
    const char* in = reinterpret_cast<const char*>(text.constData());
    std::size_t inLeft = std::size_t(text.size()) * 2;
    while (inLeft > 0) {
        if (cd.convert(&in, &inLeft, &out, &outLeft) != std::size_t(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL)
            break;
        // Not in GBK, or a lone surrogate: one '?' for the whole character.
        const auto unit = qFromLittleEndian<char16_t>(in);
        const std::size_t skip = QChar::isHighSurrogate(unit) && inLeft >= 4 &&
                                         QChar::isLowSurrogate(qFromLittleEndian<char16_t>(in + 2))
                                     ? 4
                                     : 2;
        *out++ = '?';
        --outLeft;
        in += skip;
        inLeft -= skip;
        cd.reset();
    }
    result.truncate(out - begin);
    return result;
}

void writeGbkField(char* field, std::size_t size, const QString& text)
{
    if (size == 0)
        return;
    const QByteArray bytes = toGbk(text);
    // Whole characters only: a lead byte (>= 0x80) always has its trail byte with it.
    std::size_t used = 0;
    while (used < std::size_t(bytes.size())) {
        const std::size_t width = static_cast<unsigned char>(bytes[qsizetype(used)]) >= 0x80 ? 2 : 1;
        if (used + width > size - 1)
            break;
        used += width;
    }
    std::memcpy(field, bytes.constData(), used);
    std::memset(field + used, 0, size - used);
}

} // namespace platform
