// Bar replay in the quotation host, through its menu and real key events: started at the
// crosshair's bar from the K-line menu's "复盘" submenu, stepped with →, played from the menu,
// ended with Esc; another security ends it. Writes build/artifacts/replay.png.

#include "ui/quotes/WndQuotation.h"

#include "tests/charts/KLineTestSupport.h"
#include "tests/quotes/QuoteTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

settings::CColorScheme& classic()
{
    static settings::CColorScheme scheme;
    static const bool loaded = !scheme.LoadSchemeFrom(QStringLiteral(TULVE_SCHEME_DIR), 0).isEmpty();
    EXPECT_TRUE(loaded);
    return scheme;
}

TEST(ReplayInTheQuotationHost, TheMenuStartsItAtTheCrosshairKeysStepAndEndIt)
{
    platform::ManualClock clock;
    clock.setLocal(2024, 10, 16, 16, 0, 0); // after the close: the timer asks for nothing
    store::MarketStore store;
    quotetest::CaptureSender sender;
    quotetest::addSecurities(
        store, {quotetest::security(0, 600000, QStringLiteral("浦发银行"), "PFYH", protocol::kKindAShare),
                quotetest::security(0, 600004, QStringLiteral("白云机场"), "BYJC", protocol::kKindAShare)});
    for (const std::int32_t code : {600000, 600004})
        store.area().quoteRows.push_back({*store.Security(0, code), {}});
    for (auto& row : store.area().quoteRows)
        store.area().quoteOrder.push_back(&row);
    quotes::QuotationTimings timings{60000};
    timings.replaySecondMs = 20;
    quotes::CWndQuotation host(classic(), store, sender, nullptr, clock, timings);
    host.resize(1000, 600);
    host.SetSecurity(store.area().quoteOrder.front()->record, 0);
    host.show();
    QCoreApplication::processEvents();
    const auto key = [&](int qtKey) {
        QKeyEvent e(QEvent::KeyPress, qtKey, Qt::NoModifier);
        QCoreApplication::sendEvent(&host, &e);
        QCoreApplication::processEvents();
    };
    const auto click = [&](QPoint p) {
        for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, QPointF(p), QPointF(host.mapToGlobal(p)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&host, &e);
        }
    };
    key(Qt::Key_F5); // the K-line set, which empties the daily cache and asks for it again
    const std::vector<protocol::DailyKLine> days = klinetest::walk(QDate(2024, 10, 15), 300, 9);
    klinetest::putDaily(store, days, true, 600000);
    quotes::CQuotationCanva& canvas = host.canvas();
    ui::CKLineWnd& chart = canvas.klineChart();
    chart.Invalidate(ui::kInvalidateFore | ui::kInvalidateBack); // as the K-line answer's notice does
    host.Render();
    ASSERT_FALSE(chart.bars().empty());
    const auto newest = [&] {
        host.Render();
        return int(chart.bars().front().kline.date);
    };

    QMenu* replay = nullptr;
    for (QAction* action : host.klineMenu()->actions())
        if (action->menu() && action->text() == QStringLiteral("复盘"))
            replay = action->menu();
    ASSERT_TRUE(replay);
    const QList<QAction*> items = replay->actions();
    ASSERT_EQ(items.size(), workbench::kReplayCommandCount);
    // An item of the submenu as the user finds it on opening the menu.
    const auto item = [&](int id) {
        emit replay->aboutToShow();
        for (QAction* action : items)
            if (action->data().toInt() == id)
                return action;
        ADD_FAILURE() << id;
        return items.front();
    };

    // The crosshair on a bar forty from the newest, then replay from there.
    const ui::Rect plot = chart.PricePlotRect();
    click(QPoint(plot.left + plot.width() / 2, plot.top + 50));
    ASSERT_NE(canvas.klineCursor().shown, ui::kCursorHidden);
    while (canvas.klineCursor().index < 40)
        key(Qt::Key_Left);
    const int start = canvas.klineCursor().index;
    item(quotes::ID_REPLAY_BEGIN)->trigger();
    ASSERT_TRUE(host.barReplay().active());
    EXPECT_EQ(newest(), int(days[std::size_t(start)].date));
    EXPECT_EQ(canvas.klineCursor().index, 0);

    for (int i = 1; i <= 10; ++i) {
        key(i % 2 ? Qt::Key_Right : Qt::Key_Space);
        EXPECT_EQ(newest(), int(days[std::size_t(start - i)].date));
    }
    item(quotes::ID_REPLAY_STEP)->trigger();
    EXPECT_EQ(newest(), int(days[std::size_t(start - 11)].date));
    // The info panel follows the newest bar shown.
    EXPECT_TRUE(host.klineInfoPanel().isVisible());
    EXPECT_EQ(canvas.klineCursor().index, 0);
    const std::vector<ui::InfoPanelText> texts = host.klineInfoPanel().wnd().canva().Texts();
    const auto close = std::find_if(texts.begin(), texts.end(), [](const ui::InfoPanelText& t) {
        return t.text == QStringLiteral("收 盘:");
    });
    ASSERT_TRUE(close != texts.end() && close + 1 != texts.end());
    EXPECT_EQ((close + 1)->text, QString::asprintf("%.2f", double(days[std::size_t(start - 11)].close)));

    const QImage picture = host.Render();
    QDir().mkpath(testsupport::artifactsDir());
    ASSERT_TRUE(picture.save(QDir(testsupport::artifactsDir()).filePath(QStringLiteral("replay.png"))));

    // Played from the menu up to the newest bar, paused there.
    item(quotes::ID_REPLAY_PLAY_10)->trigger();
    EXPECT_EQ(host.barReplay().speed(), 10);
    const QDeadlineTimer deadline(10000);
    while (host.barReplay().speed() != 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(host.barReplay().speed(), 0);
    EXPECT_EQ(newest(), int(days[0].date));

    // The submenu offers the commands after the start only during replay.
    const auto enabledAfterStart = [&] {
        emit replay->aboutToShow();
        int enabled = 0;
        for (QAction* action : items)
            enabled += action->data().toInt() != quotes::ID_REPLAY_BEGIN && action->isEnabled();
        return enabled;
    };
    EXPECT_EQ(enabledAfterStart(), workbench::kReplayCommandCount - 1);

    // Esc ends replay, not the chart view; the next Esc (no crosshair now) leaves the view.
    quotetest::RecordingWindow mainWindow;
    host.setMainWindow(mainWindow.handle());
    const auto leftView = [&] {
        QCoreApplication::processEvents();
        return std::count_if(
            mainWindow.received.begin(), mainWindow.received.end(),
            [](const quotetest::Received& r) { return r.message == quotes::UM_OPEN_SECURITY; });
    };
    key(Qt::Key_Escape);
    EXPECT_FALSE(host.barReplay().active());
    EXPECT_EQ(leftView(), 0);
    EXPECT_EQ(newest(), int(days[0].date));
    EXPECT_EQ(enabledAfterStart(), 0);
    key(Qt::Key_Escape);
    EXPECT_EQ(leftView(), 1);
    host.setMainWindow(0);

    // Without a crosshair, replay starts at the bar the menu was opened over.
    ASSERT_EQ(canvas.klineCursor().shown, ui::kCursorHidden);
    const QPoint over(plot.left + plot.width() / 3, plot.top + 50);
    const int bar = chart.BarAtPixel(over.x());
    ASSERT_GT(bar, 0);
    {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(over), QPointF(host.mapToGlobal(over)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&host, &e);
    }
    host.klineMenu()->hide();
    ASSERT_EQ(canvas.klineCursor().shown, ui::kCursorHidden);
    item(quotes::ID_REPLAY_BEGIN)->trigger();
    ASSERT_TRUE(host.barReplay().active());
    EXPECT_EQ(newest(), int(days[std::size_t(bar)].date));

    // Hiding the view pauses playing.
    item(quotes::ID_REPLAY_PLAY_1)->trigger();
    EXPECT_EQ(host.barReplay().speed(), 1);
    host.hide();
    EXPECT_EQ(host.barReplay().speed(), 0);
    EXPECT_TRUE(host.barReplay().active());
    host.show();
    QCoreApplication::processEvents();

    // Another security ends replay.
    ASSERT_TRUE(host.barReplay().active());
    key(Qt::Key_PageDown);
    EXPECT_EQ(host.code(), 600004);
    EXPECT_FALSE(host.barReplay().active());
}

} // namespace
