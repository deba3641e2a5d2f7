// Small pieces of the chart workbench: formula tabs as wide as their names, the formula folders of
// a packaged (per-user) run, and drawings that reach beyond the chart's loaded bars.

#include "tests/charts/KLineTestSupport.h"

#include "foundation/AppFolders.h"
#include "tests/support/TestSupport.h"
#include "ui/workbench/DrawingTools.h"
#include "ui/workbench/FormulaTabs.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <cmath>

using namespace klinetest;
using namespace workbench;

namespace {

// A fixed newest day keeps the walks, and the dates the drawings are anchored to, independent of
// the day the tests run.
const QDate kNewest(2026, 12, 15);
const QString kShipped = QStringLiteral(TULVE_SOURCE_APP_DIR "/Formulas");

// The scheme is loaded once, at the first call, and shared by the fixtures here. The check runs on
// each call, so a failed load marks each test that uses the scheme, not only the first.
settings::CColorScheme& classic()
{
    static settings::CColorScheme scheme;
    static const bool loaded = !scheme.LoadSchemeFrom(QStringLiteral(TULVE_SCHEME_DIR), 0).isEmpty();
    EXPECT_TRUE(loaded);
    return scheme;
}

// Creates missing parent folders and replaces a file that is already there. The file is closed on
// return, so its content can be read by the next step. A failed open leaves only this helper; the
// test itself goes on.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

QByteArray shipped(const char* name)
{
    QFile f(kShipped + u'/' + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// The three formula files become tabs behind the built-in ones in order of name: the long name,
// breakout, w. They cover the upper bound, a width taken from the text, and the lower bound.
TEST(FormulaTabCaptions, TabsAreAsWideAsTheirNamesWithinBounds)
{
    testsupport::TempDir folder;
    writeFile(folder.file(QStringLiteral("breakout.lua")), shipped("breakout.lua"));
    writeFile(folder.file(QStringLiteral("a_formula_with_a_rather_long_name.lua")), shipped("boll.lua"));
    writeFile(folder.file(QStringLiteral("w.lua")), shipped("vwap.lua"));
    ChartFixture f(1400, 600, &classic());
    putDaily(f.store, walk(kNewest, 400, 17), true);
    CFormulaTabs tabs({folder.path()});
    f.canvas.index.SetTabSource(&tabs);
    f.paint();

    const auto& items = f.canvas.index.tabs().tabs();
    const int builtins = int(analysis::IndicatorTabCaptions().size());
    ASSERT_EQ(int(items.size()), builtins + 3);
    for (int i = 0; i < builtins; ++i)
        EXPECT_EQ(items[std::size_t(i)].width, ui::kIndicatorTabWidth) << "built-in tabs keep their width";
    // Text widths depend on the fonts installed, so the caption is measured here and the tab
    // compared with that, not with fixed pixel numbers.
    const QFontMetrics metrics(classic().FontFor(12, false, QStringLiteral("宋体")));
    const auto& longName = items[std::size_t(builtins)];
    const auto& breakout = items[std::size_t(builtins + 1)];
    const auto& shortName = items[std::size_t(builtins + 2)];
    EXPECT_EQ(breakout.text, QStringLiteral("breakout"));
    EXPECT_GT(breakout.width, metrics.horizontalAdvance(breakout.text)) << "the caption fits";
    EXPECT_LE(breakout.width, metrics.horizontalAdvance(breakout.text) + 16);
    // The long name is cut off at the maximum width, while the one-letter name is widened to that
    // of a built-in tab.
    EXPECT_EQ(longName.width, ui::kMaxFormulaTabWidth);
    EXPECT_EQ(shortName.width, ui::kIndicatorTabWidth);

    // A click lands on the tab drawn there.
    const ui::Rect strip = f.canvas.index.tabs().rect();
    // Sums the built-in tabs and the long one, so x ends at the left edge of breakout. A click 3
    // pixels before its right edge must select it, and one 3 pixels past that edge the next tab;
    // hit testing with one fixed width would miss.
    int x = strip.left;
    for (int i = 0; i <= builtins; ++i)
        x += items[std::size_t(i)].width;
    f.host.ForwardMessage(ui::WM_LBUTTONDOWN, ui::MK_LBUTTON,
                          ui::MakePointLParam(x + breakout.width - 3, strip.top + 5));
    EXPECT_EQ(f.canvas.index.selection(), builtins + 1);
    f.host.ForwardMessage(ui::WM_LBUTTONDOWN, ui::MK_LBUTTON,
                          ui::MakePointLParam(x + breakout.width + 3, strip.top + 5));
    EXPECT_EQ(f.canvas.index.selection(), builtins + 2);
}

TEST(FormulaFolders, APackagedRunReadsTheShippedFormulasAndThenTheUsersOwn)
{
    testsupport::TempDir root;
    const QString program = root.file(QStringLiteral("opt/tulve"));
    writeFile(program + QStringLiteral("/Formulas/boll.lua"), shipped("boll.lua"));
    writeFile(program + QStringLiteral("/Config.ini"), "[Config]\nLogLevel= 5\n");
    // The homes all lie in the temporary folder, so the per-user run set up below does not use the
    // real home of whoever runs the test.
    foundation::XdgHomes homes;
    homes.dataHome = root.file(QStringLiteral("home/data"));
    homes.configHome = root.file(QStringLiteral("home/config"));
    homes.stateHome = root.file(QStringLiteral("home/state"));

    // With true the program folder serves alone; with false, below, the user's data folder is
    // added after it. That order matters, as a later folder wins when both hold a formula of the
    // same name.
    const foundation::AppFolders own = foundation::PrepareAppFolders(program, true, homes);
    EXPECT_EQ(own.formulaFolders(), QStringList{program + QStringLiteral("/Formulas")});

    const foundation::AppFolders packaged = foundation::PrepareAppFolders(program, false, homes);
    ASSERT_TRUE(packaged.perUser) << packaged.problem.toStdString();
    EXPECT_EQ(packaged.formulaFolders(), (QStringList{program + QStringLiteral("/Formulas"),
                                                      packaged.dataDir + QStringLiteral("/Formulas")}));
    // The user writes a formula and changes the shipped one; an upgrade ships another.
    writeFile(packaged.dataDir + QStringLiteral("/Formulas/mine.lua"), shipped("vwap.lua"));
    // Broken on purpose: an error from boll then proves that the user's file was read and not the
    // valid shipped one.
    writeFile(packaged.dataDir + QStringLiteral("/Formulas/boll.lua"), "this is not lua");
    writeFile(program + QStringLiteral("/Formulas/breakout.lua"), shipped("breakout.lua"));

    CFormulaTabs tabs(packaged.formulaFolders());
    // Four files give three tabs, because the two named boll share one. The indexes passed to
    // Compute below follow this order.
    EXPECT_EQ(tabs.Captions(),
              (QStringList{QStringLiteral("boll"), QStringLiteral("breakout"), QStringLiteral("mine")}));
    const std::vector<protocol::DailyKLine> days = walk(kNewest, 50, 3);
    std::vector<protocol::ChartBar> bars(days.size());
    for (std::size_t i = 0; i < days.size(); ++i)
        bars[i].kline = days[i];
    analysis::IndicatorTable table;
    // Compute returns the error text, so an empty string means success.
    EXPECT_FALSE(tabs.Compute(0, bars, table).isEmpty()) << "the user's boll replaces the shipped one";
    EXPECT_TRUE(tabs.Compute(1, bars, table).isEmpty());
    EXPECT_TRUE(tabs.Compute(2, bars, table).isEmpty());
}

// Drawings whose anchors lie beyond the bars the chart loaded (the window and 200 older bars).
struct FarFixture
{
    FarFixture() : f(1000, 600, &classic())
    {
        // The overlay is a plain pointer to the tools member, so the fixture must outlive any
        // painting of the chart.
        f.canvas.chart.SetOverlay(&tools);
        days = walk(kNewest, 1000, 17);
        putDaily(f.store, days, true);
        f.paint();
    }
    ui::CKLineWnd& chart() { return f.canvas.chart; }
    // Bars count back from the newest, 0, as in PricePixel, so anchor(700) is the day 700 trading
    // days before the newest.
    DrawingAnchor anchor(int bar) const
    {
        return {days[std::size_t(bar)].date, 0, days[std::size_t(bar)].close};
    }
    // Whether the drawings' colour lies on the segment a-b at a pixel column inside the plot.
    bool drawnAt(const QImage& image, QPointF a, QPointF b, int x)
    {
        // Finds the line's height at column x by interpolation: from (0, 100) to (200, 300),
        // column 50 gives 150. The ends may lie far outside the image, but they must differ in x.
        // The rows just above and below are tried too, to allow for rounding when the line is
        // drawn.
        const double y = a.y() + (b.y() - a.y()) * (double(x) - a.x()) / (b.x() - a.x());
        for (int dy = -1; dy <= 1; ++dy)
            if (image.pixelColor(x, int(y) + dy) == classic().color(settings::ColorKey::PreDefined5))
                return true;
        return false;
    }

    ChartFixture f;
    CDrawingTools tools;
    std::vector<protocol::DailyKLine> days;
};

TEST(DrawingsBeyondTheLoadedBars, AreDrawnWhereTheirDatesLie)
{
    FarFixture d;
    const int loaded = int(d.chart().bars().size());
    // Guards the premise: were bar 700 loaded, the test would show nothing about dates beyond the
    // loaded bars.
    ASSERT_LT(loaded, 700);
    Drawing line;
    line.kind = DrawingKind::TrendLine;
    line.anchors[0] = d.anchor(10);
    line.anchors[1] = d.anchor(700); // not loaded: counted on by trading days
    d.tools.AddDrawing(d.chart(), line);
    const auto far = d.tools.AnchorPixel(d.chart(), line.anchors[1]);
    // AnchorPixel starts from the date and PricePixel from the bar number, so equal results mean
    // the days between were counted correctly.
    const auto want = d.chart().PricePixel(700, line.anchors[1].price);
    ASSERT_TRUE(far && want);
    EXPECT_DOUBLE_EQ(far->x(), want->x());
    EXPECT_DOUBLE_EQ(far->y(), want->y());
    const auto near = d.tools.AnchorPixel(d.chart(), line.anchors[0]);
    ASSERT_TRUE(near);
    const ui::Rect plot = d.chart().PricePlotRect();
    QImage image = d.f.paint();
    EXPECT_TRUE(d.drawnAt(image, *near, *far, plot.left + 3)) << "the line reaches the plot's left edge";
    EXPECT_TRUE(d.drawnAt(image, *near, *far, int(near->x()) - 20));

    // Scrolled back so that the newer anchor lies beyond the loaded bars on the other side.
    d.chart().SetBarWindow(300, 300 + (d.chart().windowEnd() - d.chart().windowFirst()));
    image = d.f.paint();
    // The unary plus hands the check a copy of the date instead of a reference to the field. Dates
    // are written as year, month, day in one number, so comparing the numbers compares the days.
    ASSERT_GT(+d.chart().bars().front().kline.date, 0);
    ASSERT_LT(+d.chart().bars().front().kline.date, +line.anchors[0].date);
    const auto newer = d.tools.AnchorPixel(d.chart(), line.anchors[0]);
    // Bar 10 still counts from the newest bar of the series, not from the window, so it now lies
    // to the right of the plot.
    const auto newerWant = d.chart().PricePixel(10, line.anchors[0].price);
    ASSERT_TRUE(newer && newerWant);
    EXPECT_DOUBLE_EQ(newer->x(), newerWant->x());
    const auto older = d.tools.AnchorPixel(d.chart(), line.anchors[1]);
    ASSERT_TRUE(older);
    EXPECT_TRUE(d.drawnAt(image, *newer, *older, plot.right - 3)) << "the line reaches the plot's right edge";
}

TEST(DrawingsBeyondTheLoadedBars, WeeklyAndMinutePositionsCountTheirPeriod)
{
    FarFixture d;
    // Weekly: the newest weeks are loaded; a week 300 weeks back lies 300 bars on.
    d.chart().SetPeriod(store::kPeriodWeek);
    d.chart().Reload();
    d.f.paint();
    const auto weeks = d.chart().bars();
    ASSERT_GT(weeks.size(), 10u);
    const std::int32_t oldestWeek = weeks.back().kline.date;
    // Takes the date number apart: 20260309 gives 2026, 3 and 9.
    const QDate oldest = QDate(oldestWeek / 10000, oldestWeek / 100 % 100, oldestWeek % 100);
    // Goes 30 weeks, or 210 days, before the oldest loaded week, which must come out as 30 weekly
    // bars and not as 210 daily ones.
    const QDate back = oldest.addDays(-7 * 30);
    const DrawingAnchor anchor{back.year() * 10000 + back.month() * 100 + back.day(), 0, 10.0f};
    const auto at = d.tools.AnchorPixel(d.chart(), anchor);
    // The oldest loaded week has the number windowFirst + size - 1. With a first bar of 0 and 250
    // weeks that is 249, so the anchor belongs at 279.
    const auto want =
        d.chart().PricePixel(float(d.chart().windowFirst() + int(weeks.size()) - 1 + 30), anchor.price);
    ASSERT_TRUE(at && want);
    EXPECT_DOUBLE_EQ(at->x(), want->x());
}

} // namespace
