/*
 * Opens the SQLite file, creates the tables it lacks and supplies the layer that compiles and runs
 * statements. Prepare, Execute and TableExists all go through the private prepare, and the query
 * helpers build on Prepare. A Batch holds the lock and a transaction for its whole lifetime, while
 * a single statement takes no lock of this class. If opening fails, the handle stays null and
 * prepare reports failure from then on, so callers need no check of their own.
 */
#include "database/StockDatabase.h"

#include "foundation/RuntimeLog.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <string_view>

namespace database {

void StatementFinalizer::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

QString DefaultKeyFile()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG rules say that a relative path is to be ignored; it would make the key's place
    // depend on the working directory.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/TULVE/key");
}

StockDatabase::StockDatabase(const QString& appDir, const platform::Clock& clock, QString keyFile,
                             int busyTimeoutMs)
    : m_path(appDir + QStringLiteral("/Stock.DB")), m_clock(clock), m_keyFile(std::move(keyFile))
{
    const QByteArray utf8 = m_path.toUtf8();
    if (sqlite3_open_v2(utf8.constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it must still be closed.
        // Clearing m_db is what makes isOpen false and later statements fail cleanly.
        sqlite3_close(m_db);
        m_db = nullptr;
        foundation::Log(foundation::LogLevel::Warning, QStringLiteral("Cannot open %1").arg(m_path));
        return;
    }
    // Other connections (the download tasks', another client's) write the same file; without a
    // wait a statement meeting their transaction would be skipped and its data lost.
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
    EnsureSchema();
}

StockDatabase::~StockDatabase()
{
    // close_v2 tolerates statements not yet finalized: the connection is then released with the
    // last of them.
    sqlite3_close_v2(m_db);
}

Statement StockDatabase::prepare(const QString& sql, int* error, BlobList blobs, bool quiet)
{
    sqlite3_stmt* raw = nullptr;
    int rc = m_db ? sqlite3_prepare16_v2(m_db, sql.utf16(), -1, &raw, nullptr) : SQLITE_MISUSE;
    // The statement is owned before the blobs are bound, so a failed bind finalizes it on the way
    // out.
    Statement statement(raw);
    // Empty text or a lone comment compiles without error but yields no statement; it is turned
    // into an error so that callers never see success with null.
    if (rc == SQLITE_OK && !statement)
        rc = SQLITE_MISUSE; // nothing to run
    // SQLite numbers parameters from 1, so blobs[0] goes to the first one. The loop stops at the
    // first failure, for example a blob with no parameter left, and the whole prepare then fails.
    for (std::size_t i = 0; rc == SQLITE_OK && i < blobs.size(); ++i)
        rc = sqlite3_bind_blob(raw, int(i) + 1, blobs[i].data, blobs[i].size, SQLITE_STATIC);
    if (error)
        *error = rc;
    if (rc != SQLITE_OK) {
        if (!quiet && m_db)
            foundation::Log(foundation::LogLevel::Debug,
                            QStringLiteral("Stock.DB: cannot prepare (%1 %2): %3")
                                .arg(rc)
                                .arg(QString::fromUtf8(sqlite3_errmsg(m_db)), sql));
        return nullptr;
    }
    return statement;
}

Statement StockDatabase::Prepare(const QString& sql, int* error, BlobList blobs)
{
    return prepare(sql, error, blobs, false);
}

bool StockDatabase::Execute(const QString& sql, BlobList blobs)
{
    Statement statement = prepare(sql, nullptr, blobs, false);
    // A statement that returns a row stops at SQLITE_ROW and so counts as failed; queries that
    // yield rows belong with Prepare.
    return statement && sqlite3_step(statement.get()) == SQLITE_DONE;
}

bool StockDatabase::TableExists(const QString& name)
{
    // A missing table makes the compile fail; that is the answer, not an error worth a line.
    Statement statement = prepare(QStringLiteral("SELECT * FROM %1 WHERE 0=1;").arg(name), nullptr, {}, true);
    return statement && sqlite3_step(statement.get()) == SQLITE_DONE;
}

void StockDatabase::EnsureSchema()
{
    struct TableDef
    {
        const char* name;
        const char* create;
        const char* index;
    };
    // Columns without a type, such as KLineData, make SQLite keep a value as it was bound, without
    // conversion.
    static constexpr TableDef kTables[] = {
        {"LASTUPDATE", "CREATE TABLE LASTUPDATE(TableName TEXT,Date INTEGER,Time INTEGER);", nullptr},
        {"KLINE_SH", "CREATE TABLE KLINE_SH(SecCode INTEGER,TradeDate INTEGER,KLineData);",
         "CREATE INDEX KLINE_SH_SecCode_INDEX ON KLINE_SH(SecCode,TradeDate);"},
        {"KLINE_SZ", "CREATE TABLE KLINE_SZ(SecCode INTEGER,TradeDate INTEGER,KLineData);",
         "CREATE INDEX KLINE_SZ_SecCode_INDEX ON KLINE_SZ(SecCode,TradeDate);"},
        {"CUSTOMSTOCK", "CREATE TABLE CUSTOMSTOCK(MarketCode INTEGER,SecCode INTEGER);", nullptr},
        {"SETTINGS", "CREATE TABLE SETTINGS(OptName TEXT PRIMARY KEY,OptValue);", nullptr},
        {"ABNORMAL_SH", "CREATE TABLE ABNORMAL_SH(SecCode INTEGER,TradeDate INTEGER,AbnormalData);",
         "CREATE INDEX ABNORMAL_SH_SecCode_INDEX ON ABNORMAL_SH(SecCode,TradeDate);"},
        {"ABNORMAL_SZ", "CREATE TABLE ABNORMAL_SZ(SecCode INTEGER,TradeDate INTEGER,AbnormalData);",
         "CREATE INDEX ABNORMAL_SZ_SecCode_INDEX ON ABNORMAL_SZ(SecCode,TradeDate);"},
        {"PopMsg",
         "CREATE TABLE PopMsg(Seq INTEGER PRIMARY KEY AUTOINCREMENT,MsgType TEXT,SecCode INTEGER,PublishDate "
         "TEXT,Title TEXT,Abstract TEXT,Link Text);",
         "CREATE INDEX IX_PopMsg_PublishDate ON PopMsg(PublishDate);"},
    };

    // The write transaction covers both the checks and the creation, so a second client starting
    // at the same moment waits and then finds the tables in place.
    Batch batch(*this);
    for (const TableDef& table : kTables) {
        if (TableExists(QLatin1String(table.name)))
            continue;
        const bool created = Execute(QLatin1String(table.create));
        // Only PopMsg's index depends on its table statement having finished.
        const bool popMsg = std::string_view(table.name) == "PopMsg";
        // This is reached only for a table that was missing; an existing table is not given an
        // index later.
        if (table.index && (created || !popMsg))
            Execute(QLatin1String(table.index));
    }
}

// BEGIN IMMEDIATE rather than a deferred BEGIN: a batch that reads before it writes (the K-line
// merge, the schema check) would otherwise hold a read lock while another connection holds the
// write lock, and SQLite fails that upgrade at once instead of waiting, losing the batch.
StockDatabase::Batch::Batch(StockDatabase& db) : m_db(db), m_guard(db.m_lock)
{
    // The lock is already held here. SQLite does not nest BEGIN, so two threads batching on this
    // connection would otherwise share one transaction.
    m_db.Execute(QStringLiteral("BEGIN IMMEDIATE;"));
}

StockDatabase::Batch::~Batch()
{
    // The commit runs before m_guard is destroyed, so the transaction is over when the next thread
    // gets the lock.
    m_db.Execute(QStringLiteral("COMMIT;"));
}

std::optional<std::int64_t> StockDatabase::queryInt(const QString& sql)
{
    Statement statement = Prepare(sql);
    if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW)
        return std::nullopt;
    return sqlite3_column_int64(statement.get(), 0);
}

