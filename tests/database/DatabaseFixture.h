#pragma once
// Shared by the database tests: a fresh app folder and key file per test, and reading rows back
// through a connection's own statement layer. Test thread only.

#include "database/StockDatabase.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QVariant>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <vector>

namespace databasetest {

using Row = std::vector<QVariant>;

// Every row of a query; integers as qint64, text as QString, blobs as QByteArray, NULL as an
// invalid QVariant.
inline std::vector<Row> rows(database::StockDatabase& db, const QString& sql)
{
    std::vector<Row> out;
    database::Statement statement = db.Prepare(sql);
    EXPECT_TRUE(statement) << sql.toStdString();
    while (statement && sqlite3_step(statement.get()) == SQLITE_ROW) {
        Row row;
        for (int c = 0; c < sqlite3_column_count(statement.get()); ++c) {
            switch (sqlite3_column_type(statement.get(), c)) {
            case SQLITE_INTEGER:
                row.emplace_back(qint64(sqlite3_column_int64(statement.get(), c)));
                break;
            case SQLITE_TEXT:
                row.emplace_back(QString::fromUtf16(
                    static_cast<const char16_t*>(sqlite3_column_text16(statement.get(), c)),
                    sqlite3_column_bytes16(statement.get(), c) / 2));
                break;
            case SQLITE_BLOB:
                row.emplace_back(QByteArray(static_cast<const char*>(sqlite3_column_blob(statement.get(), c)),
                                            sqlite3_column_bytes(statement.get(), c)));
                break;
            default:
                row.emplace_back();
            }
        }
        out.push_back(std::move(row));
    }
    return out;
}

inline qint64 scalar(database::StockDatabase& db, const QString& sql)
{
    const auto r = rows(db, sql);
    return r.empty() || r[0].empty() ? -1 : r[0][0].toLongLong();
}

class DatabaseTest : public ::testing::Test
{
protected:
    QString keyFile() const { return m_dir.file(QStringLiteral("config/TULVE/key")); }
    QString appDir() const { return m_dir.path(); }
    std::unique_ptr<database::StockDatabase> open(const platform::Clock& clock = platform::systemClock())
    {
        return std::make_unique<database::StockDatabase>(appDir(), clock, keyFile());
    }

    testsupport::TempDir m_dir;
};

} // namespace databasetest
