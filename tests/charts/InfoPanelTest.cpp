// The info panel: its K-line and minute texts and colours from hand-built bars and minute lines,
// what it draws, and its mouse: a click and move drags the panel, other moves reach the chart.

#include "ui/charts/InfoPanel.h"
#include "store/MarketStore.h"
#include "tests/ui/UiTestSupport.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace uitest;
using protocol::ChartBar;
using ui::CInfoPanelDlg;
using ui::InfoPanelText;

// A non-zero time, written as hours and minutes like 1035, marks the bar as intraday and gives the
// panel one more text. Volume and amount are fixed, so the tests that read them expect the same
// two texts for each bar.
ChartBar Bar(std::int32_t date, float open, float high, float low, float close, std::int16_t time = 0)
{
    ChartBar b{};
    b.kline.date = date;
    b.kline.open = open;
    b.kline.high = high;
    b.kline.low = low;
    b.kline.close = close;
    b.kline.volume = 12345;
    b.kline.amount = 98765432.0f;
    b.intraday = time ? 1 : 0;
    b.time = time;
    return b;
}

std::vector<QString> Strings(const std::vector<InfoPanelText>& texts)
{
    std::vector<QString> out;
    for (const InfoPanelText& t : texts)
        out.push_back(t.text);
    return out;
}

// Members are destroyed in reverse order, so the panel goes before the owner it was given, the
// owner before its root view, and the view before the event list it writes to. Keep that order
// when adding members.
class InfoPanelTest : public ::testing::Test
{
protected:
    InfoPanelTest() : owner(scheme.scheme), panel(scheme.scheme, &owner)
    {
        owner.resize(400, 300);
        // The probe records the messages that reach the owner, which is how the mouse test sees
        // what the panel passes on.
        owner.AttachRoot(&probe);
        // The panel reads through these pointers and callbacks when it builds its texts. A test
        // can therefore change a cursor, windowFirst or row and ask for the texts again without
        // notifying the panel.
        ui::InfoPanelSource& s = panel.source();
        s.area = &store.area();
        s.klineCursor = &kline;
        s.minuteCursor = &minute;
        s.windowFirst = [this] { return windowFirst; };
        s.minuteRow = [this] { return row; };
    }

    void SetBars(const std::vector<ChartBar>& bars)
    {
        auto& series = store.area().chartBars;
        std::lock_guard lock(series);
        series.Clear();
        // The last argument is the index of the last bar, not a count. Clearing and filling share
        // one lock, so a reader that takes it never meets a half-filled list.
        series.FillRange(bars.data(), 0, std::int32_t(bars.size()) - 1);
    }
    std::vector<InfoPanelText> Texts() { return panel.wnd().canva().Texts(); }

    TestScheme scheme;
    store::MarketStore store;
    std::vector<EventRecord> events;
    ProbeView probe{&events};
    ui::CContainerWnd owner;
    CInfoPanelDlg panel;
    ui::ChartCursor kline;
    ui::ChartCursor minute;
    // Cursor index of the first bar in the list; a bar's place in the list is the cursor index
    // minus this.
    int windowFirst = 0;
    // Index of the detail slot shown in minute mode; -1 means there is none.
    int row = 0;
};

