#pragma once
// Helpers of the download tests: a sender that keeps the requests, synthetic daily histories and
// the answer packets the quote server would send for them. Test thread only.

#include "download/DownLoadTask.h"
#include "protocol/MessageSender.h"
#include "protocol/MessageTypes.h"
#include "protocol/Records.h"

#include <QByteArray>
#include <QDate>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace downloadtest {

// Keeps every request; any thread.
class CapturingSender final : public protocol::MessageSender
{
public:
    void SendMessageToServer(const QByteArray& message) override
    {
        std::lock_guard lock(m_lock);
        m_sent.push_back(message);
    }
    std::vector<QByteArray> sent() const
    {
        std::lock_guard lock(m_lock);
        return m_sent;
    }
    std::size_t count() const
    {
        std::lock_guard lock(m_lock);
        return m_sent.size();
    }

private:
    mutable std::mutex m_lock;
    std::vector<QByteArray> m_sent;
};

template <class T> T At(const QByteArray& bytes, int offset)
{
    T v{};
    std::memcpy(&v, bytes.constData() + offset, sizeof v);
    return v;
}

// Fields of the requests (after the 6-byte header).
struct KLineRequest
{
    std::uint8_t market;
    std::int32_t code;
    std::int32_t date;
    int count = 201;
};
inline KLineRequest ReadKLineRequest(const QByteArray& m)
{
    return {At<std::uint8_t>(m, 6), At<std::int32_t>(m, 7), At<std::int32_t>(m, 13), At<std::int16_t>(m, 11)};
}
inline std::int32_t AbnormalRequestDay(const QByteArray& m)
{
    return At<std::int32_t>(m, 7);
}

// n trading days (weekdays) ending on `last`, oldest first, with recognisable figures.
inline std::vector<protocol::DailyKLine> History(int n, std::int32_t last = 20241216, float seed = 10)
{
    std::vector<protocol::DailyKLine> out(static_cast<std::size_t>(n));
    QDate d = download::DateOf(last);
    for (int i = n - 1; i >= 0; --i) {
        while (d.dayOfWeek() >= Qt::Saturday)
            d = d.addDays(-1);
        protocol::DailyKLine k{};
        k.date = download::YyyymmddOf(d);
        k.open = seed + float(i);
        k.close = seed + float(i) + 0.5f;
        k.volume = 1000 + i;
        out[std::size_t(i)] = k;
        d = d.addDays(-1);
    }
    return out;
}

// A type-17 payload of the given bars (ascending).
inline QByteArray KLinePage(std::uint8_t market, std::int32_t code,
                            const std::vector<protocol::DailyKLine>& bars)
{
    QByteArray p;
    p.append(char(market));
    p.append(reinterpret_cast<const char*>(&code), 4);
    const auto n = std::int16_t(bars.size());
    p.append(reinterpret_cast<const char*>(&n), 2);
    for (const protocol::DailyKLine& k : bars)
        p.append(reinterpret_cast<const char*>(&k), sizeof k);
    return p;
}

// The server's answer to a K-line request over a history: at most the count asked for (201 at
// most) of the bars ending at date.
inline QByteArray AnswerKLines(const KLineRequest& r, const std::vector<protocol::DailyKLine>& history)
{
    std::vector<protocol::DailyKLine> bars;
    for (const protocol::DailyKLine& k : history)
        if (k.date <= r.date)
            bars.push_back(k);
    const std::size_t most = std::size_t(std::clamp(r.count, 1, 201));
    if (bars.size() > most)
        bars.erase(bars.begin(), bars.end() - std::ptrdiff_t(most));
    return KLinePage(r.market, r.code, bars);
}

inline protocol::AbnormalEvent Event(std::int32_t code, std::int32_t time, std::uint8_t kind = 1)
{
    protocol::AbnormalEvent e{};
    e.code = code;
    e.time = time;
    e.kind = kind;
    e.percent = float(code % 100);
    return e;
}

// A type-30 payload.
inline QByteArray AbnormalPacket(std::int32_t day, std::int16_t start,
                                 const std::vector<protocol::AbnormalEvent>& events,
                                 std::optional<int> claimedCount = std::nullopt)
{
    QByteArray p;
    p.append(reinterpret_cast<const char*>(&day), 4);
    const auto n = std::int16_t(claimedCount.value_or(int(events.size())));
    p.append(reinterpret_cast<const char*>(&n), 2);
    p.append(reinterpret_cast<const char*>(&start), 2);
    for (const protocol::AbnormalEvent& e : events)
        p.append(reinterpret_cast<const char*>(&e), sizeof e);
    return p;
}

inline std::vector<protocol::AbnormalEvent> Events(int n, std::int32_t firstCode = 600000)
{
    std::vector<protocol::AbnormalEvent> out;
    for (int i = 0; i < n; ++i)
        out.push_back(Event(firstCode + i, 93000 + i));
    return out;
}

} // namespace downloadtest
