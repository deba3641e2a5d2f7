#include "download/DownLoadTask.h"

#include "download/HistoryWriter.h"
#include "foundation/RuntimeLog.h"
#include "protocol/Requests.h"
#include "store/MarketStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace download {

using protocol::AbnormalEvent;
using protocol::DailyKLine;

namespace {

template <class T> T readAt(QByteArrayView bytes, qsizetype offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

const char* tableSuffix(std::uint8_t market)
{
    return market == protocol::kMarketShanghai ? "SH" : market == protocol::kMarketShenzhen ? "SZ" : nullptr;
}

} // namespace

QDate DateOf(std::int32_t yyyymmdd)
{
    return QDate(yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100);
}

std::int32_t YyyymmddOf(const QDate& date)
{
    return date.isValid() ? date.year() * 10000 + date.month() * 100 + date.day() : 0;
}

// ---------------------------------------------------------------------------------------------

DownLoadTask::DownLoadTask(const TaskEnvironment& env, int timeoutMs)
    : timeout(timeoutMs), m_env(env),
      m_database(std::make_unique<database::StockDatabase>(env.appDir, env.clock))
{
}

DownLoadTask::~DownLoadTask() = default;

void DownLoadTask::resetRun()
{
    current = 0;
    timedOutItems = 0;
    m_rowsFinished = 0;
}

void DownLoadTask::FinishItem(bool timedOut)
{
    const std::size_t n = collected();
    foundation::Log(foundation::LogLevel::Debug,
                    QString::asprintf(timedOut ? "下载失败:超时,ID=%d,Recv=%d" : "下载成功:ID=%d,Recv=%d",
                                      current, int(n)));
    if (n > 0 && m_env.storeEnabled)
        submitStore(); // what came before a time-out is stored too
    m_rowsFinished += n;
    if (timedOut)
        ++timedOutItems;
    ++current;
}

// ---------------------------------------------------------------------------------------------

KLineDayDownLoad::KLineDayDownLoad(const TaskEnvironment& env,
                                   const std::vector<protocol::SecurityId>& securities, int timeoutMs)
    : DownLoadTask(env, timeoutMs), m_securities(securities)
{
}

void KLineDayDownLoad::Init(bool incremental)
{
    resetRun();
    m_incremental = incremental;
    total = int(m_securities.size());
    m_records.clear();
    m_newestDays.clear();
    if (!incremental)
        return;
    // One indexed look-up a security, all before the run: during it the writer holds this
    // connection for its commits, and a query per item would wait for each of them.
    m_env.writer.Flush();
    m_newestDays.assign(m_securities.size(), 0);
    for (std::uint8_t market : {protocol::kMarketShanghai, protocol::kMarketShenzhen}) {
        database::Statement s = m_database->Prepare(
            QString::asprintf("SELECT MAX(TradeDate) FROM KLINE_%s WHERE SecCode=?1;", tableSuffix(market)));
        if (!s)
            continue;
        for (std::size_t i = 0; i < m_securities.size(); ++i) {
            if (m_securities[i].market != market)
                continue;
            sqlite3_reset(s.get());
            sqlite3_bind_int(s.get(), 1, m_securities[i].code);
            if (sqlite3_step(s.get()) == SQLITE_ROW)
                m_newestDays[i] = sqlite3_column_int(s.get(), 0);
        }
    }
}

int KLineDayDownLoad::RequestNext()
{
    m_records.clear();
    ++m_attempt;
    const protocol::SecurityId& security = m_securities[std::size_t(current)];
    m_market = security.market;
    m_code = security.code;
    m_newestStored =
        m_incremental && std::size_t(current) < m_newestDays.size() ? m_newestDays[std::size_t(current)] : 0;
    m_firstDate = m_env.store.area().tradingDate();
    // Incremental: a first page of one day more than the calendar days since the newest stored
    // day holds every new day and reaches a stored one (a security trades on some of those days
    // at most), so it is the item's only page.
    m_firstCount = kKLinePageSize;
    if (m_newestStored > 0) {
        const qint64 gap = DateOf(m_newestStored).daysTo(DateOf(m_firstDate));
        if (gap < kKLinePageStride)
            m_firstCount = int(std::max<qint64>(gap, 0)) + 1;
    }
    request(m_firstDate, true);
    return 0;
}

void KLineDayDownLoad::request(std::int32_t date, bool first)
{
    // Answers lost with a request (a time-out without a dropped connection) would leave entries
    // behind for ever; the oldest are certainly stale.
    constexpr std::size_t kMaxInFlight = 64;
    if (m_inFlight.size() >= kMaxInFlight)
        m_inFlight.pop_front();
    m_inFlight.push_back({m_market, m_code, date, first, m_attempt});
    protocol::RequestDailyKLines(m_env.sender, m_market, m_code, date,
                                 std::int16_t(first ? m_firstCount : kKLinePageSize));
}

bool KLineDayDownLoad::inFlight(std::int32_t date) const
{
    return std::any_of(m_inFlight.begin(), m_inFlight.end(), [&](const Request& r) {
        return r.attempt == m_attempt && r.market == m_market && r.code == m_code && r.date == date &&
               !r.first;
    });
}

bool KLineDayDownLoad::inFlightForCurrent() const
{
    return std::any_of(m_inFlight.begin(), m_inFlight.end(), [&](const Request& r) {
        return r.attempt == m_attempt && r.market == m_market && r.code == m_code;
    });
}

std::optional<KLineDayDownLoad::Request> KLineDayDownLoad::takeRequest(std::uint8_t market, std::int32_t code,
                                                                       std::optional<std::int32_t> newest)
{
    // A later page answers the request for its newest day exactly; a first page ends on or
    // before the trading day it was asked for. The exact answer goes first, and among equals the
    // current attempt at the item: an earlier attempt's request may never be answered.
    auto it = m_inFlight.end();
    const auto find = [&](auto&& answers) {
        for (const bool currentOnly : {true, false})
            if (it == m_inFlight.end())
                it = std::find_if(m_inFlight.begin(), m_inFlight.end(), [&](const Request& r) {
                    return r.market == market && r.code == code && (!currentOnly || r.attempt == m_attempt) &&
                           answers(r);
                });
    };
    if (newest)
        find([&](const Request& r) { return !r.first && r.date == *newest; });
    find([&](const Request& r) { return r.first && (!newest || *newest <= r.date); });
    if (it == m_inFlight.end())
        return std::nullopt;
    const Request r = *it;
    m_inFlight.erase(it);
    return r;
}

int KLineDayDownLoad::OnResponse(QByteArrayView packet)
{
    constexpr qsizetype kHead = 7;
    if (packet.size() < kHead)
        return -1;
    const auto market = readAt<std::uint8_t>(packet, 0);
    const auto code = readAt<std::int32_t>(packet, 1);
    const int count = readAt<std::int16_t>(packet, 5);
    // A count the payload does not hold, or a page longer than asked for, is nobody's answer.
    if (count < 0 || count > kKLinePageSize ||
        packet.size() < kHead + qsizetype(count) * qsizetype(sizeof(DailyKLine)))
        return -1;
    std::vector<DailyKLine> page(static_cast<std::size_t>(count)); // newest first
    for (int i = 0; i < count; ++i)
        std::memcpy(&page[std::size_t(count - 1 - i)],
                    packet.data() + kHead + i * qsizetype(sizeof(DailyKLine)), sizeof(DailyKLine));
    for (std::size_t i = 1; i < page.size(); ++i)
        if (page[i].date >= page[i - 1].date)
            return -1; // not in ascending date order: not a page of history

    const std::optional<Request> answered =
        takeRequest(market, code, count > 0 ? std::optional<std::int32_t>(page.front().date) : std::nullopt);
    if (market != m_market || code != m_code)
        return -1;

    bool placed = false;
    bool complete = false;
    if (count == 0) {
        // The history ends (or never began) before the day asked for.
        complete = answered.has_value();
    } else {
        const std::int32_t newest = page.front().date;
        std::int64_t start = -1;
        if (m_records.empty()) {
            // Only the answer to a first page may begin the records: a later page of an earlier
            // attempt at this security would start them in the middle of its history.
            if (answered && answered->first)
                start = 0;
        } else if (newest > m_records.front().date) {
            // Newer than the records' start: they began with a stale page. The history is
            // collected from its newest day, so the newer page starts them again.
            m_records.clear();
            start = 0;
        } else {
            for (std::size_t i = 0; i < m_records.size(); i += kKLinePageStride)
                if (m_records[i].date == newest) {
                    start = std::int64_t(i);
                    break;
                }
        }
        if (start >= 0) {
            const std::size_t end = std::size_t(start) + page.size();
            if (m_records.size() < end)
                m_records.resize(end);
            std::copy(page.begin(), page.end(), m_records.begin() + start);
            // Days past the page's oldest belong to a longer, stale page: drop them.
            if (count <= kKLinePageStride)
                m_records.resize(end);
            placed = true;
            complete = count <= kKLinePageStride ||
                       (m_incremental && m_newestStored > 0 && page.back().date <= m_newestStored);
        }
    }

    if (!placed && !complete && !answered) {
        // A page of this security that answers none of our requests exactly is taken as the
        // (wrong) answer to the oldest one, so that it is asked for again below.
        const auto it = std::find_if(m_inFlight.begin(), m_inFlight.end(), [&](const Request& r) {
            return r.attempt == m_attempt && r.market == m_market && r.code == m_code;
        });
        if (it != m_inFlight.end())
            m_inFlight.erase(it);
    }
    if (!complete && m_env.host.MayRequest()) {
        if (placed) {
            const std::int32_t next = m_records.back().date;
            if (!inFlight(next))
                request(next, false);
        } else if (!inFlightForCurrent()) {
            // A page that does not join is asked for again, from where the records end.
            if (m_records.empty())
                request(m_env.store.area().tradingDate(), true);
            else
                request(m_records.back().date, false);
        }
    }
    return complete ? 1 : 0;
}

void KLineDayDownLoad::submitStore()
{
    // The trading day's bar can still change, and a stored day is never written again: it is
    // stored by a download after that day.
    if (!m_records.empty() && m_records.front().date >= m_firstDate)
        m_records.erase(m_records.begin());
    // Days Stock.DB already holds would be skipped by the merge: leave them out here.
    if (m_newestStored > 0)
        m_records.erase(std::find_if(m_records.begin(), m_records.end(),
                                     [&](const DailyKLine& k) { return k.date <= m_newestStored; }),
                        m_records.end());
    if (m_records.empty())
        return;
    database::StockDatabase* db = m_database.get();
    const std::size_t rows = m_records.size();
    m_env.writer.Submit({db,
                         [db, market = int(m_market), code = m_code, records = std::move(m_records)] {
                             db->StoreDailyKLines(market, code, records);
                         },
                         rows});
    m_records.clear();
}

// ---------------------------------------------------------------------------------------------

AbnormalDownLoad::AbnormalDownLoad(const TaskEnvironment& env, int timeoutMs) : DownLoadTask(env, timeoutMs)
{
}

void AbnormalDownLoad::Init(bool incremental)
{
    resetRun();
    m_incremental = incremental;
    total = kAbnormalDays;
    m_baseDay = DateOf(m_env.store.area().tradingDate()).addDays(-1);
    m_storedDays.clear();
    if (incremental) {
        const std::int32_t oldest = YyyymmddOf(m_baseDay.addDays(-(kAbnormalDays - 1)));
        if (database::Statement s = m_database->Prepare(QString::asprintf(
                "SELECT DISTINCT TradeDate FROM ABNORMAL_SH WHERE TradeDate>=%d;", oldest))) {
            while (sqlite3_step(s.get()) == SQLITE_ROW)
                m_storedDays.insert(sqlite3_column_int(s.get(), 0));
        }
    }
}

int AbnormalDownLoad::RequestNext()
{
    m_events.clear();
    m_filled.clear();
    m_filledCount = 0;
    m_expected = -1;
    const QDate day = m_baseDay.addDays(-current);
    m_day = YyyymmddOf(day);
    if (day.dayOfWeek() >= Qt::Saturday || m_storedDays.count(m_day) > 0)
        return 1;
    protocol::RequestAbnormalDay(m_env.sender, m_day);
    return 0;
}

int AbnormalDownLoad::OnResponse(QByteArrayView packet)
{
    constexpr qsizetype kHead = 8;
    if (packet.size() < kHead)
        return -1;
    const auto date = readAt<std::int32_t>(packet, 0);
    const int n = readAt<std::int16_t>(packet, 4);
    const int start = readAt<std::int16_t>(packet, 6);
    if (date != m_day)
        return -1;
    // Counts that overrun the payload, negative indexes, or a last packet that contradicts the
    // one before: dropped whole. A packet may hold more than a full one (the server moves an
    // event forward rather than send a full last packet).
    if (n < 0 || start < 0 || packet.size() < kHead + qsizetype(n) * qsizetype(sizeof(AbnormalEvent)))
        return 0;
    const bool last = n < kAbnormalFullPacket;
    const int end = start + n;
    if ((m_expected >= 0 && end > m_expected) || (last && m_expected >= 0 && end != m_expected))
        return 0;
    if (last && m_filledCount > 0 &&
        std::any_of(m_filled.begin() + std::min<std::ptrdiff_t>(end, std::ptrdiff_t(m_filled.size())),
                    m_filled.end(), [](char f) { return f != 0; }))
        return 0; // an earlier packet placed events past this day's end

    if (std::size_t(end) > m_events.size()) {
        m_events.resize(std::size_t(end));
        m_filled.resize(std::size_t(end), 0);
    }
    for (int i = 0; i < n; ++i) {
        const std::size_t at = std::size_t(start + i);
        std::memcpy(&m_events[at], packet.data() + kHead + i * qsizetype(sizeof(AbnormalEvent)),
                    sizeof(AbnormalEvent));
        if (!m_filled[at]) {
            m_filled[at] = 1;
            ++m_filledCount;
        }
    }
    if (last)
        m_expected = end;
    return m_expected >= 0 && m_filledCount >= m_expected ? 1 : 0;
}

void AbnormalDownLoad::submitStore()
{
    // Only the events received: a position no packet wrote is left out, not stored as zeros.
    std::vector<AbnormalEvent> events;
    events.reserve(std::size_t(m_filledCount));
    for (std::size_t i = 0; i < m_events.size(); ++i)
        if (m_filled[i])
            events.push_back(m_events[i]);
    database::StockDatabase* db = m_database.get();
    const std::size_t rows = events.size();
    m_env.writer.Submit(
        {db, [db, day = m_day, events = std::move(events)] { db->StoreAbnormalDay(0, day, events); }, rows});
}

} // namespace download
