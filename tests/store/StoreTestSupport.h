/*
 * Builds the bytes a server answer would hold and catches the messages that result. The record
 * builders start from a zeroed protocol record and set some fields, so the rest stay zero. The
 * payload builders write a short header with a 16-bit record count, then each record's raw bytes
 * through Payload. Numbers are appended in the host's byte order, so the little-endian layout
 * needs a little-endian machine.
 */
#pragma once
// Builders of answer payloads and a target that records the window messages it gets, for the
// handler and slot tests. Test thread only.

#include "platform/MessageTarget.h"
#include "protocol/Records.h"

#include <QByteArray>

#include <cstdint>
#include <cstring>
#include <vector>

namespace storetest {

// Appends little-endian fields and whole records.
class Payload
{
public:
    Payload& u8(std::uint8_t v) { return raw(v); }
    Payload& i16(std::int16_t v) { return raw(v); }
    Payload& i32(std::int32_t v) { return raw(v); }
    Payload& f32(float v) { return raw(v); }
    Payload& zeros(std::size_t n)
    {
        m_bytes.append(qsizetype(n), '\0');
        return *this;
    }
    // Copies the object's memory as it stands, padding included; the assert stops types such as
    // QByteArray, whose bytes would be mere internals.
    template <class T> Payload& raw(const T& v)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        m_bytes.append(reinterpret_cast<const char*>(&v), qsizetype(sizeof v));
        return *this;
    }
    template <class T> Payload& records(const std::vector<T>& v)
    {
        for (const T& r : v)
            raw(r);
        return *this;
    }
    const QByteArray& bytes() const { return m_bytes; }
    // The view borrows m_bytes: it is valid only while this Payload lives and nothing more is
    // appended.
    operator QByteArrayView() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// A packed field must not bind to a reference (gtest takes operands by reference): copy it.
template <class T> T V(T value)
{
    return value;
}

class Recorder final : public platform::MessageTarget
{
public:
    struct Message
    {
        std::uint32_t message;
        platform::WParam wParam;
        platform::LParam lParam;
        QByteArray payload; // a QByteArray payload, if one came
    };
    std::vector<Message> got;

protected:
    platform::LResult onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam lParam,
                                platform::Payload& payload) override
    {
        const QByteArray* bytes = platform::payloadAs<QByteArray>(payload);
        // Keeps its own QByteArray, so tests can read it after the dispatch ends. A missing
        // payload and an empty one look the same here.
        got.push_back({message, wParam, lParam, bytes ? *bytes : QByteArray()});
        return 1;
    }
};

inline protocol::SecurityBase Base(std::int32_t code, const char* name = "NAME", std::uint8_t kind = 0x02,
                                   std::uint8_t status = 0)
{
    protocol::SecurityBase b{};
    b.code = code;
    b.kindBits = kind;
    b.statusFlag = status;
    std::memcpy(b.pinyin, "ABCD", 4);
    // Cuts a long name to the field's size, leaving no terminating zero then; a shorter one is
    // padded by the zeroed record.
    std::memcpy(b.name, name, std::min<std::size_t>(std::strlen(name), sizeof b.name));
    return b;
}

inline QByteArray SecurityListPayload(std::uint8_t market, const std::vector<protocol::SecurityBase>& entries)
{
    Payload p;
    // The count sits at offset 5 and the records start at offset 9 (1 + 4 + 2 + 2). The count must
    // fit 16 signed bits, so at most 32767 entries.
    p.u8(market).zeros(4).i16(std::int16_t(entries.size())).zeros(2).records(entries);
    return p.bytes();
}

inline protocol::QuoteBlock Quote(std::uint8_t market, std::int32_t code, float prevClose, float last,
                                  std::int32_t volume = 100, float amount = 100000.0f)
{
    protocol::QuoteBlock q{};
    q.market = market;
    q.code = code;
    q.prevClose = prevClose;
    q.open = prevClose;
    // High is last and low is prevClose, so the range is in order only for last >= prevClose.
    q.high = last;
    q.low = prevClose;
    q.last = last;
    q.volume = volume;
    q.amount = amount;
    q.netInflow = amount / 4;
    q.bigOrderVolume = volume / 2;
    return q;
}

inline QByteArray QuotesPayload(const std::vector<protocol::QuoteBlock>& quotes)
{
    Payload p;
    p.i16(std::int16_t(quotes.size())).records(quotes);
    return p.bytes();
}

inline protocol::DailyKLine Day(std::int32_t date, float close)
{
    protocol::DailyKLine k{};
    k.date = date;
    k.open = close - 1;
    k.high = close + 1;
    k.low = close - 2;
    k.close = close;
    k.volume = 1000;
    // Equals volume * close * 100, as in Minute: a close of 10 gives 1000 * 10 * 100 = 1000000.
    k.amount = close * 100000;
    return k;
}

inline protocol::IntradayKLine Minute(std::int32_t date, std::int16_t hhmm, float close)
{
    protocol::IntradayKLine k{};
    k.date = date;
    k.time = hhmm;
    k.open = close;
    k.high = close + 0.5f;
    k.low = close - 0.5f;
    k.close = close;
    k.volume = 10;
    k.amount = close * 1000;
    return k;
}

} // namespace storetest
