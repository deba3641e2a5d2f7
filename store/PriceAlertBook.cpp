/*
 * Keeps the price alerts in memory, decides which ones fire and turns each stored change into a
 * job for the persist function. m_alerts holds the records and m_order lists their indexes by
 * market and code, so whatever adds, removes or moves an alert to another security must rebuild
 * m_order before Securities or Check walks it. Check tests armed alerts through Holds under the
 * market's lock, disarms those that hold and saves them once the locks are released. AlertMessage
 * then turns a result of Check into a message entry.
 */
#include "store/PriceAlertBook.h"

#include "database/StockDatabase.h"
#include "platform/Gbk.h"
#include "store/MarketStore.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace store {

using database::AlertKind;
using database::PriceAlert;

CPriceAlertBook::CPriceAlertBook(std::function<void(Job)> persist) : m_persist(std::move(persist)) {}

// Ids go on after the highest one loaded: ids 3 and 7 make the next 8, and an empty list starts at
// 1. Nothing is persisted here.
void CPriceAlertBook::Load(std::vector<PriceAlert> alerts)
{
    m_alerts = std::move(alerts);
    m_nextId = 1;
    for (const PriceAlert& a : m_alerts)
        m_nextId = std::max(m_nextId, a.id + 1);
    rebuildOrder();
}

// The pointer leads into m_alerts, so the next Load, Add or Remove can leave it dangling.
const PriceAlert* CPriceAlertBook::Find(std::int64_t id) const
{
    const auto it =
        std::find_if(m_alerts.begin(), m_alerts.end(), [id](const PriceAlert& a) { return a.id == id; });
    return it == m_alerts.end() ? nullptr : &*it;
}

PriceAlert* CPriceAlertBook::find(std::int64_t id)
{
    // Casting const away is legal here: this method is non-const, so the vector it reaches is not
    // a const object.
    return const_cast<PriceAlert*>(std::as_const(*this).Find(id));
}

std::int64_t CPriceAlertBook::Add(PriceAlert alert)
{
    // The book is the one writer of the table, so it hands out the ids itself: a job that stores
    // later still writes the row this alert's edits refer to.
    alert.id = m_nextId++;
    // The caller's armed and firedAt are overwritten, so a copy of a fired alert can be added as a
    // new one.
    alert.armed = true;
    alert.firedAt = 0;
    m_alerts.push_back(alert);
    rebuildOrder();
    save(alert);
    return alert.id;
}

// Replaces the whole record, found by its id; the armed and firedAt values in changed are ignored.
bool CPriceAlertBook::Update(const PriceAlert& changed)
{
    PriceAlert* a = find(changed.id);
    if (!a)
        return false;
    *a = changed;
    a->armed = true;
    a->firedAt = 0;
    // The edit may have moved the alert to another market or code, and with it its place in the
    // order.
    rebuildOrder();
    save(*a);
    return true;
}

bool CPriceAlertBook::Remove(std::int64_t id)
{
    const auto it =
        std::find_if(m_alerts.begin(), m_alerts.end(), [id](const PriceAlert& a) { return a.id == id; });
    if (it == m_alerts.end())
        return false;
    m_alerts.erase(it);
    // Erasing shifts the later alerts down by one. With three alerts and the first erased, the old
    // order would still hold index 2 while only 0 and 1 exist.
    rebuildOrder();
    if (m_persist)
        m_persist([id](database::StockDatabase& db) { database::DeletePriceAlert(db, id); });
    return true;
}

// Market and code stay as they are, so the order needs no rebuild. If the condition still holds,
// the next Check fires the alert again.
bool CPriceAlertBook::Rearm(std::int64_t id)
{
    PriceAlert* a = find(id);
    if (!a)
        return false;
    a->armed = true;
    a->firedAt = 0;
    save(*a);
    return true;
}

std::vector<protocol::WatchItem> CPriceAlertBook::Securities() const
{
    std::vector<protocol::WatchItem> items;
    for (std::size_t i : m_order) {
        const PriceAlert& a = m_alerts[i];
        // Comparing with the last item is enough to drop duplicates because the order puts alerts
        // of one security side by side. Armed alerts on codes 5, 5 and 9 of one market give two
        // items.
        if (a.armed && (items.empty() || items.back().market != a.market || items.back().code != a.code))
            items.push_back({a.market, a.code});
    }
    return items;
}

bool CPriceAlertBook::Holds(const PriceAlert& alert, float last, float changePercent)
{
    // Written as a negation so that a NaN price is refused too.
    if (!(last > 0))
        return false;
    switch (alert.kind) {
    case AlertKind::Above:
        return last >= alert.threshold;
    case AlertKind::Below:
        return last <= alert.threshold;
    case AlertKind::ChangeBeyond:
        // Both signs are dropped: a threshold of 3 or -3 holds at a change of -3.2 and at exactly
        // 3, but not at 2.9.
        return std::fabs(changePercent) >= std::fabs(alert.threshold);
    }
    return false;
}

