/*
 * Checks the text rows that KLineCsvRows makes of chart bars, and the file that WriteCsvFile makes
 * of such rows. The file test reads the bytes back with a small parser of its own, so the quoting
 * is tested by a round trip and not against the writer's own code.
 */
#include "store/ChartCsv.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using store::CsvColumn;

namespace {

protocol::ChartBar bar(std::int32_t date, std::int32_t time, float close)
{
    // Prices hang on close by different offsets, so a swapped column shows: close 10.25 gives open
    // 10.15, high 10.45 and low 9.95.
    protocol::ChartBar b{};
    b.kline.date = date;
    b.time = time;
    b.kline.open = close - 0.1f;
    b.kline.high = close + 0.2f;
    b.kline.low = close - 0.3f;
    b.kline.close = close;
    b.kline.volume = 1200;
    b.kline.amount = 745000.5f;
    return b;
}

QStringList L(std::initializer_list<const char*> fields)
{
    QStringList out;
    for (const char* f : fields)
        out << QString::fromUtf8(f);
    return out;
}

// A CSV text parsed back into rows (quoted fields with doubled quotes and line ends inside).
std::vector<QStringList> parse(const QString& text)
{
    // A row is stored only at a line feed outside quotes, so text after the last one is lost, and
    // a carriage return would stay in its field. Equality with the source rows therefore pins the
    // line ends too.
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // The pair has to be tested before the single quote: in "say ""hi""" each pair yields
            // one quote and the field stays open.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"')
                field += u'"', ++i;
            else if (c == u'"')
                quoted = false;
            else
                field += c;
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << field;
            field.clear();
        } else if (c == u'\n') {
            row << field;
            field.clear();
            rows.push_back(row);
            row.clear();
        } else {
            field += c;
        }
    }
    return rows;
}

TEST(ChartCsv, BarsOldestFirstWithTheirColumns)
{
    const protocol::ChartBar bars[] = {bar(20261216, 1030, 10.25f),
                                       bar(20261216, 1025, 10.1f)}; // newest first
    // Values follow the order of the bars, newest first: 10.175 belongs to 10:30, while the NAN
    // and the missing second value of X both leave 10:25 empty.
    const CsvColumn columns[] = {{QStringLiteral("MA.MA1"), {10.175f, NAN}},
                                 {QStringLiteral("X"), {1.5f}}}; // shorter than the bars
    EXPECT_EQ(store::KLineCsvRows(bars, true, columns),
              (std::vector<QStringList>{
                  L({"date", "time", "open", "high", "low", "close", "volume", "amount", "MA.MA1", "X"}),
                  L({"20261216", "10:25", "10.00", "10.30", "9.80", "10.10", "1200", "745000.50", "", ""}),
                  L({"20261216", "10:30", "10.15", "10.45", "9.95", "10.25", "1200", "745000.50", "10.1750",
                     "1.5000"}),
              }));
    EXPECT_EQ(store::KLineCsvRows(std::span(bars, 1), false, {}, store::BarFields::CloseOnly),
              (std::vector<QStringList>{L({"date", "close"}), L({"20261216", "10.25"})}));
    EXPECT_EQ(store::KLineCsvRows({}, false, {}).size(), 1u) << "the header alone";
}

TEST(ChartCsv, FileIsUtf8WithAMarkAndReadsBackWhole)
{
    testsupport::TempDir dir;
    const std::vector<QStringList> rows{
        {QStringLiteral("代码"), QStringLiteral("名称"), QStringLiteral("备注")},
        {QStringLiteral("600000"), QStringLiteral("浦发银行"), QStringLiteral("a,b")},
        {QStringLiteral("000002"), QStringLiteral("万科A"), QStringLiteral("say \"hi\"\nnext line")},
    };
    const QString path = dir.file(QStringLiteral("list.csv"));
    ASSERT_TRUE(store::WriteCsvFile(path, rows));
    const QByteArray bytes = testsupport::readAll(path);
    // The mark is checked on the raw bytes and its three bytes are cut off before decoding, so
    // parse sees the rows alone.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(parse(QString::fromUtf8(bytes.mid(3))), rows);

    // The folder does not exist, and the writer must report that instead of creating it.
    EXPECT_FALSE(store::WriteCsvFile(dir.file(QStringLiteral("missing/list.csv")), rows));
}

} // namespace