TEST_F(InfoPanelTest, KLineTexts)
{
    const QString dateLines[] = {QStringLiteral("时 间:"), QStringLiteral("2013/05/20")};
    struct Case
    {
        ChartBar bar;
        std::vector<const char*> values; // after the date (and time) lines: 开 收 ... 振幅
        QString time;
    };
    // The change is measured against the bar's own close: (11 - 10) / 11 = 9.09%. The range is
    // measured against the low: (11.5 - 9.8) / 9.8 = 17.35%. The amount is shown in ten thousands,
    // so 98765432 becomes 9877.
    const Case cases[] = {
        {Bar(20130520, 10, 11.5f, 9.8f, 11),
         {"10.00", "11.50", "9.80", "11.00", "12345", "9877", "9.09%", "17.35%"},
         {}},
        {Bar(20130520, 10, 11, 9, 10, 1035),
         {"10.00", "11.00", "9.00", "10.00", "12345", "9877", "0.00%", "22.22%"},
         QStringLiteral("10:35")},
        // The divisor of 涨幅 (close) and of 振幅 (low) is 0.
        {Bar(20130520, 10, 11, 0, 0),
         {"10.00", "11.00", "0.00", "0.00", "12345", "9877", "0.00%", "0.00%"},
         {}},
    };
    for (const Case& c : cases) {
        // The bar in front has 1 for all its prices, so picking the wrong bar, or measuring the
        // change from the previous close, would show at once.
        SetBars({Bar(20130521, 1, 1, 1, 1), c.bar});
        windowFirst = 40;
        kline.index = 41; // the second bar of the list
        const std::vector<QString> texts = Strings(Texts());
        const int timeLines = c.time.isEmpty() ? 0 : 1;
        // A date label with its value and eight more pairs make 18 texts. An intraday bar adds the
        // time, which has no label of its own.
        ASSERT_EQ(texts.size(), std::size_t(18 + timeLines));
        EXPECT_EQ(texts[0], dateLines[0]);
        EXPECT_EQ(texts[1], dateLines[1]);
        if (timeLines) {
            EXPECT_EQ(texts[2], c.time);
        }
        const QString labels[] = {QStringLiteral("开 盘:"),  QStringLiteral("最 高:"),
                                  QStringLiteral("最 低:"),  QStringLiteral("收 盘:"),
                                  QStringLiteral("成交量:"), QStringLiteral("成交金额:"),
                                  QStringLiteral("涨 幅:"),  QStringLiteral("振 幅:")};
        for (std::size_t i = 0; i < 8; ++i) {
            // Labels and values alternate after the date and time. For a daily bar the volume, i =
            // 4, has its label at 10 and its value at 11.
            EXPECT_EQ(texts[2 + timeLines + 2 * i], labels[i]);
            EXPECT_EQ(texts[3 + timeLines + 2 * i], QString::fromLatin1(c.values[i])) << i;
        }
    }

    // Outside the list: nothing.
    for (int index : {39, 42, -1}) {
        // windowFirst is still 40 and the list holds two bars, so 39 lies just before it and 42
        // just past it.
        kline.index = index;
        EXPECT_TRUE(Texts().empty()) << index;
    }
}

TEST_F(InfoPanelTest, TextLinesStepDownAndAlign)
{
    // The time makes this the longest list the K-line mode gives in these tests, so it is the one
    // to check against the panel height.
    SetBars({Bar(20130520, 10, 11.5f, 9.8f, 11, 1035)});
    kline.index = 0;
    const std::vector<InfoPanelText> texts = Texts();
    ASSERT_EQ(texts.size(), 19u);
    const int width = panel.wnd().width();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Lines are 15 high inside a margin of 3. The last one, i = 18, runs from 273 to 288, so
        // the panel must be at least 291 high.
        EXPECT_EQ(texts[i].rect, (ui::Rect{3, 3 + 15 * int(i), width - 3, 18 + 15 * int(i)})) << i;
        EXPECT_EQ(texts[i].colour, kNormalText2);
    }
    EXPECT_FALSE(texts[0].rightAligned);
    EXPECT_TRUE(texts[1].rightAligned);
    EXPECT_TRUE(texts[2].rightAligned) << "the time line is a value";
    // Every line fits in the panel.
    EXPECT_LE(texts.back().rect.bottom, panel.height() - 3);
}

