// The quotation host and its canvas offscreen on a store filled by hand: the fold box, the
// crosshair and the drag over the K-line chart, the chart-set keys, paging through the stock
// list's order, the K-line commands, the data notices, leaving the view and the picture.

#include "ui/quotes/WndQuotation.h"
#include "protocol/Dispatcher.h"
#include "protocol/MessageTypes.h"
#include "protocol/Requests.h"
#include "store/BarAssembly.h"
#include "store/handlers/MarketHandlers.h"
#include "tests/quotes/QuoteTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/charts/ChartIds.h"
#include "ui/quotes/AbnormalText.h"

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace uitest;
using namespace quotetest;
using namespace quotes;

namespace {

// The chart widths expected below derive from this: the two side columns take 180 pixels each,
// giving 1000, 820 and 640.
constexpr int kWidth = 1000;
constexpr int kHeight = 600;

// Drives the real widget through Qt events and posted messages, and checks the canvas, the detail
// slot in the store, the captured requests and the messages the main window received.
class QuotationHost : public ::testing::Test
{
protected:
    QuotationHost() : host(scheme.scheme, store, sender, nullptr, clock, {60000})
    {
        // Wednesday 16 October 2024, after the close: the timer asks for nothing.
        clock.setLocal(2024, 10, 16, 16, 0, 0);
        // The securities must be in the store before the rows are built, because the loop below
        // dereferences what store.Security() finds.
        addSecurities(store, {security(0, 600000, QStringLiteral("浦发银行"), "PFYH", protocol::kKindAShare),
                              security(0, 600004, QStringLiteral("白云机场"), "BYJC", protocol::kKindAShare),
                              security(1, 2, QStringLiteral("万科A"), "WKA", protocol::kKindAShare)});
        // The stock list's display order, as the list would leave it.
        auto& area = store.area();
        for (const auto& [market, code] :
             std::vector<std::pair<std::uint8_t, std::int32_t>>{{0, 600000}, {0, 600004}, {1, 2}})
            area.quoteRows.push_back({*store.Security(market, code), {}});
        // The pointers are taken in a second loop, after the last row was added. Taken while rows
        // are still being appended, they could be left dangling if the container moves its
        // elements as it grows.
        for (store::QuoteLine& line : area.quoteRows)
            area.quoteOrder.push_back(&line);
        host.resize(kWidth, kHeight);
        host.setMainWindow(mainWindow.handle());
    }
    // The position is an index into quoteOrder and must be within it. Security and position are
    // passed together, as paging continues from that position. Running the event loop once lets
    // the effects of showing the window settle.
    void open(int position)
    {
        host.SetSecurity(store.area().quoteOrder[std::size_t(position)]->record, position);
        host.show();
        QCoreApplication::processEvents();
    }
    // sendEvent delivers the key at once; the loop afterwards handles whatever the key caused to
    // be posted.
    void press(int qtKey)
    {
        QKeyEvent e(QEvent::KeyPress, qtKey, Qt::NoModifier);
        QCoreApplication::sendEvent(&host, &e);
        QCoreApplication::processEvents();
    }
    // The button is the one that caused the event, and held is the state of all buttons after it.
    // A move therefore passes NoButton with the left button held, and a release passes the left
    // button with none held. Posted messages are not processed here.
    void mouse(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent e(type, QPointF(p), QPointF(host.mapToGlobal(p)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&host, &e);
    }
    void click(QPoint p)
    {
        mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    }
    // Counts what was captured since sender.sent was last cleared.
    std::size_t sentOfType(std::uint8_t type) const { return sender.ofType(type).size(); }

    // The host comes last because it is given the scheme, the clock, the store and the sender. It
    // is thus destroyed before them.
    TestScheme scheme;
    platform::ManualClock clock;
    store::MarketStore store;
    CaptureSender sender;
    RecordingWindow mainWindow;
    CWndQuotation host;
};

// Three clicks lead through the three layouts and back to the first: chart widths 640, 820, 1000
// and 640 again.
TEST_F(QuotationHost, TheFoldBoxCyclesTheSideColumns)
{
    open(0);
    CQuotationCanva& canvas = host.canvas();
    struct Step
    {
        int panelMode;
        int chartWidth;
        bool quote;
        bool moneyFlow;
    };
    EXPECT_EQ(canvas.panelMode(), kPanelsQuoteAndMoneyFlow);
    EXPECT_EQ(canvas.minuteChart().rect().width(), 640);
    for (const Step& s : {Step{kPanelsQuote, 820, true, false}, Step{kPanelsNone, 1000, false, false},
                          Step{kPanelsQuoteAndMoneyFlow, 640, true, true}}) {
        // Read anew in each pass, because the box sits at the chart's right edge and moves with
        // it: at a width of 820 it spans 805 to 815.
        const ui::Rect box = canvas.foldBox();
        click(QPoint(box.left + 4, box.top + 4));
        SCOPED_TRACE(s.panelMode);
        EXPECT_EQ(canvas.panelMode(), s.panelMode);
        EXPECT_EQ(canvas.minuteChart().rect().width(), s.chartWidth);
        EXPECT_EQ(canvas.klineChart().rect().width(), s.chartWidth);
        EXPECT_EQ(canvas.quotePanel().isVisible(), s.quote);
        EXPECT_EQ(canvas.tradesPanel().isVisible(), s.quote);
        EXPECT_EQ(canvas.moneyFlowPanel().isVisible(), s.moneyFlow);
        EXPECT_EQ(canvas.foldBox(), (ui::Rect{s.chartWidth - 15, 10, s.chartWidth - 5, 20}));
    }
    // Holding the button and moving inside the box does not fold again.
    const ui::Rect box = canvas.foldBox();
    mouse(QEvent::MouseButtonPress, QPoint(box.left + 2, box.top + 2), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, QPoint(box.left + 3, box.top + 3), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, QPoint(box.left + 4, box.top + 3), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPoint(box.left + 4, box.top + 3), Qt::LeftButton, Qt::NoButton);
    // One step on from the layout the loop ended with. If the moves had folded too, the mode would
    // have gone further, to kPanelsNone.
    EXPECT_EQ(canvas.panelMode(), kPanelsQuote);
}

// F5 opens the K-line set and Enter returns to the minute set. The focus must follow the visible
// chart, or the keys would go to a hidden one.
TEST_F(QuotationHost, F5AndEnterSwitchTheChartSets)
{
    open(0);
    CQuotationCanva& canvas = host.canvas();
    ASSERT_EQ(canvas.chartMode(), kMinuteSet);
    EXPECT_EQ(host.focusId(), canvas.minuteChart().id());
    EXPECT_TRUE(canvas.minuteChart().isVisible());
    EXPECT_FALSE(canvas.klineChart().isVisible());
    EXPECT_TRUE(store.area().detailSlots[0].inUse);
    EXPECT_EQ(store.area().detailSlots[0].code, 600000);

    // Opening the view has sent requests of its own, so they are dropped before the reload caused
    // by F5 is counted.
    sender.sent.clear();
    press(Qt::Key_F5);
    EXPECT_EQ(canvas.chartMode(), kKLineSet);
    EXPECT_EQ(host.focusId(), canvas.klineChart().id());
    EXPECT_TRUE(canvas.klineChart().isVisible());
    EXPECT_TRUE(canvas.indexPane().isVisible());
    EXPECT_FALSE(canvas.minuteChart().isVisible());
    EXPECT_FALSE(canvas.bottomBar().isVisible());
    EXPECT_EQ(canvas.klineChart().code(), 600000);
    // The reload asks for the detail quote and both money-flow answers.
    EXPECT_EQ(sentOfType(protocol::MSG_MONEYFLOW_MINUTES), 1u);
    EXPECT_EQ(sentOfType(protocol::MSG_MONEYFLOW_LATEST), 1u);

    press(Qt::Key_Return);
    EXPECT_EQ(canvas.chartMode(), kMinuteSet);
    EXPECT_EQ(host.focusId(), canvas.minuteChart().id());
    EXPECT_TRUE(canvas.minuteChart().isVisible());
    EXPECT_FALSE(canvas.indexPane().isVisible());
}

TEST_F(QuotationHost, PageDownAndUpFollowTheStockListsOrder)
{
    open(0);
    press(Qt::Key_F5); // the K-line set: period and zoom must survive the change of security
    // Sent after F5 on purpose, since the K-line commands have no effect while the minute set is
    // shown.
    host.OnCommand(store::kPeriodWeek);
    host.canvas().klineChart().SetZoomLevel(9);
    struct Step
    {
        int key;
        std::uint8_t market;
        std::int32_t code;
        int position;
    };
    // Walks to both ends of the three-entry order. At an end the key neither wraps around nor
    // changes the security.
    const std::vector<Step> steps{{Qt::Key_PageDown, 0, 600004, 1}, {Qt::Key_PageDown, 1, 2, 2},
                                  {Qt::Key_PageDown, 1, 2, 2}, // the last entry stays
                                  {Qt::Key_PageUp, 0, 600004, 1},   {Qt::Key_PageUp, 0, 600000, 0},
                                  {Qt::Key_PageUp, 0, 600000, 0}};
    for (const Step& s : steps) {
        press(s.key);
        EXPECT_EQ(host.market(), s.market);
        EXPECT_EQ(host.code(), s.code);
        EXPECT_EQ(host.orderPosition(), s.position);
        EXPECT_EQ(host.canvas().klineChart().code(), s.code);
        // The chart and the detail slot must change together, or the panels would show another
        // security's figures next to the chart.
        EXPECT_EQ(store.area().detailSlots[0].code, s.code);
    }
    EXPECT_EQ(host.canvas().klineChart().periodCommand(), store::kPeriodWeek);
    EXPECT_EQ(host.canvas().klineChart().zoomLevel(), 9);

    // A new security starts with at most 300 bars, from the newest one.
    ui::CKLineWnd& kline = host.canvas().klineChart();
    // A window of 1000 bars that begins at bar 40 is cut to bars 0 to 300 by the change of
    // security. The second window, with 120 bars, is under the limit and keeps its size.
    kline.SetBarWindow(40, 1040);
    press(Qt::Key_PageDown);
    EXPECT_EQ(kline.windowFirst(), 0);
    EXPECT_EQ(kline.windowEnd(), 300);
    kline.SetBarWindow(0, 120);
    press(Qt::Key_PageUp);
    EXPECT_EQ(kline.windowFirst(), 0);
    EXPECT_EQ(kline.windowEnd(), 120);

    // A security opened from outside the list's order pages nowhere.
    host.SetSecurity(*store.Security(0, 600004), -1);
    // 600004 does stand in the order, at position 1, but the position passed was -1. Paging goes
    // by the position and doesn't search for the code.
    press(Qt::Key_PageDown);
    EXPECT_EQ(host.code(), 600004);
}

TEST_F(QuotationHost, KLineCommandsWaitForTheKLineSet)
{
    open(0);
    ui::CKLineWnd& kline = host.canvas().klineChart();
    // Remembered before the commands, so the check doesn't depend on which period and adjustment
    // the chart starts with.
    const int period = kline.periodCommand();
    const int adjustment = kline.adjustCommand();
    sender.sent.clear();
    // Posted, not called directly, so the commands take the route of a menu choice through the
    // host's message handling. They are delivered when the events are processed below.
    for (const int id : {store::kPeriodWeek, store::kPeriod5Min, store::kAdjustBackward})
        platform::MessageTarget::postTo(host.handle(), WM_COMMAND, platform::WParam(id), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(kline.periodCommand(), period);
    EXPECT_EQ(kline.adjustCommand(), adjustment);
    EXPECT_TRUE(sender.sent.empty()) << "a command reloaded the minute set";

    press(Qt::Key_F5);
    // F5 reloads as well. Without this the count of two further down would include that request.
    sender.sent.clear();
    platform::MessageTarget::postTo(host.handle(), WM_COMMAND, platform::WParam(store::kPeriodWeek), 0);
    platform::MessageTarget::postTo(host.handle(), WM_COMMAND, platform::WParam(store::kAdjustBackward), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(kline.periodCommand(), store::kPeriodWeek);
    EXPECT_EQ(kline.adjustCommand(), store::kAdjustBackward);
    EXPECT_EQ(sentOfType(protocol::MSG_MONEYFLOW_LATEST), 2u); // one reload each
    // The menu offers the same commands; 1分钟 is greyed.
    const QList<QAction*> actions = host.klineMenu()->actions();
    // Ends the test on an empty menu, where front() would be undefined.
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.front()->text(), QStringLiteral("1分钟"));
    EXPECT_FALSE(actions.front()->isEnabled());
}

// The K-line part presses, moves and releases by a varying horizontal distance and expects the
// interval menu above the threshold alone. Distances of 4 and -4 test the limit itself, 5 and -6
// the first values beyond it in both directions.
TEST_F(QuotationHost, ADragOfFourPixelsOrLessOpensNoIntervalMenu)
{
    open(0);
    press(Qt::Key_F5);
    CQuotationCanva& canvas = host.canvas();
    const ui::Rect plot = canvas.klineCursor().plot;
    ASSERT_FALSE(plot.isEmpty());
    const QPoint start(plot.left + plot.width() / 2, plot.top + plot.height() / 3);
    for (const int dx : {0, 3, 4, -4, 5, -6}) {
        SCOPED_TRACE(dx);
        mouse(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        EXPECT_TRUE(canvas.drag().active);
        EXPECT_NE(canvas.klineCursor().shown, ui::kCursorHidden);
        // The vertical pixel shows that a slight move across the drag direction changes nothing.
        mouse(QEvent::MouseMove, start + QPoint(dx, 1), Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, start + QPoint(dx, 1), Qt::LeftButton, Qt::NoButton);
        EXPECT_FALSE(canvas.drag().active);
        EXPECT_EQ(host.intervalMenu()->isVisible(), std::abs(dx) > ui::kDragMenuThreshold);
        // A menu left open would make the next, shorter drag look as if it had opened one.
        host.intervalMenu()->hide();
    }
    // The same moves over the minute set are no drag.
    press(Qt::Key_F5);
    const ui::Rect minutePlot = canvas.minuteCursor().plot;
    const QPoint p(minutePlot.left + 50, minutePlot.top + 20);
    mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    // Thirty pixels are well above the threshold, so it is the chart set, not the distance, that
    // keeps the menu shut.
    mouse(QEvent::MouseButtonRelease, p + QPoint(30, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(host.intervalMenu()->isVisible());
    EXPECT_EQ(canvas.minuteCursor().shown, ui::kCursorFollowsMouse);
    // The index belongs to where the button went down, not to the release 30 pixels further right.
    EXPECT_EQ(canvas.minuteCursor().index, canvas.minuteChart().MinuteAtX(p.x()));
}

// One click places the crosshair; the labels are then checked against the plot's edges, so they
// hold for other window sizes too.
TEST_F(QuotationHost, TheMinuteCrosshairLabelsItsTimeAndValues)
{
    open(0);
    CQuotationCanva& canvas = host.canvas();
    EXPECT_FALSE(canvas.Crosshair().shown);
    const ui::Rect plot = canvas.minuteCursor().plot;
    const QPoint p(plot.left + plot.width() / 2, plot.top + 10);
    mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    const CrosshairDrawing d = canvas.Crosshair();
    ASSERT_TRUE(d.shown);
    EXPECT_EQ(d.x, p.x());
    EXPECT_EQ(d.y, p.y());
    EXPECT_TRUE(d.hasTime);
    EXPECT_EQ(d.time.text, CursorMinuteText(canvas.minuteCursor().index));
    // The time label is 80 pixels wide, centred on the crosshair, and 15 high, starting 2 pixels
    // below the plot.
    EXPECT_EQ(d.time.rect, (ui::Rect{p.x() - 40, plot.bottom + 2, p.x() + 40, plot.bottom + 17}));
    EXPECT_TRUE(d.hasValues);
    // The value labels stand outside the plot, 2 pixels to its left and 3 to its right, so they
    // don't cover the curve.
    EXPECT_EQ(d.left.rect.right, plot.left - 2);
    EXPECT_EQ(d.left.rect.width(), 50);
    EXPECT_EQ(d.left.rect.height(), 15);
    EXPECT_EQ(d.right.rect.left, plot.right + 3);
    EXPECT_TRUE(d.right.text.endsWith(u'%'));

    // A new security hides the crosshair.
    press(Qt::Key_PageDown);
    EXPECT_FALSE(canvas.Crosshair().shown);
}

TEST_F(QuotationHost, TheTimerAsksForTheDetailQuoteOnlyDuringTrading)
{
    // A second host with a 20 ms interval, so that the test needn't wait long. The fixture's own
    // host stays hidden here and adds no requests.
    CWndQuotation timed(scheme.scheme, store, sender, nullptr, clock, {20});
    timed.resize(kWidth, kHeight);
    timed.SetSecurity(*store.Security(0, 600004), 1);
    // Trading depends on the state of the security's market as well as on the clock. 600004 is in
    // market 0, hence entry 0.
    protocol::MarketSummary summary{};
    summary.markets[0].marketState = 1;
    store.area().SetSummary(summary);
    // Clears the capture, waits for three requests or the time limit, and returns the count. Where
    // none are expected, the full 200 ms pass, about ten intervals; where they are, the wait ends
    // with the third, and the 10 seconds merely allow for a slow machine.
    const auto snapshotsWithin = [&](std::chrono::milliseconds wait) {
        sender.sent.clear();
        testsupport::waitFor([&] { return sender.ofType(protocol::MSG_SNAPSHOT).size() >= 3; }, wait);
        return sender.ofType(protocol::MSG_SNAPSHOT).size();
    };
    // Hidden, it asks for nothing even during trading.
    clock.setLocal(2024, 10, 16, 10, 30, 0);
    EXPECT_EQ(snapshotsWithin(std::chrono::milliseconds(200)), 0u);
    timed.show();
    EXPECT_GE(snapshotsWithin(std::chrono::seconds(10)), 3u);
    // The request is for the security shown, once a second in real use.
    const auto requests = sender.ofType(protocol::MSG_SNAPSHOT);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back(), protocol::BuildSnapshotRequest(0, 600004));
    // The market state is left at 1, so it is the time of day alone that stops the requests.
    clock.setLocal(2024, 10, 16, 12, 0, 0); // lunch
    EXPECT_FALSE(timed.Trading());
    EXPECT_EQ(snapshotsWithin(std::chrono::milliseconds(200)), 0u);
}

// Rounding would give 10.13 and 10.00%. The negative price is cut towards zero: -1.239 becomes
// -1.23, where rounding down would give -1.24.
TEST(CrosshairTexts, PricesAreCutNotRounded)
{
    EXPECT_EQ(CursorPriceText(10.1f), QStringLiteral("10.10"));
    EXPECT_EQ(CursorPriceText(10.129f), QStringLiteral("10.12"));
    EXPECT_EQ(CursorPriceText(-1.239f), QStringLiteral("-1.23"));
    EXPECT_EQ(CursorPercentText(9.999f), QStringLiteral("9.99%"));
    EXPECT_EQ(CursorMinuteText(0), QStringLiteral("09:30"));
    EXPECT_EQ(CursorMinuteText(120), QStringLiteral("11:30"));
    // Index 120 is the last minute of the morning and 121 the first after lunch, so 13:00 has no
    // index of its own. From there on the time is 13:00 plus index - 120: 240 gives 15:00.
    EXPECT_EQ(CursorMinuteText(121), QStringLiteral("13:01"));
    EXPECT_EQ(CursorMinuteText(240), QStringLiteral("15:00"));
    EXPECT_EQ(CursorDateText(20130520), QStringLiteral("2013/05/20"));
}

// Plays a whole round: data enters the store, a posted notice makes the host take it over into the
// detail slot and the chart, a later event adds a marker, and Esc finally leaves the view.
TEST_F(QuotationHost, DataNoticesRefreshTheSlotAndLeavingAsksTheMainWindow)
{
    open(0);
    {
        store::SnapshotSeries& snapshots = store.Snapshots(0);
        std::lock_guard lock(snapshots);
        protocol::SnapshotRecord s{};
        s.prevClose = 10;
        s.last = 10.5f;
        s.open = 10;
        s.high = 10.6f;
        s.low = 9.9f;
        // The callback supplies the code under which the record is filed.
        snapshots.InsertMissing(std::span<const protocol::SnapshotRecord>(&s, 1),
                                [](const protocol::SnapshotRecord&) { return 600000; });
    }
    {
        store::TickSeries& ticks = store.Ticks(0, 600000);
        std::lock_guard lock(ticks);
        // The amounts fit the trades: 10.1 times 10 times 100 is 10100, and likewise for the other
        // two. The trade at 10:00 with 10.3 is the one the event marker refers to later.
        const protocol::TickRecord day[] = {
            {93100, 'B', 10.1f, 10100, 10}, {100000, 'S', 10.3f, 20600, 20}, {103000, 'B', 10.5f, 52500, 50}};
        ticks.FillRange(day, 0, 2);
    }
    // Storing data does not update the view by itself. The notice does, and although it names the
    // ticks, the snapshot is expected in the slot as well.
    platform::MessageTarget::postTo(host.handle(), protocol::UM_DATA_CHANGED, protocol::kDataChangedTicks, 0);
    QCoreApplication::processEvents();
    const store::DetailSlot& slot = store.area().detailSlots[0];
    EXPECT_TRUE(slot.flags & store::kSlotSnapshot);
    EXPECT_FLOAT_EQ(slot.detail.snapshot.last, 10.5f);
    // The chart checks below need the minute line, so the test stops here if it is missing.
    ASSERT_TRUE(slot.flags & store::kSlotMinuteLine);

    // The chart's title and labels (its back layer) survive paints that redraw nothing else.
    const charts::CMinuteWnd& chart = host.canvas().minuteChart();
    const QRect titleArea(chart.rect().left, chart.rect().top, chart.rect().width(), 25);
    // A single paint would not show the back layer being lost, as that would first appear in a
    // later paint that redraws less.
    for (int paint = 0; paint < 3; ++paint) {
        const QImage picture = host.Render();
        EXPECT_GT(countColor(picture, kValueText1, titleArea), 0) << "paint " << paint;
    }
    EXPECT_TRUE(chart.hasData());

    // A marker of an event at 10:00 shows the event's description when the pointer rests on it.
    {
        store::AbnormalSeries& events = store.Abnormal(600000);
        std::lock_guard lock(events);
        const protocol::AbnormalEvent event{600000, 100000, 11, 0, 1.5f, 3.2f, 2e6f};
        events.FillRange(&event, 0, 0);
    }
    // The next data notice redraws the chart with it.
    platform::MessageTarget::postTo(host.handle(), protocol::UM_DATA_CHANGED, protocol::kDataChangedTicks, 0);
    QCoreApplication::processEvents();
    // Rendered before the markers are read, so that their number and boxes belong to the new
    // event.
    host.Render();
    ASSERT_EQ(chart.markers().size(), 1u);
    const charts::MinuteMarker marker = chart.markers().front();
    // The event has no 10.3 in it; the marker's price is that of the minute line at 10:00.
    EXPECT_FLOAT_EQ(marker.price, 10.3f);
    // The marker's box is in the chart's own coordinates, while the host expects its own, so the
    // point is converted first.
    const QPoint onIt = chart.LocalToHost(QPoint(marker.box.left + 7, marker.box.top + 7));
    host.ForwardMessage(ui::WM_MOUSEHOVER, 0, ui::MakePointLParam(onIt.x(), onIt.y()));
    const QString expected = EventTooltip(std::span(&marker.event, 1), marker.price);
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(host.lastTooltip(), expected);

    // Esc on the chart without a crosshair leaves the view: 15006 with wParam 0.
    press(Qt::Key_Escape);
    // The request to leave may arrive after the key press has returned, so the test waits for it.
    // It searches the whole record, since other messages may have come in between.
    ASSERT_TRUE(testsupport::waitFor([&] {
        return std::any_of(mainWindow.received.begin(), mainWindow.received.end(), [](const Received& r) {
            return r.message == UM_OPEN_SECURITY && r.wParam == kLeaveView;
        });
    }));
}

// The picture's size follows the pixel ratio, not just the window: at 2.0 the 1000 by 600 window
// gives 2000 by 1200 pixels.
TEST_F(QuotationHost, ThePictureIsTakenAtTheScreensPixelRatio)
{
    open(0);
    testsupport::TempDir dir;
    for (const qreal ratio : {1.0, 2.0}) {
        host.SetDevicePixelRatioOverride(ratio);
        // The ratio is part of the name, so the second picture can't be mistaken for the first.
        const QString file = dir.file(QStringLiteral("quotation-%1.png").arg(ratio));
        // Stands in for the file dialog, which would block the test waiting for a user.
        host.setPictureFileChooser([file] { return file; });
        host.screenMenu()->actions().front()->trigger();
        const QImage picture(file);
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), QSize(int(kWidth * ratio), int(kHeight * ratio)));
    }
    // Cancelling the file choice writes nothing.
    host.setPictureFileChooser([] { return QString(); });
    host.OnCommand(ID_EXPORT_PICTURE);
}

} // namespace
