#pragma once
// StockDatabase: one SQLite connection to Stock.DB in the app folder, with its lock and the
// statement layer every statement of the client goes through. The shared instance is opened once
// at start-up (OpenSharedDatabase) and handed to its users; each download task owns one more.
// Any thread: the connection runs in SQLite's serialized mode; multi-statement operations take
// the lock (see Batch).

#include "database/PopMsg.h"
#include "platform/Clock.h"
#include "platform/MessageTarget.h"
#include "protocol/Records.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

struct sqlite3;
struct sqlite3_stmt;

namespace foundation {
class CAppSettings;
}

namespace database {

class Watchlist;

// wParam of UM_DATA_CHANGED telling the stock-list host that the watchlist was reloaded.
constexpr platform::WParam kDataChangedWatchlistReloaded = 3;

// How long a statement waits for another connection's lock before it fails.
constexpr int kBusyTimeoutMs = 5000;

// One blob bound to the next "?" of a statement. The bytes are not copied: the caller keeps them
// alive until the statement is finalized.
struct BlobRef
{
    const void* data;
    int size;
};
using BlobList = std::span<const BlobRef>;

struct StatementFinalizer
{
    void operator()(sqlite3_stmt* statement) const;
};
// A prepared statement; finalized when it goes.
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// $XDG_CONFIG_HOME/TULVE/key (default ~/.config/TULVE/key): the per-user key of the remembered
// password.
QString DefaultKeyFile();

class StockDatabase
{
public:
    // Opens (creating when missing) appDir/Stock.DB and ensures the schema. A file that cannot be
    // opened is not reported: every statement then fails and the operations do nothing.
    explicit StockDatabase(const QString& appDir, const platform::Clock& clock = platform::systemClock(),
                           QString keyFile = DefaultKeyFile(), int busyTimeoutMs = kBusyTimeoutMs);
    ~StockDatabase();
    StockDatabase(const StockDatabase&) = delete;
    StockDatabase& operator=(const StockDatabase&) = delete;

    QString path() const { return m_path; }
    bool isOpen() const { return m_db != nullptr; }
    sqlite3* handle() const { return m_db; }

    // The statement layer. Prepare compiles sql (UTF-16) and binds the blobs to parameters 1, 2,
    // ... with static lifetime; on failure it returns null and *error gets the SQLite result code
    // (0 on success). Execute prepares, steps once and finalizes: true when the step finished
    // (SQLITE_DONE). Failures are never reported further.
    Statement Prepare(const QString& sql, int* error = nullptr, BlobList blobs = {});
    bool Execute(const QString& sql, BlobList blobs = {});
    bool TableExists(const QString& name);
    void EnsureSchema();

    // A stored batch: takes the lock and opens a write transaction; commits and releases when it
    // goes. Failed statements inside are skipped and what succeeded is committed. The lock is not
    // recursive: nothing inside a batch may start another (EnsureSchema, SaveLoginSettings).
    class Batch
    {
    public:
        explicit Batch(StockDatabase& db);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        StockDatabase& m_db;
        std::lock_guard<std::mutex> m_guard;
    };

    // Login preferences: the flags and the remembered user name and password of the settings.
    // The password is stored encrypted with the per-user key.
    void SaveLoginSettings(const foundation::CAppSettings& login);
    void LoadLoginSettings(foundation::CAppSettings& login);

    // The watchlist's persistent copy, CUSTOMSTOCK. Reload replaces the in-memory list with the
    // table and posts UM_DATA_CHANGED (wParam 3) to the stock-list host (0: not yet, dropped).
    void WatchlistAdd(std::uint8_t market, std::int32_t code);
    void WatchlistRemove(std::uint8_t market, std::int32_t code);
    void WatchlistSaveAll(Watchlist& watchlist);
    void WatchlistReload(Watchlist& watchlist, platform::TargetHandle stockListHost);

    // History. REQUIRES: inside a Batch; the records of one security (K-lines, newest first) or of
    // one trading day (abnormal events, as received). Market index 0 is SH, 1 SZ; others store
    // nothing. K-lines never overwrite a stored day; abnormal events replace the day of each
    // security present in the batch.
    void StoreDailyKLines(int market, std::int32_t code, std::span<const protocol::DailyKLine> records);
    void StoreAbnormalDay(int market, std::int32_t tradingDate,
                          std::span<const protocol::AbnormalEvent> records);

    // Pushed messages, kept 90 days; stamps are the clock's local time. Used on the user-interface
    // thread without the lock. QueryPopMessages runs the message centre's delete before its page.
    void InsertPopMessages(std::span<const ST_PopMsg_Cache> entries);
    void PurgeOldPopMessages();
    PopMsgPage QueryPopMessages(const PopMsgQuery& query);
    // The newest count messages of a kind, in the message centre's order (PublishDate, then Seq,
    // descending).
    std::vector<PopMsgEntry> RecentPopMessages(PopMsgKind kind, int count);

private:
    Statement prepare(const QString& sql, int* error, BlobList blobs, bool quiet);
    // The single integer of a one-row query, or nothing.
    std::optional<std::int64_t> queryInt(const QString& sql);
    std::optional<QString> queryText(const QString& sql);
    bool executeBoundText(const QString& sql, const QString& text);
    void readRows(sqlite3_stmt* statement, PopMsgPage& page);

    const QString m_path;
    const platform::Clock& m_clock;
    const QString m_keyFile;
    sqlite3* m_db = nullptr;
    std::mutex m_lock;
};

// The start-up step: opens Stock.DB in the app folder and purges the old pushed messages.
std::unique_ptr<StockDatabase> OpenSharedDatabase(const QString& appDir,
                                                  const platform::Clock& clock = platform::systemClock());

} // namespace database
