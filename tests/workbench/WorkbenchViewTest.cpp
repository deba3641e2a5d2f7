// The chart workbench's views offscreen on hand-built daily bars: drawings placed, snapped, moved
// and deleted on the K-line chart, their anchors staying on their bars through zoom, scroll and
// adjustment, kept in Stock.DB through the stock cache worker across a restart; formula tabs of
// the indicator pane, with their errors shown in the pane.

#include "tests/charts/KLineTestSupport.h"

#include "database/StockDatabase.h"
#include "foundation/AppSettings.h"
#include "protocol/Targets.h"
#include "store/StockCacheHandler.h"
#include "tests/support/TestSupport.h"
#include "ui/workbench/DrawingTools.h"
#include "ui/workbench/FormulaTabs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace klinetest;
using namespace workbench;

namespace {

const QDate kNewest(2026, 12, 15);

// Creates the folder before returning the path, since QImage::save does not create missing
// directories and would simply return false.
QString artifact(const char* name)
{
    QDir().mkpath(testsupport::artifactsDir());
    return QDir(testsupport::artifactsDir()).filePath(QString::fromLatin1(name));
}

settings::CColorScheme& classic()
{
    // Both statics are set up on the first call, so the scheme is read once per run. The check
    // below runs on every call, so each test using the colours reports a failed load. The static
    // also outlives the fixtures that take its address.
    static settings::CColorScheme scheme;
    static const bool loaded = !scheme.LoadSchemeFrom(QStringLiteral(TULVE_SCHEME_DIR), 0).isEmpty();
    EXPECT_TRUE(loaded);
    return scheme;
}

// Counts what is saved and keeps the last save, as a table would.
class MemoryPersistence : public DrawingPersistence
{
public:
    // Indexing the map adds an empty list for a period not saved before, so a new chart starts
    // without drawings. Only the period is the key: two securities on the same period would share
    // one list.
    std::vector<Drawing> Load(const ChartKey& chart) override { return kept[chart.periodCommand]; }
    void Save(const ChartKey& chart, std::span<const Drawing> drawings) override
    {
        ++saves;
        kept[chart.periodCommand].assign(drawings.begin(), drawings.end());
    }
    std::map<int, std::vector<Drawing>> kept;
    int saves = 0;
};

// A chart of 400 daily bars with the drawing tools laid over it, painted once before a test asks
// for pixels. Without a persistence the tools still hold their drawings in memory, which is enough
// for the tests that restart nothing.
struct DrawingFixture
{
    explicit DrawingFixture(DrawingPersistence* persistence = nullptr)
        : f(1000, 600, &classic()), tools(persistence)
    {
        f.canvas.chart.SetOverlay(&tools);
        putDaily(f.store, walk(kNewest, 400, 17), true);
        f.paint();
    }
    ui::CKLineWnd& chart() { return f.canvas.chart; }
    // The host pixel of a visible bar's price.
    QPoint at(int offset, float price)
    {
        // The offset counts from the first visible bar, while PricePixel takes an index into the
        // whole series, so windowFirst() is added. Rounding to a whole pixel moves the point up to
        // half a pixel off the price; snapping brings a click there back to the exact price.
        const auto p = chart().PricePixel(float(chart().windowFirst() + offset), price);
        EXPECT_TRUE(p);
        return p ? QPoint(int(std::lround(p->x())), int(std::lround(p->y()))) : QPoint();
    }
    const protocol::DailyKLine& bar(int offset) { return chart().bars()[std::size_t(offset)].kline; }
    // Press and release on the same pixel, handed straight to the tools rather than through the
    // canvas, so the chart itself does not see these clicks.
    void click(QPoint p)
    {
        tools.OnChartMouse(chart(), ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, p);
        tools.OnChartMouse(chart(), ui::WM_LBUTTONUP, 0, p);
    }
    // Where the bar of a date is drawn at a price, if the chart holds it.
    std::optional<QPointF> barPixel(std::int32_t date, float price)
    {
        // bars() holds the visible bars only, so its index has to be shifted to give the series
        // index. With the window starting at 7, series bar 10 is found at i = 3, and 7 + 3 gives
        // 10 again.
        const auto bars = chart().bars();
        for (std::size_t i = 0; i < bars.size(); ++i)
            if (bars[i].kline.date == date)
                return chart().PricePixel(float(chart().windowFirst() + int(i)), price);
        return std::nullopt;
    }

