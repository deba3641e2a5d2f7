// What -show accepts: a view name, or a six-digit code with an optional market prefix and an
// optional period (for the deal detail, after "detail:" and without a period).

#include "store/BarAssembly.h"
#include "ui/shell/ScreenshotRun.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs a table of argument texts through shell::ParseShowRequest and compares what comes back with
// each row's market, code, period and view. A row that is not valid must give an empty optional,
// and its remaining columns are then not looked at.
TEST(ShowRequest, CodesMarketsAndPeriods)
{
    struct Case
    {
        const char* text;
        bool valid;
        int market; // -1: not given
        std::int32_t code;
        // 0 when the text names no period, as in "600000".
        int period;
        // Rows that leave this out expect the quotation view, which a bare code gives.
        shell::ShowView view = shell::ShowView::Quotation;
    };
    using V = shell::ShowView;
    const std::vector<Case> cases{
        {"600000", true, -1, 600000, 0},
        {"000001", true, -1, 1, 0},
        {"sh000001", true, 0, 1, 0},
        {"SZ000002:day", true, 1, 2, store::kPeriodDay},
        {"600000:1", true, -1, 600000, store::kPeriod1Min},
        {"600000:5", true, -1, 600000, store::kPeriod5Min},
        {"600000:15", true, -1, 600000, store::kPeriod15Min},
        {"600000:30", true, -1, 600000, store::kPeriod30Min},
        {"600000:60", true, -1, 600000, store::kPeriod60Min},
        {"600000:Week", true, -1, 600000, store::kPeriodWeek},
        {"600000:month", true, -1, 600000, store::kPeriodMonth},
        {"", false, 0, 0, 0},
        {"60000", false, 0, 0, 0},
        {"6000000", false, 0, 0, 0},
        {"60000a", false, 0, 0, 0},
        {"-00001", false, 0, 0, 0},
        {"HK600000", false, 0, 0, 0},
        {"600000:", false, 0, 0, 0},
        {"600000:2", false, 0, 0, 0},
        {"600000:day:week", false, 0, 0, 0},
        {"list", true, -1, 0, 0, V::StockList},
        {"Rankings", true, -1, 0, 0, V::Rankings},
        {"multi", true, -1, 0, 0, V::MultiStock},
        {"detail:600000", true, -1, 600000, 0, V::DealDetail},
        {"detail:sz000002", true, 1, 2, 0, V::DealDetail},
        {"detail:600000:day", false, 0, 0, 0},
        {"detail:", false, 0, 0, 0},
        {"detail:list", false, 0, 0, 0},
        {"lists", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto request = shell::ParseShowRequest(QString::fromLatin1(c.text));
        // Stops the whole test on a mismatch, since the lines below read through the optional and
        // must not do so when it is empty.
        ASSERT_EQ(request.has_value(), c.valid);
        if (!c.valid)
            continue;
        // The market is itself optional. -1 stands for its absence, so "000001" (-1) is told from
        // "sh000001" (0), though both give code 1.
        EXPECT_EQ(request->market ? int(*request->market) : -1, c.market);
        EXPECT_EQ(request->code, c.code);
        EXPECT_EQ(request->periodCommand, c.period);
        EXPECT_EQ(request->view, c.view);
    }
}

} // namespace
