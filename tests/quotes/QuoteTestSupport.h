#pragma once
// Pieces of the quote-table tests: securities and quotes built by hand into a store, a sender
// that keeps the requests, and a window that records the messages it receives. Test thread only.

#include "platform/Gbk.h"
#include "platform/MessageTarget.h"
#include "protocol/MessageSender.h"
#include "protocol/Records.h"
#include "store/MarketStore.h"

#include <QByteArray>

#include <cstring>
#include <mutex>
#include <vector>

namespace quotetest {

inline protocol::SecurityRecord security(std::uint8_t market, std::int32_t code, const QString& name,
                                         const char* pinyin, std::uint8_t kindBits)
{
    protocol::SecurityBase base{};
    base.code = code;
    base.kindBits = kindBits;
    std::strncpy(base.pinyin, pinyin, sizeof base.pinyin);
    platform::toGbkField(base.name, name);
    return protocol::NewSecurityRecord(base, market);
}

// Adds securities to their market tables (present codes are kept).
inline void addSecurities(store::MarketStore& store, const std::vector<protocol::SecurityRecord>& records)
{
    for (const protocol::SecurityRecord& r : records) {
        store::SecuritySeries& series = store.Securities(r.market);
        std::lock_guard lock(series);
        series.InsertMissing(std::span<const protocol::SecurityRecord>(&r, 1),
                             [](const protocol::SecurityRecord& x) { return x.base.code; });
    }
}

struct QuoteFigures
{
    float prevClose = 10;
    float last = 10;
    float high = 10;
    float low = 10;
    float amount = 0;
    std::int32_t volume = 0;
};

// Gives a security of the store a quote block, as the quote handler does.
inline void setQuote(store::MarketStore& store, std::uint8_t market, std::int32_t code, const QuoteFigures& f)
{
    store::SecuritySeries& series = store.Securities(market);
    std::lock_guard lock(series);
    protocol::SecurityRecord* r = series.Find(code);
    if (!r)
        return;
    protocol::QuoteBlock q{};
    q.market = market;
    q.code = code;
    q.prevClose = f.prevClose;
    q.open = f.prevClose;
    q.high = f.high;
    q.low = f.low;
    q.last = f.last;
    q.bid = f.last;
    q.ask = f.last;
    q.amount = f.amount;
    q.volume = f.volume;
    protocol::ApplyQuoteBlock(*r, q);
}

class CaptureSender : public protocol::MessageSender
{
public:
    void SendMessageToServer(const QByteArray& message) override { sent.push_back(message); }
    std::vector<QByteArray> ofType(std::uint8_t type) const
    {
        std::vector<QByteArray> out;
        for (const QByteArray& m : sent)
            if (std::uint8_t(m[4]) == type)
                out.push_back(m);
        return out;
    }
    std::vector<QByteArray> sent;
};

struct Received
{
    std::uint32_t message;
    platform::WParam wParam;
    platform::LParam lParam;
};

class RecordingWindow : public platform::MessageTarget
{
public:
    std::vector<Received> received;

protected:
    platform::LResult onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam lParam,
                                platform::Payload&) override
    {
        received.push_back({message, wParam, lParam});
        return 1;
    }
};

} // namespace quotetest