TEST_F(InfoPanelTest, MinuteTextsAndColours)
{
    store::DetailSlot& slot = store.area().detailSlots[3];
    slot.detail.snapshot.prevClose = 10.0f;
    slot.detail.tradingDate = 20240105;
    // Index 0 is 09:30 and 120 is 11:30; the lunch break has no points, so 121 is already 13:01
    // and 240 is 15:00.
    slot.minuteLine.assign(241, store::MinutePoint{});
    auto point = [&](int index, float price, float average) {
        store::MinutePoint& m = slot.minuteLine[std::size_t(index)];
        m.price = price;
        m.average = average;
        m.volume = 300;
        m.amount = 315000.4f;
    };
    point(120, 10.5f, 9.9f);
    point(121, 9.5f, 10.0f);
    // From here on the panel follows the minute cursor and minuteRow instead of the K-line cursor.
    panel.source().chartMode = ui::kChartModeMinute;
    row = 3;

    minute.index = 120;
    std::vector<InfoPanelText> t = Texts();
    ASSERT_EQ(t.size(), 12u);
    const std::vector<QString> expected = {
        QStringLiteral("时 间:"), QStringLiteral("01/05 11:30"), QStringLiteral("最新价:"),
        QStringLiteral("10.50"),  QStringLiteral("涨 跌:"),      QStringLiteral("0.50"),
        QStringLiteral("均 价:"), QStringLiteral("9.90"),        QStringLiteral("成交量:"),
        QStringLiteral("300"),    QStringLiteral("成交金额:"),   QStringLiteral("315000")};
    EXPECT_EQ(Strings(t), expected);
    // Price and change are coloured by the price against the previous close of 10, the average by
    // its own comparison. That is why 10.50 is high while the average of 9.90 beside it is low.
    const QColor colours[] = {kNormalText2, kNormalText2, kNormalText2, kHigh,
                              kNormalText2, kHigh,        kNormalText2, kLow,
                              kNormalText2, kValueText1,  kNormalText2, kValueText1};
    for (std::size_t i = 0; i < t.size(); ++i)
        EXPECT_EQ(t[i].colour, colours[i]) << i;

    minute.index = 121;
    t = Texts();
    ASSERT_EQ(t.size(), 12u);
    EXPECT_EQ(t[1].text, QStringLiteral("01/05 13:01"));
    EXPECT_EQ(t[3].colour, kLow);
    // A fall carries its minus sign; the rise of 0.50 above is written without a plus.
    EXPECT_EQ(t[5].text, QStringLiteral("-0.50"));
    EXPECT_EQ(t[5].colour, kLow);
    EXPECT_EQ(t[7].colour, kEqual) << "the average equals the previous close";

    // The line holds 241 points, so this is the first index past its end.
    minute.index = 241;
    EXPECT_TRUE(Texts().empty()) << "past the minute line";
    // Back to a valid minute, so that the missing slot alone empties the texts.
    minute.index = 120;
    row = -1;
    EXPECT_TRUE(Texts().empty()) << "no slot";
}

TEST_F(InfoPanelTest, DrawsTheFrameAndTheTexts)
{
    SetBars({Bar(20130520, 10, 11.5f, 9.8f, 11)});
    kline.index = 0;
    // A fixed pixel format without alpha lets the colours be compared directly.
    const QImage image = panel.wnd().Render().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.width(), panel.wnd().width());
    EXPECT_EQ(pixel(image, 0, 0), kPreDefined1);
    EXPECT_EQ(pixel(image, image.width() - 1, image.height() - 1), kPreDefined1);
    const int w = image.width();
    // Labels on the left of their line, values on the right of theirs.
    EXPECT_GT(countColor(image, kNormalText2, QRect(3, 3, w / 3, 15)), 10) << "时 间:";
    // The first line holds just a label, so its right third must be free of text colour; the
    // second line holds the date, which belongs there. The counts ask for more than 10 pixels
    // rather than an exact number, since glyph shapes depend on the font.
    EXPECT_EQ(countColor(image, kNormalText2, QRect(2 * w / 3, 3, w / 3 - 3, 15)), 0);
    EXPECT_GT(countColor(image, kNormalText2, QRect(2 * w / 3, 18, w / 3 - 3, 15)), 10) << "the date";
    image.save(testsupport::artifactsDir() + QStringLiteral("/info-panel.png"));
}

// button is the one that caused the event, buttons the state during it, so a move passes
// Qt::NoButton first. The screen position is worked out when the event is built and goes stale if
// the widget moves afterwards.
QMouseEvent MouseEvent(QEvent::Type type, QWidget& w, QPoint local, Qt::MouseButton button,
                       Qt::MouseButtons buttons)
{
    return QMouseEvent(type, QPointF(local), QPointF(w.mapToGlobal(local)), button, buttons, Qt::NoModifier);
}

