/*
 * Checks that chart drawings survive encoding to bytes and storage in the stock database, and that
 * taking the ex-rights adjustment off a price gives back the raw price. One sample, holding a
 * drawing of each kind, feeds both the blob test and the store test, which compare what comes back
 * with what went in. The adjustment test stands apart and inverts store::AdjustPrice for each
 * command.
 */
#include "workbench/Drawing.h"
#include "workbench/DrawingStore.h"

#include "database/StockDatabase.h"
#include "store/BarAssembly.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace workbench;

namespace {

std::vector<Drawing> Sample()
{
    std::vector<Drawing> out;
    for (int k = 1; k <= kDrawingKindCount; ++k) {
        Drawing d;
        d.kind = DrawingKind(k);
        // Only kind 2 gets non-zero times, so both forms are encoded: its anchors are (20240102,
        // 930, 10.25), (20240103, 931, 11.25) and (20240104, 932, 12.25).
        for (int a = 0; a < 3; ++a)
            d.anchors[std::size_t(a)] = {20240100 + k + a, std::int16_t(k == 2 ? 930 + a : 0),
                                         10.25f + float(a)};
        if (d.kind == DrawingKind::TextNote)
            d.text = QStringLiteral("突破 note");
        out.push_back(d);
    }
    return out;
}

TEST(Drawing, BlobRoundTripsAndRefusesEveryDamagedForm)
{
    const std::vector<Drawing> drawings = Sample();
    const QByteArray blob = EncodeDrawings(drawings);
    const auto back = DecodeDrawings(blob);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, drawings);
    // An empty list must decode to an empty list, which callers can tell from a refused blob.
    EXPECT_TRUE(DecodeDrawings(EncodeDrawings({})).has_value());

    // Starts at 0, so an empty array is refused too, and stops one byte short of the full blob,
    // which is valid.
    for (qsizetype n = 0; n < blob.size(); ++n)
        EXPECT_FALSE(DecodeDrawings(blob.left(n))) << "truncated to " << n;
    QByteArray longer = blob;
    longer.append('\0');
    EXPECT_FALSE(DecodeDrawings(longer)); // trailing bytes
    QByteArray badKind = blob;
    badKind[5] = char(9); // the first drawing's kind
    EXPECT_FALSE(DecodeDrawings(badKind));
    QByteArray badVersion = blob;
    badVersion[0] = char(2);
    EXPECT_FALSE(DecodeDrawings(badVersion));
    QByteArray hugeCount = blob;
    // Raises the count without adding data, so it promises more drawings than the remaining bytes
    // can hold.
    hugeCount[1] = char(0x7f);
    EXPECT_FALSE(DecodeDrawings(hugeCount));
}

TEST(Drawing, UnadjustUndoesTheBarAdjustment)
{
    std::vector<protocol::ExRightsRecord> events(3);
    const struct
    {
        std::int32_t date;
        char kind;
        float bonus, dividend, rights, rightsPrice;
    } rows[] = {
        {20230601, 'A', 3, 2.0f, 0, 0}, {20231115, 'I', 10, 5, 0, 0}, {20240301, 'A', 0, 1.5f, 2, 6.0f}};
    for (std::size_t i = 0; i < 3; ++i) {
        events[i] = {};
        events[i].date = rows[i].date;
        events[i].kind = rows[i].kind;
        events[i].bonusShares = rows[i].bonus;
        events[i].dividend = rows[i].dividend;
        events[i].rightsShares = rows[i].rights;
        events[i].rightsPrice = rows[i].rightsPrice;
    }
    for (int command : {store::kAdjustForward, store::kAdjustBackward, store::kAdjustNone}) {
        // One date before all three events, two on an event's own date, one between events and one
        // after the last, so the inverse must agree with AdjustPrice on which events apply.
        for (std::int32_t date : {20220101, 20230601, 20230901, 20240301, 20250101}) {
            const float price = 12.34f;
            const float adjusted = store::AdjustPrice(price, date, events, command);
            EXPECT_NEAR(UnadjustPrice(adjusted, date, events, command), price, 1e-4f)
                << command << " " << date;
        }
    }
    // It is not the identity where an event applies.
    EXPECT_NE(store::AdjustPrice(12.34f, 20220101, events, store::kAdjustForward), 12.34f);
}

TEST(DrawingStore, KeepsEachChartsDrawingsAcrossReopeningBesideTheOtherTables)
{
    QTemporaryDir app;
    ASSERT_TRUE(app.isValid());
    const QString key = app.filePath(QStringLiteral("key"));
    const ChartKey day{0, 600000, store::kPeriodDay};
    // Differs from the daily key in the period alone, so the two must not share a row.
    const ChartKey week{0, 600000, store::kPeriodWeek};
    const ChartKey other{1, 1, store::kPeriodDay};
    const std::vector<Drawing> drawings = Sample();
    {
        // The inner scope closes this database before the second one opens on the same directory
        // and key path, so the later loads can't be served from this object's memory.
        database::StockDatabase db(app.path(), platform::systemClock(), key);
        ASSERT_TRUE(db.isOpen());
        EXPECT_TRUE(LoadDrawings(db, day).empty());
        EXPECT_TRUE(SaveDrawings(db, day, drawings));
        EXPECT_TRUE(SaveDrawings(db, week, std::span(drawings).first(2)));
        EXPECT_TRUE(SaveDrawings(db, other, std::span(drawings).first(1)));
        EXPECT_TRUE(SaveDrawings(db, other, {})); // the last drawing deleted
        EXPECT_TRUE(db.TableExists(QStringLiteral("KLINE_SH")));
    }
    database::StockDatabase db(app.path(), platform::systemClock(), key);
    EXPECT_EQ(LoadDrawings(db, day), drawings);
    EXPECT_EQ(LoadDrawings(db, week), std::vector<Drawing>(drawings.begin(), drawings.begin() + 2));
    EXPECT_TRUE(LoadDrawings(db, other).empty());
    // A second save replaces the row rather than adding one.
    EXPECT_TRUE(SaveDrawings(db, day, std::span(drawings).first(3)));
    EXPECT_EQ(LoadDrawings(db, day).size(), 3u);
}

} // namespace
