/*
 * Stores pushed messages in the PopMsg table, expires them and reads them back for the message
 * centre and the native message window. The stamp written at insertion is text in kStampFormat,
 * whose fixed-width, year-first form makes text comparison follow time; purging, date ranges and
 * newest-first sorting all depend on that. Statements that fail to prepare or bind are skipped
 * without a report, so callers just get fewer rows.
 */
#include "database/StockDatabase.h"

#include <QDateTime>

#include <sqlite3.h>

namespace database {

namespace {

constexpr std::int64_t kKeepSeconds = 7776000; // 90 days
const QString kStampFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The length is in bytes, two per UTF-16 unit. SQLITE_TRANSIENT makes SQLite take its own copy,
// which callers need because some pass temporaries that are gone before the step.
bool bindText(sqlite3_stmt* statement, int index, const QString& text)
{
    return sqlite3_bind_text16(statement, index, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT) ==
           SQLITE_OK;
}

QString columnText(sqlite3_stmt* statement, int column)
{
    // The text is fetched before its byte count, since the first call may convert the value to
    // UTF-16. A NULL column gives a null QString.
    const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(statement, column));
    return text ? QString::fromUtf16(text, sqlite3_column_bytes16(statement, column) / 2) : QString();
}

} // namespace

void StockDatabase::InsertPopMessages(std::span<const ST_PopMsg_Cache> entries)
{
    if (entries.empty())
        return;
    // Every value is bound: no character of a message can change the statement.
    Statement insert = Prepare(QStringLiteral("INSERT INTO PopMsg VALUES(NULL,?,?,?,?,?,?);"));
    if (!insert)
        return;
    sqlite3_stmt* s = insert.get();
    for (const ST_PopMsg_Cache& entry : entries) {
        const QString stamp = QDateTime::fromMSecsSinceEpoch(m_clock.nowMs()).toString(kStampFormat);
        // A statement that has been stepped must be reset before it accepts new bindings; on the
        // first pass this changes nothing.
        sqlite3_reset(s);
        const bool bound = bindText(s, 1, QString(QLatin1Char(entry.kind()))) &&
                           sqlite3_bind_int(s, 2, entry.secCode()) == SQLITE_OK && bindText(s, 3, stamp) &&
                           bindText(s, 4, entry.title) && bindText(s, 5, entry.abstract) &&
                           bindText(s, 6, entry.link);
        if (bound)
            sqlite3_step(s);
    }
}

void StockDatabase::PurgeOldPopMessages()
{
    // The whole cutoff day is kept: the comparison is with the day's date alone.
    const QString cutoff = QDateTime::fromMSecsSinceEpoch(m_clock.nowMs() - kKeepSeconds * 1000)
                               .toString(QStringLiteral("yyyy-MM-dd"));
    // A stamp on the cutoff day is longer than the bare date and so sorts after it: with cutoff
    // 2024-03-01, "2024-03-01 00:00:00" stays and "2024-02-29 23:59:59" goes.
    Execute(QStringLiteral("DELETE FROM PopMsg WHERE PublishDate<'%1'").arg(cutoff));
}

// Columns are read by position, so the SELECT must list Seq, PublishDate, Title, Abstract, Link in
// that order. A stamp that does not parse leaves both date fields empty, but the row is still
// listed.
void StockDatabase::readRows(sqlite3_stmt* statement, PopMsgPage& page)
{
    while (sqlite3_step(statement) == SQLITE_ROW) {
        PopMsgRow row;
        row.seq = sqlite3_column_int(statement, 0);
        const QDateTime published = QDateTime::fromString(columnText(statement, 1), kStampFormat);
        if (published.isValid()) {
            row.publishDate = published.toString(QStringLiteral("yyyy-MM-dd"));
            row.publishTime = published.toString(QStringLiteral("HH:mm"));
        }
        row.title = columnText(statement, 2);
        row.abstract = columnText(statement, 3);
        row.link = columnText(statement, 4);
        page.rows.push_back(std::move(row));
    }
}

