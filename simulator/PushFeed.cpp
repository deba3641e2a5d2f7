/*
 * Produces push messages and packs them for the wire. next draws a kind, a security and a text
 * from the seed and the market snapshot, while make takes its texts from the caller. Both end in
 * stamp, which gives the message its id, time and link and files it in a short history that recent
 * and find read. The mutex guards the id counter, the link base and that history. packets is
 * separate and turns finished messages into protocol messages.
 */
#include "simulator/PushFeed.h"

#include "platform/Gbk.h"
#include "protocol/MessageTypes.h"
#include "simulator/Calendar.h"
#include "simulator/SimRandom.h"
#include "simulator/Wire.h"

namespace sim {

namespace {

QString nameOf(const SecurityProfile& p)
{
    return platform::fromGbkField(p.base.name);
}

} // namespace

PushFeed::PushFeed(std::uint64_t seed, QString linkBase) : m_seed(seed), m_linkBase(std::move(linkBase)) {}

void PushFeed::setLinkBase(const QString& linkBase)
{
    std::lock_guard lock(m_lock);
    m_linkBase = linkBase;
}

PushMessage PushFeed::stamp(const MarketSnapshot& snap, PushMessage m)
{
    // The id is taken and the message filed under one lock, so the history stays in id order. It
    // holds 200 messages: once id 201 is filed, id 1 is gone and find(1) returns nothing.
    std::lock_guard lock(m_lock);
    m.id = m_nextId++;
    m.date = dateFromDay(snap.now.day);
    m.time = timeOfSeconds(snap.now.seconds);
    m.link = m_linkBase + QStringLiteral("/news/%1").arg(m.id);
    m_recent.push_back(m);
    while (m_recent.size() > 200)
        m_recent.pop_front();
    return m;
}

PushMessage PushFeed::make(const MarketSnapshot& snap, char kind, const QString& title, const QString& body)
{
    PushMessage m;
    m.kind = kind;
    m.title = title;
    m.body = body;
    return stamp(snap, m);
}

PushMessage PushFeed::next(const MarketSnapshot& snap, char kind)
{
    int serial;
    {
        // The lock covers just this read, because stamp takes the same non-recursive mutex at the
        // end of next.
        std::lock_guard lock(m_lock);
        serial = m_nextId;
    }
    // Each message gets a generator of its own, keyed by the serial, so its draws do not depend on
    // how many numbers earlier messages used.
    Rng rng(m_seed, Stream::Push, {std::uint64_t(serial)});
    if (kind == 0) {
        // Repeated letters are weights: news and alerts come up two times in six each,
        // announcements and research notes once.
        const char kinds[] = {'A', 'N', 'N', 'R', 'M', 'M'};
        kind = kinds[rng.below(6)];
    }
    const Universe& u = *snap.universe;
    int idx = int(rng.below(std::uint32_t(u.size())));
    // Redraws while the pick is an index, as the texts speak of a company. The limit of 50 ends
    // the loop even if the universe holds nothing else.
    for (int tries = 0; tries < 50 && u.at(idx).index; ++tries)
        idx = int(rng.below(std::uint32_t(u.size())));
    const SecurityProfile& p = u.at(idx);
    const DayTotals& t = snap.totals[std::size_t(idx)];
    // Percent change against the reference price: last 1050 and reference 1000 give 5.00. Without
    // ticks there is no last price to compare, so it is 0.
    const double change = t.ticks ? (t.last - snap.ref(idx)) * 100.0 / snap.ref(idx) : 0.0;
    const QString code = QStringLiteral("%1").arg(p.code(), 6, 10, QLatin1Char('0'));
    PushMessage m;
    m.kind = kind;
    switch (kind) {
    case 'A': {
        static const char* const titles[] = {"系统公告", "交易提示", "服务通知"};
        static const char* const bodies[] = {
            "行情服务运行正常，祝您投资顺利。",
            "今日交易时间为9:30至11:30、13:00至15:00，请合理安排委托。",
            "系统将于今晚收盘后进行例行维护，届时行情服务可能短暂中断。",
        };
        // One draw picks both title and body, so the two match. The code stays 0, since an
        // announcement concerns no security.
        const std::uint32_t k = rng.below(3);
        m.title = QString::fromUtf8(titles[k]);
        m.body = QString::fromUtf8(bodies[k]);
        break;
    }
    case 'R':
        m.code = p.code();
        m.title = QStringLiteral("研报：%1(%2)").arg(nameOf(p), code);
        m.body = QStringLiteral("机构发布%1研究报告，给予\"%2\"评级。")
                     .arg(nameOf(p), QString::fromUtf8(rng.chance(0.6) ? "增持" : "买入"));
        break;
    case 'M':
        m.code = p.code();
        m.title = QStringLiteral("异动提醒：%1").arg(nameOf(p));
        m.body = QStringLiteral("%1(%2)现涨幅%3%，请关注。").arg(nameOf(p), code).arg(change, 0, 'f', 2);
        break;
    default:
        // An unknown kind passed by the caller turns into news here, whereas make keeps the kind
        // it is given.
        m.kind = 'N';
        m.code = p.code();
        m.title = QStringLiteral("要闻：%1发布公告").arg(nameOf(p));
        m.body = QStringLiteral("%1(%2)今日发布经营情况公告，详情请查看链接。").arg(nameOf(p), code);
        break;
    }
    return stamp(snap, m);
}

std::vector<PushMessage> PushFeed::recent() const
{
    std::lock_guard lock(m_lock);
    // Returns copies, so the caller can use them after the lock is released while the history
    // moves on.
    return {m_recent.begin(), m_recent.end()};
}

std::optional<PushMessage> PushFeed::find(int id) const
{
    std::lock_guard lock(m_lock);
    for (const PushMessage& m : m_recent) {
        if (m.id == id)
            return m;
    }
    return std::nullopt;
}

std::vector<QByteArray> PushFeed::packets(const std::vector<PushMessage>& messages)
{
    // Texts are cut so that any one entry fits a message on its own.
    std::vector<QByteArray> entries;
    for (const PushMessage& m : messages) {
        // The limits count GBK bytes, not characters. With 23 bytes of fixed fields an entry is at
        // most 23 + 200 + 2000 + 300 = 2523 bytes, and each length fits its 16-bit field.
        const QByteArray title = platform::toGbk(m.title).left(200);
        const QByteArray body = platform::toGbk(m.body).left(2000);
        const QByteArray link = platform::toGbk(m.link).left(300);
        PayloadWriter w;
        w.i32(m.id).u8(std::uint8_t(m.kind)).i32(m.code).i32(m.date).i32(m.time);
        w.i16(std::int16_t(title.size())).i16(std::int16_t(body.size())).i16(std::int16_t(link.size()));
        w.raw(title.constData(), std::size_t(title.size()));
        w.raw(body.constData(), std::size_t(body.size()));
        w.raw(link.constData(), std::size_t(link.size()));
        entries.push_back(w.bytes());
    }
    std::vector<QByteArray> out;
    std::size_t k = 0;
    while (k < entries.size()) {
        // The first two bytes are kept for the entry count, which is known only after the inner
        // loop.
        QByteArray payload(2, '\0');
        std::int16_t n = 0;
        // Takes entries in order until the next would pass the limit. At least one must fit each
        // time, or k would not advance and the outer loop would never end; the cuts above see to
        // that.
        while (k < entries.size() &&
               protocol::kHeaderSize + std::size_t(payload.size() + entries[k].size()) <=
                   protocol::kMaxMessageSize) {
            payload += entries[k++];
            ++n;
        }
        qToLittleEndian<std::int16_t>(n, payload.data());
        out.push_back(makeMessage(protocol::MSG_POPMSG, payload));
    }
    return out;
}

} // namespace sim