    ChartFixture f;
    CDrawingTools tools;
};

void ExpectNear(std::optional<QPointF> got, std::optional<QPointF> want, const char* when)
{
    // An ASSERT leaves only this helper, not the calling test. It has to come before the
    // comparisons, which dereference both optionals.
    ASSERT_TRUE(got) << when;
    ASSERT_TRUE(want) << when;
    EXPECT_NEAR(got->x(), want->x(), 0.01) << when;
    EXPECT_NEAR(got->y(), want->y(), 0.05) << when;
}

TEST(Drawings, ATrendLineStaysOnItsBarsThroughZoomScrollAndAdjustment)
{
    DrawingFixture d;
    d.tools.BeginTool(DrawingKind::TrendLine);
    // Copies, because bar() counts from the start of the window: after the scroll below, the same
    // offset names another bar. The copies also keep the closes as they were before adjustment.
    const protocol::DailyKLine first = d.bar(10), second = d.bar(60);
    d.click(d.at(10, first.close));
    d.click(d.at(60, second.close));
    ASSERT_EQ(d.tools.drawings(d.chart()).size(), 1u);
    const Drawing line = d.tools.drawings(d.chart()).front();
    EXPECT_EQ(line.anchors[0], (DrawingAnchor{first.date, 0, first.close})); // snapped onto the close
    EXPECT_EQ(line.anchors[1], (DrawingAnchor{second.date, 0, second.close}));

    // The line is drawn: the middle of the segment has the drawings' colour once it is no longer
    // selected (Esc leaves the tool, a second Esc drops the selection).
    EXPECT_EQ(d.tools.selected(), 0);
    d.f.key(ui::VK_ESCAPE);
    d.f.key(ui::VK_ESCAPE);
    EXPECT_FALSE(d.tools.tool());
    EXPECT_EQ(d.tools.selected(), -1);
    const QImage image = d.f.paint();
    const auto a = d.tools.AnchorPixel(d.chart(), line.anchors[0]);
    const auto b = d.tools.AnchorPixel(d.chart(), line.anchors[1]);
    ASSERT_TRUE(a && b);
    // The midpoint is cut down to whole pixels, so the line may run through a neighbouring one.
    // The search therefore covers the 3 by 3 block around it and stops at the first match.
    const QPointF mid = (*a + *b) / 2;
    bool found = false;
    for (int dy = -1; dy <= 1 && !found; ++dy)
        for (int dx = -1; dx <= 1 && !found; ++dx)
            found = image.pixelColor(int(mid.x()) + dx, int(mid.y()) + dy) ==
                    classic().color(settings::ColorKey::PreDefined5);
    EXPECT_TRUE(found);

    // Works out the expected place from the bars as they are now, not from the price stored in the
    // anchor, so the same check serves adjusted prices too. If a bar has left the window, barPixel
    // finds nothing and ExpectNear fails with the step's name.
    const auto check = [&](const char* when) {
        for (const DrawingAnchor& anchor : {line.anchors[0], line.anchors[1]}) {
            float close = 0;
            for (const protocol::ChartBar& bar : d.chart().bars())
                if (bar.kline.date == anchor.date)
                    close = bar.kline.close; // the close as the chart shows it now
            ExpectNear(d.tools.AnchorPixel(d.chart(), anchor), d.barPixel(anchor.date, close), when);
        }
    };
    d.f.key(ui::VK_DOWN); // zoom out
    d.f.paint();
    check("zoomed");
    // Moves the start to bar 7 and keeps the number of bars: a window of 0 to 120 would become 7
    // to 127. Bars 10 and 60 must stay inside it for the check to find them.
    d.chart().SetBarWindow(7, 7 + d.chart().windowEnd() - d.chart().windowFirst());
    d.f.paint();
    check("scrolled");
    // An ex-rights event between the two bars: forward adjustment moves the older bar only.
    {
        store::ExRightsSeries& events = d.f.store.ExRights(kMarket, kCode);
        // The series is locked while it is filled, and the enclosing block releases it before the
        // chart reloads.
        std::lock_guard lock(events);
        protocol::ExRightsRecord r{};
        // The window now starts at 7, so offset 30 is series bar 37. That still lies between the
        // anchors at 10 and 60, which makes bar 60 the only anchor older than the event.
        r.date = d.bar(30).date;
        r.kind = 'A';
        r.bonusShares = 5;
        r.dividend = 3;
        events.FillRange(&r, 0, 0);
        events.setComplete(1);
    }
    d.chart().SetAdjustment(store::kAdjustForward);
    d.chart().Reload();
    d.f.paint();
    check("forward adjusted");
    const auto older = d.tools.AnchorPixel(d.chart(), line.anchors[1]);
    ASSERT_TRUE(older);
    // Pixel y grows downwards, so a greater y means a lower price. Only the y of the second pixel
    // is used, so the bar index 0 passed with it does not matter.
    EXPECT_GT(older->y(),
              d.chart().PricePixel(0, second.close)->y() + 1); // lower: the price was adjusted down
}

TEST(Drawings, PointsWithinSixPixelsSnapToTheNearestPrice)
{
    DrawingFixture d;
    const protocol::DailyKLine k = d.bar(20);
    const QPoint high = d.at(20, k.high);
    // Distances in pixels above the bar's high. Going upwards leaves the high as the bar's nearest
    // price; going down, the open or close could be nearer. The limit itself still counts: 6 snaps
    // and 7 does not.
    const struct
    {
        int above;
        bool snaps;
    } cases[] = {{0, true}, {3, true}, {6, true}, {7, false}, {12, false}};
    for (const auto& c : cases) {
        const QPoint p = high - QPoint(0, c.above);
        const auto anchor = d.tools.AnchorAt(d.chart(), p);
        ASSERT_TRUE(anchor) << c.above;
        // The date comes from the bar under the pixel whether or not the price snaps; beyond the
        // limit only the price is left as pointed at.
        EXPECT_EQ(anchor->date, k.date);
        if (c.snaps)
            EXPECT_EQ(anchor->price, k.high) << c.above;
        else
            EXPECT_NEAR(anchor->price, d.chart().PriceAtPixel(p.y()), 1e-4) << c.above;
    }
    EXPECT_FALSE(d.tools.AnchorAt(d.chart(), QPoint(-50, high.y()))); // left of every bar
}

TEST(Drawings, SelectMoveDeleteAndEscape)
{
    // Declared before the fixture, so that it is destroyed after the tools that hold its address.
    MemoryPersistence kept;
    DrawingFixture d(&kept);
    const protocol::DailyKLine k = d.bar(40);
    Drawing level;
    level.kind = DrawingKind::HorizontalLine;
    level.anchors[0] = {k.date, 0, k.close};
    d.tools.AddDrawing(d.chart(), level);
    // Read after AddDrawing, so that the later check counts only what the drag saves.
    const int saves = kept.saves;

    // A click beside it is the crosshair's; a click on it selects it and a drag moves it down.
    EXPECT_FALSE(d.tools.OnChartMouse(d.chart(), ui::WM_LBUTTONDOWN, ui::MK_LBUTTON,
                                      d.at(10, k.close) + QPoint(0, 30)));
    // The level's anchor is on bar 40. Pressing at bar 10 takes hold of the line itself, away from
    // its handle, so the whole level moves without snapping.
    const QPoint on = d.at(10, k.close);
    EXPECT_TRUE(d.tools.OnChartMouse(d.chart(), ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, on));
    EXPECT_EQ(d.tools.selected(), 0);
    EXPECT_TRUE(d.tools.OnChartMouse(d.chart(), ui::WM_MOUSEMOVE, ui::MK_LBUTTON, on + QPoint(0, 25)));
    EXPECT_TRUE(d.tools.OnChartMouse(d.chart(), ui::WM_LBUTTONUP, 0, on + QPoint(0, 25)));
    const float moved = d.tools.drawings(d.chart()).front().anchors[0].price;
    // The level moves by the price difference between the two pixels, not to the price under the
    // pointer, because the press was on a rounded pixel. If the press reads 10.02 and the release
    // 9.52, a close of 10.00 becomes 9.50.
    EXPECT_NEAR(moved, d.chart().PriceAtPixel(on.y() + 25) - d.chart().PriceAtPixel(on.y()) + k.close, 1e-3);
    EXPECT_LT(moved, k.close);
    // Press, move and release together make one save, not one for each mouse move.
    EXPECT_EQ(kept.saves, saves + 1);

    // Its anchor, dragged by its handle, snaps onto another bar's high.
    const auto handle = d.tools.AnchorPixel(d.chart(), d.tools.drawings(d.chart()).front().anchors[0]);
    ASSERT_TRUE(handle);
    // The handle is looked up again because the drag above has changed the anchor's price, and
    // with it the pixel.
    const QPoint grab(int(std::lround(handle->x())), int(std::lround(handle->y())));
    const protocol::DailyKLine other = d.bar(45);
    EXPECT_TRUE(d.tools.OnChartMouse(d.chart(), ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, grab));
    // Two pixels above the high is within the snap distance. Dragging the handle changes the date
    // as well as the price, so the anchor ends on bar 45.
    EXPECT_TRUE(d.tools.OnChartMouse(d.chart(), ui::WM_MOUSEMOVE, ui::MK_LBUTTON,
                                     d.at(45, other.high) + QPoint(0, -2)));
    EXPECT_TRUE(d.tools.OnChartMouse(d.chart(), ui::WM_LBUTTONUP, 0, d.at(45, other.high)));
    EXPECT_EQ(d.tools.drawings(d.chart()).front().anchors[0], (DrawingAnchor{other.date, 0, other.high}));

    // The drawing is still selected from the drag, which is what Delete acts on. The empty list
    // has to be saved too, or the drawing would return with the next load.
    d.f.key(ui::VK_DELETE);
    EXPECT_TRUE(d.tools.drawings(d.chart()).empty());
    EXPECT_TRUE(kept.kept[store::kPeriodDay].empty());

    // Esc leaves the tool before it reaches the chart, which still hides its crosshair after.
    d.tools.BeginTool(DrawingKind::Rectangle);
    d.f.key(ui::VK_ESCAPE);
    EXPECT_FALSE(d.tools.tool());
    // The arrow key brings up the crosshair, so the next Esc has something to hide. With no tool
    // active and no drawing selected, that Esc goes on to the chart.
    d.f.key(ui::VK_LEFT);
    EXPECT_NE(d.f.canvas.cursor.shown, ui::kCursorHidden);
    d.f.key(ui::VK_ESCAPE);
    EXPECT_EQ(d.f.canvas.cursor.shown, ui::kCursorHidden);
}

// Every tool placed with clicks, as the user does, and the picture.
void PlaceAll(DrawingFixture& d)
{
    // Answers with a fixed text, so that placing the note needs no input from a user.
    d.tools.SetTextProvider([] { return QStringLiteral("突破"); });
    // Clicks the points in the order given, then ends the tool so that the next one starts fresh.
    // The kinds below follow their enum values, which the restart test checks one by one.
    const auto place = [&](DrawingKind kind, std::initializer_list<std::pair<int, float>> points) {
        d.tools.BeginTool(kind);
        for (const auto& [offset, price] : points)
            d.click(d.at(offset, price));
        d.tools.EndTool();
    };
    // bar() does not check its offset, so the chart must show at least 121 bars at the fixture's
    // size.
    const float lo = d.bar(120).low, hi = d.bar(20).high;
    place(DrawingKind::TrendLine, {{120, lo}, {20, hi}});
    place(DrawingKind::Ray, {{100, float(d.bar(100).low)}, {70, float(d.bar(70).low)}});
    place(DrawingKind::HorizontalLine, {{50, float(d.bar(50).close)}});
    place(DrawingKind::VerticalLine, {{90, float(d.bar(90).close)}});
    // The channel is the one tool here that takes three clicks: two on the lows of bars 80 and 40,
    // then one on the high of bar 60. The others take one or two.
    place(DrawingKind::ParallelChannel,
          {{80, float(d.bar(80).low)}, {40, float(d.bar(40).low)}, {60, float(d.bar(60).high)}});
    place(DrawingKind::Rectangle, {{30, float(d.bar(30).high)}, {10, float(d.bar(10).low)}});
    place(DrawingKind::Fibonacci, {{120, lo}, {20, hi}});
    place(DrawingKind::TextNote, {{25, float(d.bar(25).high)}});
}

TEST(Drawings, EveryToolIsKeptThroughTheStockCacheWorkerAcrossARestart)
{
    QTemporaryDir app;
    ASSERT_TRUE(app.isValid());
    const QString key = app.filePath(QStringLiteral("key"));
    // Kept outside the block, so the drawings of the first run can be compared after its objects
    // are gone.
    std::vector<Drawing> placed;
    {
        // The block ends the first run: its database is closed before a second one opens on the
        // same folder and key path.
        database::StockDatabase db(app.path(), platform::systemClock(), key);
        store::MarketStore market;
        foundation::CAppSettings login{app.path()};
        protocol::ProtocolTargets targets;
        store::CStockCacheHandler worker(db, market.area().watchlistArea(), login, targets);
        // Started before the fixture exists, because the fixture's drawings are loaded and saved
        // through this worker.
        worker.Start();
        CWorkerDrawingPersistence persistence(worker);
        DrawingFixture d(&persistence);
        PlaceAll(d);
        placed = d.tools.drawings(d.chart());
        ASSERT_EQ(placed.size(), std::size_t(kDrawingKindCount));
        for (int k = 0; k < kDrawingKindCount; ++k)
            EXPECT_EQ(int(placed[std::size_t(k)].kind), k + 1);
        EXPECT_EQ(placed.back().text, QStringLiteral("突破"));
        const QImage image = d.f.paint();
        ASSERT_TRUE(image.save(artifact("drawings.png")));
        // The second run can match only if every save has reached the database by the time this
        // worker and its database are gone.
        worker.Stop();
    }
    database::StockDatabase db(app.path(), platform::systemClock(), key);
    store::MarketStore market;
    foundation::CAppSettings login{app.path()};
    protocol::ProtocolTargets targets;
    store::CStockCacheHandler worker(db, market.area().watchlistArea(), login, targets);
    worker.Start();
    CWorkerDrawingPersistence persistence(worker);
    DrawingFixture d(&persistence);
    // Nothing has been placed in this fixture, so whatever it holds was read from the database.
    // Whole drawings are compared, with their kinds, anchors and text.
    EXPECT_EQ(d.tools.drawings(d.chart()), placed);
    d.chart().SetPeriod(store::kPeriodWeek); // another chart of the security has none
    EXPECT_TRUE(d.tools.drawings(d.chart()).empty());
    d.chart().SetPeriod(store::kPeriodDay);
    EXPECT_EQ(d.tools.drawings(d.chart()), placed);
}

TEST(FormulaTabs, FilesBecomeTabsAfterTheBuiltinsAndDrawTheirOutputs)
{
    ChartFixture f(1000, 600, &classic());
    putDaily(f.store, walk(kNewest, 400, 17), true);
    CFormulaTabs tabs({QStringLiteral(TULVE_SOURCE_APP_DIR "/Formulas")});
    // A caption is the file name without its extension. Capital MA comes before boll, as in a
    // case-sensitive order, and the tab numbers used below depend on this order.
    EXPECT_EQ(tabs.Captions(), (QStringList{QStringLiteral("MA"), QStringLiteral("boll"),
                                            QStringLiteral("breakout"), QStringLiteral("vwap")}));
    f.canvas.index.SetTabSource(&tabs);
    // Formula tabs follow the built-in ones, so formula k is tab builtins + k: MA is +0 and boll
    // is +1. Counting the built-ins here keeps the test right when one is added.
    const int builtins = int(analysis::IndicatorTabCaptions().size());
    ASSERT_EQ(int(f.canvas.index.tabs().tabs().size()), builtins + 4);
    f.canvas.index.Select(builtins + 1); // boll
    // The formula's results are read only after this paint, which follows the selection.
    const QImage image = f.paint();
    EXPECT_TRUE(f.canvas.index.tabError().isEmpty()) << f.canvas.index.tabError().toStdString();
    EXPECT_EQ(f.canvas.index.coordinate().title(), QStringLiteral("boll()"));
    const auto& series = f.canvas.index.coordinate().series();
    ASSERT_EQ(series.size(), 3u);
    // The result is stored under the file name with its extension, unlike the tab's caption.
    const analysis::IndicatorDef* def = f.store.area().klineIndicators.Get(QStringLiteral("boll.lua"));
    ASSERT_TRUE(def);
    ASSERT_EQ(def->lines.size(), 3u);
    EXPECT_EQ(def->lines[0].name, QStringLiteral("MID"));
    EXPECT_EQ(def->lines[0].values.size(), f.canvas.chart.bars().size());
    // The middle band is the 20-bar mean of the closes, newest bar first.
    const auto bars = f.canvas.chart.bars();
    double sum = 0;
    // Values and bars share one index. The newest value is therefore the mean of bars 0 to 19: the
    // newest bar and the 19 before it.
    for (int i = 0; i < 20; ++i)
        sum += double(bars[std::size_t(i)].kline.close);
    EXPECT_NEAR(def->lines[0].values[0], sum / 20, 1e-4);
    // The built-in MA tab stays the built-in one.
    f.canvas.index.Select(0);
    f.paint();
    EXPECT_EQ(f.canvas.index.coordinate().title(), QStringLiteral("MA(5,10,20,60)"));
    f.canvas.index.Select(builtins + 1);
    ASSERT_TRUE(f.paint().save(artifact("formula-tab.png")));
    (void)image;
}

TEST(FormulaTabs, AFormulaThatFailsShowsItsErrorAndTheChartStillDraws)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The file is closed when the lambda returns, so its text is on disk before the tabs read the
    // folder.
    const auto write = [&](const char* name, const QByteArray& text) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    // Three ways to fail: a script that does not parse, one that never returns, and one that does
    // arithmetic on an undefined name, which is nil in Lua.
    write("bad.lua", "function func_entry( -- no end\n");
    write("loop.lua", "outputs = {\"x\"}\nfunction func_entry() while true do end end\n");
    write("nil.lua", "outputs = {\"x\"}\nfunction func_entry() proc_save(\"x\", close + nothing) end\n");
    ChartFixture f(1000, 600, &classic());
    putDaily(f.store, walk(kNewest, 300, 3), true);
    // loop.lua would never end by itself, so the test can finish only because these limits stop
    // it.
    CFormulaTabs tabs({folder.path()}, analysis::FormulaLimits{8u << 20, 1'000'000});
    f.canvas.index.SetTabSource(&tabs);
    const int builtins = int(analysis::IndicatorTabCaptions().size());
    // In tab order, which is the alphabetical order of the file names: bad, loop, nil.
    const char* parts[] = {"bad:", "budget", "nothing"};
    for (int k = 0; k < 3; ++k) {
        f.canvas.index.Select(builtins + k);
        f.paint();
        EXPECT_NE(f.canvas.index.tabError().indexOf(QLatin1String(parts[k])), -1)
            << f.canvas.index.tabError().toStdString();
        EXPECT_TRUE(f.canvas.index.coordinate().series().empty());
        EXPECT_FALSE(f.canvas.chart.bars().empty()); // the chart drew its bars all the same
    }
}

} // namespace