TEST_F(InfoPanelTest, ADragMovesThePanelAndOtherMovesReachTheChart)
{
    owner.move(100, 100);
    owner.show();
    panel.MoveTo(owner.mapToGlobal(QPoint(5, 30)));
    panel.show();
    ui::CInfoPanelWnd& wnd = panel.wnd();
    ASSERT_EQ(wnd.mouseTarget(), &owner);

    // A move without the button goes on to the owner, in its client coordinates.
    QMouseEvent hover = MouseEvent(QEvent::MouseMove, wnd, {10, 10}, Qt::NoButton, Qt::NoButton);
    QApplication::sendEvent(&wnd, &hover);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, ui::WM_MOUSEMOVE);
    // The point goes through screen coordinates, because the panel's own origin is not the
    // owner's.
    EXPECT_EQ(events[0].point, owner.mapFromGlobal(wnd.mapToGlobal(QPoint(10, 10))));
    EXPECT_EQ(events[0].wParam, 0u);

    // Press, move with the button held: the panel follows the pointer and nothing reaches the chart.
    const QPoint before = panel.pos();
    QMouseEvent press = MouseEvent(QEvent::MouseButtonPress, wnd, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    QApplication::sendEvent(&wnd, &press);
    EXPECT_EQ(wnd.dragging(), 1);
    // Taken before the first move. The panel shifts under the pointer during the drag, so mapping
    // (10, 10) again later would give another screen point.
    const QPoint grabbed = wnd.mapToGlobal(QPoint(10, 10));
    // Both steps are measured from the grab point, so the second leaves the panel at before + (50,
    // 20), not at the sum of the two.
    for (QPoint step : {QPoint(20, 5), QPoint(50, 20)}) {
        QMouseEvent drag(QEvent::MouseMove, QPointF(10, 10), QPointF(grabbed + step), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&wnd, &drag);
        EXPECT_EQ(panel.pos(), before + step);
    }
    // This reads 0 while the button is still down, so it does not tell whether the button is held.
    EXPECT_EQ(wnd.dragging(), 0);
    EXPECT_EQ(events.size(), 1u);
    QMouseEvent release = MouseEvent(QEvent::MouseButtonRelease, wnd, {10, 10}, Qt::LeftButton, Qt::NoButton);
    QApplication::sendEvent(&wnd, &release);

    // After the release, a move with the button held that did not start on the panel passes
    // through with the button state.
    const QPoint after = panel.pos();
    QMouseEvent held = MouseEvent(QEvent::MouseMove, wnd, {20, 20}, Qt::NoButton, Qt::LeftButton);
    QApplication::sendEvent(&wnd, &held);
    EXPECT_EQ(panel.pos(), after);
    // The hover and this move are the two events, so neither the press nor the release was passed
    // on to the owner.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].wParam, ui::MK_LBUTTON);
    EXPECT_EQ(events[1].point, owner.mapFromGlobal(wnd.mapToGlobal(QPoint(20, 20))));
}

TEST_F(InfoPanelTest, StartsBelowTheOwnersCornerAndFillsItself)
{
    ui::CContainerWnd host(scheme.scheme);
    // Moved before the panel is built, because the panel takes its place from the owner's position
    // during construction.
    host.move(200, 150);
    CInfoPanelDlg p(scheme.scheme, &host);
    EXPECT_EQ(p.pos(), host.mapToGlobal(QPoint(5, 30)));
    EXPECT_EQ(p.wnd().geometry(), p.rect());
    p.show();
    p.resize(150, 320);
    // The inner window may follow the new size only once events are processed. The wait's own
    // result is not used; the check after it reports a timeout.
    testsupport::waitFor([&] { return p.wnd().size() == QSize(150, 320); }, std::chrono::seconds(5));
    EXPECT_EQ(p.wnd().size(), QSize(150, 320));
    EXPECT_EQ(p.wnd().canva().rect(), (ui::Rect{0, 0, 150, 320}));
}

} // namespace
