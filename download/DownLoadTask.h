#pragma once
// The download tasks: DownLoadTask walks a list of items (securities or days), one request
// outstanding at a time, collects the answer and hands each finished item to the history writer;
// KLineDayDownLoad fetches the whole daily history of each security in pages, AbnormalDownLoad
// the abnormal-movement events of each of the last 365 days. Created with the download manager
// and living as long as it; every call on the download thread.

#include "database/StockDatabase.h"
#include "download/DownloadIds.h"
#include "platform/Clock.h"
#include "protocol/MessageSender.h"
#include "protocol/Records.h"

#include <QByteArrayView>
#include <QDate>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace store {
class MarketStore;
}

namespace download {

class HistoryWriter;

// What a task needs from the manager that runs it.
class TaskHost
{
public:
    virtual ~TaskHost() = default;
    // A new request may go out: the download runs and the connection is usable.
    virtual bool MayRequest() const = 0;
};

struct TaskEnvironment
{
    QString appDir; // the task's own connection opens Stock.DB here
    protocol::MessageSender& sender;
    store::MarketStore& store;
    HistoryWriter& writer;
    const platform::Clock& clock;
    TaskHost& host;
    bool storeEnabled = true; // off: items are fetched and dropped (the network alone is measured)
};

class DownLoadTask
{
public:
    DownLoadTask(const TaskEnvironment& env, int timeoutMs);
    virtual ~DownLoadTask();
    DownLoadTask(const DownLoadTask&) = delete;
    DownLoadTask& operator=(const DownLoadTask&) = delete;

    // Prepares a run: total, current = 0. Incremental: ask only for what Stock.DB lacks.
    virtual void Init(bool incremental) = 0;
    // Clears the records and asks for item current: 1 when the item is skipped without a request.
    virtual int RequestNext() = 0;
    // Logs, hands the collected records to the writer (one transaction), advances current.
    void FinishItem(bool timedOut);
    // One answer packet: 1 the item is complete, 0 more is expected (or the packet was dropped),
    // -1 the packet is not for the current item.
    virtual int OnResponse(QByteArrayView packet) = 0;
    virtual QString GetName() const = 0;
    // The connection went down: requests in flight will never be answered.
    virtual void ConnectionLost() {}

    bool done() const { return current >= total; }
    database::StockDatabase& Database() { return *m_database; }
    // The rows of the items finished this run (stored, or dropped when storing is off).
    std::uint64_t rowsFinished() const { return m_rowsFinished; }

    std::int64_t lastActivity = 0; // clock milliseconds of the last advance
    int current = 0;
    int total = 0;
    const int timeout;
    int timedOutItems = 0; // this run

protected:
    virtual std::size_t collected() const = 0;
    // Queues the collected records for storing. REQUIRES: collected() > 0.
    virtual void submitStore() = 0;
    void resetRun();

    TaskEnvironment m_env;
    std::unique_ptr<database::StockDatabase> m_database;
    bool m_incremental = false;
    std::uint64_t m_rowsFinished = 0;
};

// Items: the securities the manager lists at start. Records: the history newest first, in pages
// of 201 that overlap by one day.
class KLineDayDownLoad final : public DownLoadTask
{
public:
    KLineDayDownLoad(const TaskEnvironment& env, const std::vector<protocol::SecurityId>& securities,
                     int timeoutMs = kKLineTimeoutMs);

    void Init(bool incremental) override;
    int RequestNext() override;
    int OnResponse(QByteArrayView packet) override;
    QString GetName() const override { return QStringLiteral("日线数据"); }
    void ConnectionLost() override { m_inFlight.clear(); }

    // The records of the current item (tests).
    const std::vector<protocol::DailyKLine>& records() const { return m_records; }

protected:
    std::size_t collected() const override { return m_records.size(); }
    void submitStore() override;

private:
    struct Request
    {
        std::uint8_t market;
        std::int32_t code;
        std::int32_t date; // the newest day asked for
        bool first;        // the item's first page (date is the trading day)
        std::uint64_t attempt;
    };
    void request(std::int32_t date, bool first);
    bool inFlight(std::int32_t date) const;
    bool inFlightForCurrent() const;
    // Removes and returns the request a page answers, if it answers one of ours.
    std::optional<Request> takeRequest(std::uint8_t market, std::int32_t code,
                                       std::optional<std::int32_t> newest);

    const std::vector<protocol::SecurityId>& m_securities;
    std::vector<protocol::DailyKLine> m_records;
    std::uint8_t m_market = 0;
    std::int32_t m_code = 0;
    std::int32_t m_firstDate = 0;           // the trading day the item's first page ends at
    std::int32_t m_newestStored = 0;        // incremental: the newest day Stock.DB holds, 0 none
    int m_firstCount = kKLinePageSize;      // days the item's first page asks for
    std::vector<std::int32_t> m_newestDays; // incremental: m_newestStored of each security
    std::uint64_t m_attempt = 0;            // RequestNext calls: the attempts at items
    std::deque<Request> m_inFlight;         // oldest first
};

// Items: the 365 calendar days back from the day before the trading day; weekends are skipped.
class AbnormalDownLoad final : public DownLoadTask
{
public:
    explicit AbnormalDownLoad(const TaskEnvironment& env, int timeoutMs = kAbnormalTimeoutMs);

    void Init(bool incremental) override;
    int RequestNext() override;
    int OnResponse(QByteArrayView packet) override;
    QString GetName() const override { return QStringLiteral("异动数据"); }

    QDate baseDay() const { return m_baseDay; }
    std::int32_t requestedDay() const { return m_day; }
    int expectedCount() const { return m_expected; }

protected:
    std::size_t collected() const override { return std::size_t(m_filledCount); }
    void submitStore() override;

private:
    QDate m_baseDay;
    std::int32_t m_day = 0; // the day asked for, YYYYMMDD
    std::vector<protocol::AbnormalEvent> m_events;
    std::vector<char> m_filled; // which positions of m_events a packet wrote
    int m_filledCount = 0;
    int m_expected = -1;                 // known from the day's last packet
    std::set<std::int32_t> m_storedDays; // incremental: days Stock.DB holds
};

// YYYYMMDD <-> QDate.
QDate DateOf(std::int32_t yyyymmdd);
std::int32_t YyyymmddOf(const QDate& date);

} // namespace download