PopMsgPage StockDatabase::QueryPopMessages(const PopMsgQuery& query)
{
    PopMsgPage page;
    page.totalCount = int(queryInt(QStringLiteral("SELECT COUNT(1) FROM PopMsg")).value_or(0));

    // Page 3 with 20 rows a page skips (3 - 1) * 20 = 40 rows. The cast keeps the product in 64
    // bits.
    const long long offset = (static_cast<long long>(query.page) - 1) * query.count;
    const QString order =
        QString::asprintf(" ORDER BY PublishDate DESC,Seq DESC LIMIT %d OFFSET %lld", query.count, offset);
    const QString columns = QStringLiteral("SELECT Seq,PublishDate,Title,Abstract,Link FROM PopMsg");

    if (!query.options) {
        Statement select = Prepare(columns + QStringLiteral(" WHERE MsgType=?") + order);
        if (select && bindText(select.get(), 1, query.type))
            readRows(select.get(), page);
        return page;
    }

    const PopMsgOptions& options = *query.options;
    const QString d1 = options.d1.value_or(QString());
    const QString d2 = options.d2.value_or(QString());
    const QString search = options.search.value_or(QString());
    const bool dateRange = !d1.isEmpty() && !d2.isEmpty();
    // The upper bound is the bare date after d2, which takes in all of d2: for 2024-05-03,
    // "2024-05-03 23:59:59" sorts before "2024-05-04", while "2024-05-04 00:00:00" sorts after it.
    const QString rangeClause =
        QStringLiteral(" WHERE PublishDate>=date(?) AND PublishDate<=date(?,'+1 day')");

    // The range delete takes precedence, and deleteId is looked at only when the flag or one of
    // the dates is missing. Either runs before the SELECT, so the page no longer shows the deleted
    // rows.
    if (options.deleteFlag && dateRange) {
        Statement remove = Prepare(QStringLiteral("DELETE FROM PopMsg") + rangeClause);
        if (remove && bindText(remove.get(), 1, d1) && bindText(remove.get(), 2, d2))
            sqlite3_step(remove.get());
    } else if (options.deleteId) {
        // Only a whole number names a row; anything else deletes nothing.
        bool isNumber = false;
        const qlonglong seq = options.deleteId->trimmed().toLongLong(&isNumber);
        Statement remove = Prepare(QStringLiteral("DELETE FROM PopMsg WHERE Seq=?"));
        if (isNumber && remove && sqlite3_bind_int64(remove.get(), 1, seq) == SQLITE_OK)
            sqlite3_step(remove.get());
    }

    const QString pattern = u'%' + search + u'%';
    Statement select;
    int next = 1;
    if (dateRange) {
        select =
            Prepare(columns + rangeClause + QStringLiteral(" AND (Title like ? OR Abstract like ?)") + order);
        if (select && !(bindText(select.get(), 1, d1) && bindText(select.get(), 2, d2)))
            select.reset();
        // The dates occupy parameters 1 and 2, so the two search patterns go to 3 and 4; without a
        // range they are 1 and 2.
        next = 3;
    } else {
        select = Prepare(columns + QStringLiteral(" WHERE (Title like ? OR Abstract like ?)") + order);
    }
    if (select && bindText(select.get(), next, pattern) && bindText(select.get(), next + 1, pattern))
        readRows(select.get(), page);
    return page;
}

std::vector<PopMsgEntry> StockDatabase::RecentPopMessages(PopMsgKind kind, int count)
{
    std::vector<PopMsgEntry> entries;
    // SQLite reads a negative LIMIT as no limit, which would return the whole table.
    if (count <= 0)
        return entries;
    QString where;
    // IS NOT also holds for a NULL MsgType, where <> would not, so such rows still fall under
    // Stock or Other. A NULL SecCode fails SecCode<>0 and is therefore named explicitly under
    // Other.
    switch (kind) {
    case PopMsgKind::Public:
        where = QStringLiteral("MsgType='A'");
        break;
    case PopMsgKind::Stock:
        where = QStringLiteral("MsgType IS NOT 'A' AND SecCode<>0");
        break;
    case PopMsgKind::Other:
        where = QStringLiteral("MsgType IS NOT 'A' AND (SecCode=0 OR SecCode IS NULL)");
        break;
    }
    Statement select =
        Prepare(QStringLiteral("SELECT Seq,MsgType,SecCode,PublishDate,Title,Abstract,Link FROM PopMsg "
                               "WHERE %1 ORDER BY PublishDate DESC,Seq DESC LIMIT %2")
                    .arg(where)
                    .arg(count));
    if (!select)
        return entries;
    sqlite3_stmt* s = select.get();
    while (sqlite3_step(s) == SQLITE_ROW) {
        PopMsgEntry entry;
        entry.seq = sqlite3_column_int(s, 0);
        const QString type = columnText(s, 1);
        entry.kind = type.isEmpty() ? char(0) : char(type.at(0).toLatin1());
        entry.secCode = sqlite3_column_int(s, 2);
        entry.published = columnText(s, 3);
        entry.title = columnText(s, 4);
        entry.abstract = columnText(s, 5);
        entry.link = columnText(s, 6);
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace database
