#include "messages/PopMessages.h"

#include "platform/Gbk.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

// The packet parser lives apart from the pop-ups so that it can be built and fuzzed without them.

namespace messages {
namespace {

constexpr qsizetype kFixedSize = 23;
constexpr qsizetype kHeadSize = 24;

std::int16_t readInt16(const char* p)
{
    return qFromLittleEndian<std::int16_t>(p);
}

} // namespace

std::vector<database::ST_PopMsg_Cache> ParsePopMessages(QByteArrayView packet)
{
    std::vector<database::ST_PopMsg_Cache> out;
    const char* data = packet.data();
    const qsizetype size = packet.size();
    if (size < 2)
        return out;
    const int count = readInt16(data);
    qsizetype pos = 2;
    for (int i = 0; i < count; ++i) {
        if (size - pos < kFixedSize)
            break;
        const char* entry = data + pos;
        qsizetype lengths[3];
        bool malformed = false;
        for (int k = 0; k < 3; ++k) {
            const int len = readInt16(entry + 17 + 2 * k);
            if (len < -1)
                malformed = true;
            lengths[k] = std::max(len, 0);
        }
        if (malformed)
            break;
        const qsizetype textBytes = lengths[0] + lengths[1] + lengths[2];
        if (size - pos - kFixedSize < textBytes)
            break;

        database::ST_PopMsg_Cache item;
        // The in-memory head is 24 bytes, one more than the fixed part: its last byte is the
        // first text byte when there is one inside the packet.
        std::memcpy(item.head.data(), entry, std::size_t(std::min(kHeadSize, size - pos)));
        const char* text = entry + kFixedSize;
        item.title = platform::fromGbk(text, std::size_t(lengths[0]));
        text += lengths[0];
        item.abstract = platform::fromGbk(text, std::size_t(lengths[1]));
        text += lengths[1];
        item.link = platform::fromGbk(text, std::size_t(lengths[2]));
        out.push_back(std::move(item));
        pos += kFixedSize + textBytes;
    }
    return out;
}

} // namespace messages