std::vector<FiredAlert> CPriceAlertBook::Check(MarketStore& store, std::int64_t nowMs)
{
    std::vector<FiredAlert> fired;
    // By market, then code: one lock per market and the lookups walk the table in order.
    std::size_t i = 0;
    // Each pass handles one market: [i, end) is the run of order entries that share it.
    while (i < m_order.size()) {
        const std::uint8_t market = m_alerts[m_order[i]].market;
        std::size_t end = i;
        while (end < m_order.size() && m_alerts[m_order[end]].market == market)
            ++end;
        if (MarketStore::ValidMarket(market)) {
            SecuritySeries& series = store.Securities(market);
            // Held for the whole run, since the record pointer from Find and the name in it are
            // read until the fired entry is built.
            std::lock_guard lock(series);
            for (; i < end; ++i) {
                PriceAlert& a = m_alerts[m_order[i]];
                if (!a.armed)
                    continue;
                const protocol::SecurityRecord* r = series.Find(a.code);
                if (!r)
                    continue;
                const float last = r->quote.last;
                const float changePercent = r->changePercent;
                if (!Holds(a, last, changePercent))
                    continue;
                // Disarmed and stamped before the copy below, so the returned and the saved alert
                // both carry the new state.
                a.armed = false;
                a.firedAt = nowMs;
                const char* name = r->base.name;
                // The length is capped at the field's size, because a name that fills the field
                // has no terminating zero.
                fired.push_back(
                    {a, last, changePercent, platform::fromGbk(name, ::strnlen(name, sizeof r->base.name))});
            }
        }
        // Steps over the run of a market that is not valid; without this the loop would never get
        // past it.
        i = end;
    }
    // After the lock: the jobs may run at once.
    for (const FiredAlert& f : fired)
        save(f.alert);
    return fired;
}

QString CPriceAlertBook::ConditionText(const PriceAlert& alert)
{
    // Two decimals, so a threshold of 10.5 reads 10.50.
    const QString value = QString::number(double(alert.threshold), 'f', 2);
    switch (alert.kind) {
    case AlertKind::Above:
        return QStringLiteral("价格高于 %1").arg(value);
    case AlertKind::Below:
        return QStringLiteral("价格低于 %1").arg(value);
    case AlertKind::ChangeBeyond:
        // Only a % followed by a digit is a place marker, so the last % stays in the text as a
        // percent sign.
        return QStringLiteral("涨跌幅超过 ±%1%")
            .arg(QString::number(std::fabs(double(alert.threshold)), 'f', 2));
    }
    return {};
}

database::ST_PopMsg_Cache CPriceAlertBook::AlertMessage(const FiredAlert& fired, std::int64_t nowMs)
{
    database::ST_PopMsg_Cache m;
    m.setKind(kPriceAlertMessageKind);
    m.setSecCode(fired.alert.code);
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(nowMs);
    // Date and time are packed as decimal digits: 14:05:09 becomes 140509, and 09:30:00 becomes
    // 93000 without a leading zero.
    const std::int32_t date = at.date().year() * 10000 + at.date().month() * 100 + at.date().day();
    const std::int32_t time = at.time().hour() * 10000 + at.time().minute() * 100 + at.time().second();
    // Copied bytewise because offsets 9 and 13 need not be aligned for a 32-bit integer.
    std::memcpy(&m.head[9], &date, 4);
    std::memcpy(&m.head[13], &time, 4);
    const QString code = QStringLiteral("%1").arg(fired.alert.code, 6, 10, QLatin1Char('0'));
    // Both values go into one arg call, which fills the markers in a single pass; a %1 inside the
    // name would not be replaced.
    m.title = QStringLiteral("价格预警 %1 %2").arg(code, fired.name);
    m.abstract = QStringLiteral("%1: 最新 %2, 涨跌幅 %3%")
                     .arg(ConditionText(fired.alert), QString::number(double(fired.last), 'f', 2),
                          QString::number(double(fired.changePercent), 'f', 2));
    return m;
}

void CPriceAlertBook::save(const PriceAlert& alert)
{
    // The job captures a copy, since it may run later on another thread when the alert has already
    // changed or gone. With an empty persist function the change stays in memory only.
    if (m_persist)
        m_persist([alert](database::StockDatabase& db) { database::SavePriceAlert(db, alert); });
}

void CPriceAlertBook::rebuildOrder()
{
    m_order.resize(m_alerts.size());
    for (std::size_t i = 0; i < m_order.size(); ++i)
        m_order[i] = i;
    // std::sort is not stable, so alerts on the same security come in no fixed order among
    // themselves.
    std::sort(m_order.begin(), m_order.end(), [this](std::size_t x, std::size_t y) {
        const PriceAlert& a = m_alerts[x];
        const PriceAlert& b = m_alerts[y];
        return a.market != b.market ? a.market < b.market : a.code < b.code;
    });
}

} // namespace store
