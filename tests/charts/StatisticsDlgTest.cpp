// The interval statistics: the figures of a range of chart bars, their texts, and the dialog's
// fields filled on show.

#include "KLineTestSupport.h"

#include "ui/charts/ChartIds.h"
#include "ui/charts/StatisticsDlg.h"

#include <QLineEdit>

#include <gtest/gtest.h>

using namespace klinetest;

namespace {

// Keeps the order of the days. The tests list them newest first, so a higher index is an older
// bar.
std::vector<protocol::ChartBar> chartBars(const std::vector<protocol::DailyKLine>& days)
{
    std::vector<protocol::ChartBar> out;
    for (const protocol::DailyKLine& d : days)
        out.push_back(protocol::ChartBarFromDaily(d));
    return out;
}

TEST(IntervalFigures, TwoBarsTakeOpenOfTheOlderCloseOfTheNewerAndBothExtremes)
{
    // The bars just outside the interval carry values that would show if a bound slipped by one:
    // the oldest has the highest high, the lowest low and a turnover of 9.
    const auto bars = chartBars({
        bar(20261216, 9.00f, 9.50f, 8.80f, 9.40f, 100, 1.0e6f, 1.0f), // newest, outside
        bar(20261215, 10.20f, 10.80f, 9.90f, 10.50f, 300, 100000000.0f, 2.5f),
        bar(20261214, 10.00f, 10.30f, 9.70f, 10.10f, 200, 23456789.0f, 1.5f),
        bar(20261211, 8.00f, 12.00f, 7.00f, 8.00f, 999, 1.0e6f, 9.0f), // oldest, outside
    });
    ui::IntervalFigures f;
    // Both indexes are inclusive, the newer bar first: 1 is 15 December and 2 is 14 December.
    ASSERT_TRUE(ui::ComputeIntervalFigures(bars, 1, 2, f));
    EXPECT_EQ(f.startDate, 20261214);
    EXPECT_EQ(f.endDate, 20261215);
    EXPECT_FLOAT_EQ(f.open, 10.00f);
    EXPECT_FLOAT_EQ(f.close, 10.50f);
    EXPECT_FLOAT_EQ(f.high, 10.80f);
    EXPECT_FLOAT_EQ(f.low, 9.70f);
    EXPECT_EQ(f.volume, 500);
    EXPECT_EQ(f.bars, 2);
    // The change runs from the open of the older bar to the close of the newer one, 10.50 - 10.00,
    // and the percentage is taken on that open: 0.50 / 10.00 = 5%.
    EXPECT_NEAR(f.change, 0.50f, 1e-5f);
    EXPECT_NEAR(f.changePercent, 5.0f, 1e-4f);
    EXPECT_FLOAT_EQ(f.turnover, 2.0f); // the mean of 2.5 and 1.5

    const ui::IntervalTexts t = ui::FormatIntervalFigures(f);
    EXPECT_EQ(t.startDate, QStringLiteral("2026/12/14"));
    EXPECT_EQ(t.endDate, QStringLiteral("2026/12/15"));
    EXPECT_EQ(t.open, QStringLiteral("10.00"));
    EXPECT_EQ(t.high, QStringLiteral("10.80"));
    EXPECT_EQ(t.low, QStringLiteral("9.70"));
    EXPECT_EQ(t.close, QStringLiteral("10.50"));
    EXPECT_EQ(t.volume, QStringLiteral("500"));
    // The two amounts are summed, 100000000 + 23456789, and shown in units of 100 million with two
    // decimals.
    EXPECT_EQ(t.amount, QStringLiteral("1.23亿")); // 123456789 yuan
    EXPECT_EQ(t.change, QStringLiteral("0.50"));
    EXPECT_EQ(t.changePercent, QStringLiteral("5.00%"));
    EXPECT_EQ(t.turnover, QStringLiteral("2.00%"));
}

TEST(IntervalFigures, FallingIntervalAndBadInput)
{
    const auto bars = chartBars({
        bar(20261215, 9.0f, 9.2f, 8.0f, 8.0f),
        bar(20261214, 10.0f, 10.0f, 9.0f, 9.0f),
        bar(0, 0.0f, 0.0f, 0.0f, 0.0f),
    });
    ui::IntervalFigures f;
    // The close of bar 0 less the open of bar 1 is 8 - 10 = -2, which is -20% of 10.
    ASSERT_TRUE(ui::ComputeIntervalFigures(bars, 0, 1, f));
    EXPECT_EQ(ui::FormatIntervalFigures(f).change, QStringLiteral("-2.00"));
    EXPECT_EQ(ui::FormatIntervalFigures(f).changePercent, QStringLiteral("-20.00%"));

    // An open of 0 gives no percentage rather than a division by zero; a date of 0 no date.
    ASSERT_TRUE(ui::ComputeIntervalFigures(bars, 1, 2, f));
    EXPECT_EQ(ui::FormatIntervalFigures(f).changePercent, QStringLiteral("0.00%"));
    EXPECT_EQ(ui::FormatIntervalFigures(f).startDate, QString());

    // A range needs 0 <= from < to < 3 here. The pairs break this in turn: a single bar, reversed
    // bounds, a negative start and an end past the last bar.
    for (auto [from, to] : {std::pair{1, 1}, {2, 1}, {-1, 1}, {0, 3}})
        EXPECT_FALSE(ui::ComputeIntervalFigures(bars, from, to, f)) << from << " " << to;
    // 30 February is no calendar day. 31 December 1899 is one, but is still refused as too early.
    EXPECT_EQ(ui::FormatStatDate(20260230), QString());
    EXPECT_EQ(ui::FormatStatDate(18991231), QString());
}

TEST(StatisticsDialog, FillsItsElevenFieldsOnShow)
{
    ui::CStatisticsDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("统计"));
    EXPECT_EQ(dialog.property("dialogId").toInt(), ui::IDD_STATISTICS);
    // The loop relies on the control ids being consecutive from the start date to the turnover.
    for (int id = ui::IDC_STAT_START_DATE; id <= ui::IDC_STAT_TURNOVER; ++id) {
        ASSERT_NE(dialog.Field(id), nullptr) << id;
        EXPECT_EQ(dialog.Field(id)->property("controlId").toInt(), id);
        EXPECT_TRUE(dialog.Field(id)->isReadOnly());
    }
    EXPECT_EQ(dialog.Field(999), nullptr);
    const auto bars = chartBars({
        bar(20261215, 10.2f, 10.8f, 9.9f, 10.5f, 300, 1.0e8f, 2.5f),
        bar(20261214, 10.0f, 10.3f, 9.7f, 10.1f, 200, 23456789.0f, 1.5f),
    });
    // The interval must be set before show(), because showing is what fills the fields.
    dialog.SetInterval(bars, 0, 1);
    dialog.show();
    EXPECT_EQ(dialog.Field(ui::IDC_STAT_AMOUNT)->text(), QStringLiteral("1.23亿"));
    EXPECT_EQ(dialog.Field(ui::IDC_STAT_END_DATE)->text(), QStringLiteral("2026/12/15"));
    EXPECT_EQ(dialog.Field(ui::IDC_STAT_TURNOVER)->text(), QStringLiteral("2.00%"));
    // Hiding comes first because show() on a visible dialog raises no new show event.
    dialog.hide();
    // Shown again for another interval, it fills afresh.
    dialog.SetInterval(bars, 0, 0);
    dialog.show();
    EXPECT_EQ(dialog.Field(ui::IDC_STAT_AMOUNT)->text(), QString());
}

} // namespace