std::optional<QString> StockDatabase::queryText(const QString& sql)
{
    Statement statement = Prepare(sql);
    if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW)
        return std::nullopt;
    const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(statement.get(), 0));
    // The size is asked for after the text, when the value is already UTF-16. It counts bytes, so
    // "ab" gives 4 and is halved to 2 characters. A NULL value becomes an empty string, while
    // nullopt means no row.
    const int bytes = sqlite3_column_bytes16(statement.get(), 0);
    return text ? QString::fromUtf16(text, bytes / 2) : QString();
}

bool StockDatabase::executeBoundText(const QString& sql, const QString& text)
{
    // Binding spares the text any escaping in the SQL. The length is in bytes, two per UTF-16
    // unit, and SQLITE_TRANSIENT makes SQLite take its own copy.
    Statement statement = Prepare(sql);
    return statement &&
           sqlite3_bind_text16(statement.get(), 1, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT) ==
               SQLITE_OK &&
           sqlite3_step(statement.get()) == SQLITE_DONE;
}

std::unique_ptr<StockDatabase> OpenSharedDatabase(const QString& appDir, const platform::Clock& clock)
{
    // The caller gets an object even when the file could not be opened; isOpen tells the two cases
    // apart.
    auto db = std::make_unique<StockDatabase>(appDir, clock);
    db->PurgeOldPopMessages();
    return db;
}

} // namespace database
