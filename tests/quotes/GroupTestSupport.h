#pragma once
// Pieces of the group-view and deal-detail tests: answers of the ranking and tick messages built
// byte by byte as the server sends them, a stock list order filled by hand, and a run-time log in
// a folder of the test's own. Test thread only.

#include "foundation/RuntimeLog.h"
#include "protocol/Records.h"
#include "store/MarketStore.h"
#include "tests/quotes/QuoteTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstring>
#include <memory>
#include <vector>

namespace grouptest {

template <class T> void append(QByteArray& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), qsizetype(sizeof value));
}

inline protocol::RankWireEntry rankEntry(std::uint8_t market, std::int32_t code, float prevClose, float last,
                                         float value)
{
    protocol::RankWireEntry e{};
    e.market = market;
    e.code = code;
    const float figures[3] = {prevClose, last, value};
    std::memcpy(e.figures, figures, sizeof figures);
    return e;
}

// The payload of a 'C' ranking answer (type 27).
inline QByteArray rankingPayload(std::uint8_t market, std::uint8_t bits,
                                 const std::vector<protocol::RankWireEntry>& entries)
{
    QByteArray p;
    append(p, char('C'));
    append(p, market);
    append(p, bits);
    append(p, std::uint8_t(0));
    append(p, std::int16_t(entries.size()));
    append(p, std::int16_t(0));
    for (const protocol::RankWireEntry& e : entries)
        append(p, e);
    return p;
}

// The payload of a tick answer (type 20).
inline QByteArray ticksPayload(std::uint8_t market, std::int32_t code, std::int16_t start,
                               const std::vector<protocol::TickRecord>& ticks)
{
    QByteArray p;
    append(p, market);
    append(p, code);
    append(p, std::int16_t(ticks.size()));
    append(p, start);
    for (const protocol::TickRecord& t : ticks)
        append(p, t);
    return p;
}

// n trades from 09:30 on, one a minute: prices, amounts and volumes vary so that every sort key
// gives another order.
inline std::vector<protocol::TickRecord> trades(int n, float base = 10.0f)
{
    std::vector<protocol::TickRecord> out;
    for (int i = 0; i < n; ++i) {
        protocol::TickRecord t{};
        const int minutes = 9 * 60 + 30 + i;
        t.time = (minutes / 60) * 10000 + (minutes % 60) * 100;
        t.side = "BS-"[i % 3];
        t.price = base + float((i * 37) % 101 - 50) / 100.0f;
        t.volume = 100 + (i * 53) % 997;
        t.amount = t.price * float(t.volume) * 100.0f;
        out.push_back(t);
    }
    return out;
}

// Puts the securities into the store and the stock list's order, in the order given.
inline void setStockOrder(store::MarketStore& store, const std::vector<protocol::SecurityRecord>& records)
{
    quotetest::addSecurities(store, records);
    store::ClientDataArea& area = store.area();
    area.quoteRows.clear();
    area.quoteOrder.clear();
    for (const protocol::SecurityRecord& r : records)
        area.quoteRows.push_back({r, {}});
    for (store::QuoteLine& line : area.quoteRows)
        area.quoteOrder.push_back(&line);
}

// A snapshot in the store's table, as the snapshot handler keeps it.
inline void putSnapshot(store::MarketStore& store, std::uint8_t market, std::int32_t code, float prevClose)
{
    QByteArray p;
    append(p, market);
    append(p, code);
    append(p, std::int16_t(1));
    protocol::SnapshotRecord s{};
    s.prevClose = prevClose;
    s.last = prevClose;
    s.open = prevClose;
    append(p, s);
    store::SnapshotSeries& series = store.Snapshots(market);
    std::lock_guard lock(series);
    series.Upsert(p.constData(), 0, sizeof(protocol::SnapshotRecord), 7);
}

inline void putTicks(store::MarketStore& store, std::uint8_t market, std::int32_t code,
                     const std::vector<protocol::TickRecord>& ticks)
{
    store::TickSeries& series = store.Ticks(market, code);
    std::lock_guard lock(series);
    series.FillRange(ticks.data(), 0, std::int32_t(ticks.size()) - 1);
}

// A run-time log of the test's own, installed while it lives.
class LogCapture
{
public:
    LogCapture() : m_log(std::make_unique<foundation::RuntimeLog>(m_dir.path(), 5))
    {
        foundation::RuntimeLog::install(m_log.get());
    }
    ~LogCapture() { foundation::RuntimeLog::install(nullptr); }
    QString text() const { return QString::fromUtf8(testsupport::readAll(m_log->path())); }
    int count(const QString& needle) const { return int(text().count(needle)); }

private:
    testsupport::TempDir m_dir;
    std::unique_ptr<foundation::RuntimeLog> m_log;
};

// Pixels of exactly one colour inside a rectangle of an image (logical = physical pixels).
inline int countColour(const QImage& image, const QRect& area, const QColor& colour)
{
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour.rgb() & 0xFFFFFF))
                ++n;
    return n;
}

} // namespace grouptest
