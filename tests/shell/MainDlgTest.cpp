// The quote main window against the in-process marketsim on loopback, offscreen: the first login
// result opens it with the lists, sectors and summary; its menus and ids; view switching; the
// keyboard wizard's special entries; the ranking notice reaching the list; the tray; commands while
// the server is gone; closing with its waits. The index status bar's layout without a window.

#include "download/DataDownLoadThread.h"
#include "messages/DlgMessageBox.h"
#include "settings/ColorScheme.h"
#include "settings/SettingsIds.h"
#include "store/BarAssembly.h"
#include "store/StockCacheHandler.h"
#include "tests/shell/MainTestSupport.h"
#include "ui/alerts/DlgPriceAlerts.h"
#include "ui/alerts/PriceAlertMonitor.h"
#include "ui/quotes/DealDetailWnd.h"
#include "ui/quotes/KeyWizard.h"
#include "ui/quotes/WndGroupView.h"
#include "ui/quotes/WndQuotation.h"
#include "ui/quotes/WndStockList.h"
#include "ui/shell/ComponentCenter.h"
#include "ui/shell/DataDownloadDlg2.h"
#include "ui/shell/StatusBarIndex.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using shell::CMainDlg;

// Each test starts with the main window open, the sample component installed and quotes in the
// stock list. The tests drive the window through commands, key presses and messages, then check
// the shown view, the shared store and the simulator's request counters. What depends on a server
// answer or a later turn of the event loop is polled with waitFor; effects of a sent message are
// checked directly. The server, connection and app folder come from the base fixtures.
class MainWindow : public maintest::MainFixture
{
protected:
    void SetUp() override
    {
        MainFixture::SetUp();
        // The sample component, where the window loads it from.
        QDir().mkpath(app.file(QStringLiteral("Components")));
        // QFile::copy neither creates folders nor overwrites, so the Components folder must exist
        // first. A failed ASSERT here ends SetUp and googletest then skips the test body.
        ASSERT_TRUE(QFile::copy(
            QDir(testsupport::builtAppDir()).filePath(QString::fromLatin1(shell::kComponentLibrary)),
            app.file(QString::fromLatin1(shell::kComponentLibrary))));
        // The library has to be in place before the window starts, because the menu test expects
        // the component in the popup.
        startMain();
        // Test bodies take lines such as quoteOrder.back() without checking for an empty list, so
        // they rely on this wait.
        ASSERT_TRUE(waitForQuotes()) << "the stock list showed no quotes";
    }

    // The one view on screen, or -1 when there are none or several.
    int shownView() const
    {
        // A second visible view ends the search at once: with views 0 and 2 visible, shown becomes
        // 0 and i = 2 returns -1. Comparing the result with one view therefore also proves that
        // the others are hidden.
        int shown = -1;
        for (int i = 0; i < shell::kViewCount; ++i) {
            if (window->view(i)->isVisible()) {
                if (shown >= 0)
                    return -1;
                shown = i;
            }
        }
        return shown;
    }
    // Stands in for a choice made in the keyboard wizard. The entry travels as an address in
    // wParam, so it must live until the message is handled; a temporary passed by a test lasts
    // until this call returns.
    void choose(const quotes::WizardEntry& entry)
    {
        platform::MessageTarget::sendTo(window->handle(), quotes::UM_WIZARD_CHOSEN,
                                        platform::WParam(reinterpret_cast<std::uintptr_t>(&entry)));
    }
};

TEST_F(MainWindow, FirstLoginShowsItMaximisedWithListsSectorsAndSummary)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvane"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMaximized());
    EXPECT_EQ(window->watch().loggedIn(), shell::CMainWatch::kLoggedIn);
    EXPECT_EQ(window->watch().userId(), QStringLiteral("u1001"));
    EXPECT_EQ(shownView(), shell::kViewStockList);
    // These two counts are exact, so a repeated request fails as well as a missing one. The
    // summary has a lower bound only.
    EXPECT_EQ(requests(protocol::MSG_SECURITY_LIST), 2u);
    EXPECT_EQ(requests(protocol::MSG_SECTORS), 2u);
    EXPECT_GE(requests(protocol::MSG_MARKET_SUMMARY), 1u);

    // The sector lists arrived: the three popups and the list's drop-downs hold them alike.
    ASSERT_TRUE(testsupport::waitFor([&] { return !window->sectorMenu(0)->actions().isEmpty(); }));
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        // The expected items are built from the same store the window reads, so the test does not
        // depend on which sectors the simulator sends.
        const auto items = quotes::SectorMenuItems(store.area(), kind);
        const QList<QAction*> actions = window->sectorMenu(kind)->actions();
        // Stops the test before the loop below could index past the end of a shorter menu.
        ASSERT_EQ(actions.size(), qsizetype(items.size()));
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(actions[qsizetype(i)]->text(), items[i].first);
            // Each kind has its own block of 1000 ids: the third item (i = 2) of kind 1 is
            // ID_SECTOR_FIRST + 1002. A kind with more than 1000 items would run into the next
            // block.
            EXPECT_EQ(actions[qsizetype(i)]->data().toInt(), quotes::ID_SECTOR_FIRST + 1000 * kind + int(i));
        }
        // The sector drop-downs are category buttons 3 to 5, for kinds 0 to 2.
        const QList<QAction*> dropDown = window->stockList().categoryButton(3 + kind)->menu()->actions();
        ASSERT_EQ(dropDown.size(), actions.size());
        EXPECT_EQ(dropDown.front()->text(), actions.front()->text());
    }
    // The index status bar shows both indexes once the summary is in.
    ASSERT_TRUE(testsupport::waitFor([&] {
        const protocol::MarketSummary summary = store.area().Summary();
        return summary.markets[0].last > 0 && summary.markets[1].last > 0;
    }));
    EXPECT_EQ(window->indexBar().height(), shell::kIndexBarHeight);
    // QRect::bottom() is the last row inside the rectangle, hence the - 1 here and the + 1 below.
    // Together the two checks prove that the view and the bar meet without gap or overlap and that
    // the bar ends at the window's edge.
    EXPECT_EQ(window->indexBar().geometry().bottom(), window->height() - 1);
    EXPECT_EQ(window->view(0)->geometry().bottom() + 1, window->indexBar().geometry().top());
    // An index without a value adds just its name, so two empty blocks would give two cells. More
    // than four needs figures.
    EXPECT_GT(window->indexBar().cells().size(), 4u);
    picture(window.get(), QStringLiteral("main-window-test.png"));
}

TEST_F(MainWindow, MenuHasEveryItemWithItsId)
{
    // Texts are compared whole, including the & that marks a shortcut key.
    const std::pair<int, const char16_t*> items[] = {
        {shell::ID_SETTINGS, u"系统设定"},
        {shell::ID_DATA_DOWNLOAD, u"数据下载"},
        {shell::ID_APP_EXIT, u"退出"},
        {quotes::ID_SH_INDEX, u"上证指数"},
        {quotes::ID_SH_A, u"上证A股"},
        {quotes::ID_SH_B, u"上证B股"},
        {quotes::ID_SZ_INDEX, u"深证指数"},
        {quotes::ID_SZ_A, u"深证A股"},
        {quotes::ID_SZ_B, u"深证B股"},
        {quotes::ID_SZ_SMALL_MEDIUM, u"中小板"},
        {quotes::ID_SZ_GROWTH, u"创业板"},
        {quotes::ID_ALL_INDEX, u"深沪指数"},
        {quotes::ID_ALL_A, u"深沪A股"},
        {quotes::ID_ALL_B, u"深沪B股"},
        {shell::ID_VIEW_RANKINGS, u"综合排名"},
        {shell::ID_VIEW_MULTI_STOCK, u"多股同列"},
        {shell::ID_SYSTEM_MESSAGES, u"系统消息"},
        {shell::ID_HELP_ABOUT, u"关于软件"},
        {shell::IDM_ABOUTBOX, u"关于 Corvane(&A)..."},
    };
    for (const auto& [id, text] : items) {
        SCOPED_TRACE(id);
        QAction* item = window->action(id);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), QString::fromUtf16(text));
    }
    QStringList bar;
    for (QAction* popup : window->menuBar()->actions())
        bar << popup->text();
    // Comparing the whole list checks the order of the popups as well as their names.
    EXPECT_EQ(bar, (QStringList{QStringLiteral("系统"), QStringLiteral("报价"), QStringLiteral("查看"),
                                QStringLiteral("组件"), QStringLiteral("帮助")}));
    EXPECT_EQ(window->sectorMenu(0)->menuAction()->data().toInt(), shell::ID_MENU_INDUSTRY);
    EXPECT_EQ(window->sectorMenu(2)->menuAction()->data().toInt(), shell::ID_MENU_REGION);

    // The components popup: the sample component at 35000; its menu item shows its notice.
    const QList<QAction*> components = window->componentsMenu()->actions();
    ASSERT_EQ(components.size(), 1);
    EXPECT_EQ(components.front()->data().toInt(), shell::ID_COMPONENT_FIRST);
    EXPECT_EQ(components.front()->text(), QStringLiteral("行情统计"));
    components.front()->trigger();
    EXPECT_TRUE(testsupport::waitFor([&] { return window->components()->openNotices() == 1; }));
    // A command of no component is refused without harm.
    window->OnCommand(shell::ID_COMPONENT_FIRST + 1);
    // One component is loaded, so the second id of the component range has no target. The count
    // staying at 1 shows that the command opened nothing.
    EXPECT_EQ(window->components()->openNotices(), 1);

    // The About items and the settings run modal dialogs.
    window->action(shell::ID_HELP_ABOUT)->trigger();
    window->action(shell::IDM_ABOUTBOX)->trigger();
    window->action(shell::ID_SETTINGS)->trigger();
    // Each modal dialog leaves its title in modals, in the order of the triggers. The size is
    // asserted first because the lines below index into it.
    ASSERT_EQ(modals.size(), 3u);
    EXPECT_EQ(modals[0], QStringLiteral("关于 Corvane"));
    EXPECT_EQ(modals[1], QStringLiteral("关于 Corvane"));
}

TEST_F(MainWindow, ViewsSwitchByCommandAndMessageOneAtATime)
{
    // Table: command, then the view shown and the group view's mode.
    struct Step
    {
        int command;
        int view;
        // -1 where the view is not the group view; the mode is then not compared.
        int mode;
    };
    // The order matters: rankings to multi-stock changes the mode while the group view stays up,
    // and the second rankings step proves that the mode is set again instead of being left over
    // from multi-stock.
    const Step steps[] = {
        {shell::ID_VIEW_RANKINGS, shell::kViewGroup, quotes::kGroupRankings},
        {shell::ID_VIEW_MULTI_STOCK, shell::kViewGroup, quotes::kGroupMultiStock},
        {quotes::ID_SZ_A, shell::kViewStockList, -1},
        {shell::ID_VIEW_RANKINGS, shell::kViewGroup, quotes::kGroupRankings},
        {quotes::ID_SECTOR_FIRST, shell::kViewStockList, -1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        window->OnCommand(step.command);
        // currentView() is what the window has recorded and shownView() is what is visible; both
        // must agree.
        EXPECT_EQ(window->currentView(), step.view);
        EXPECT_EQ(shownView(), step.view);
        if (step.mode >= 0) {
            EXPECT_EQ(window->groupView().mode(), step.mode);
        }
    }
    EXPECT_EQ(window->stockList().currentCommand(), quotes::ID_SECTOR_FIRST);

    // Enter on a line: the quotation screen of that security (15006 from the list).
    window->OnCommand(quotes::ID_SH_A);
    ASSERT_TRUE(testsupport::waitFor([&] { return store.area().quoteOrder.size() > 2; }));
    window->stockList().list().Select(2, 0);
    // The code is copied before Enter, so the expected value stays fixed even if the list changes
    // its order afterwards.
    const std::int32_t chosen = store.area().quoteOrder[2]->record.base.code;
    press(&window->stockList(), Qt::Key_Return);
    EXPECT_EQ(shownView(), shell::kViewQuotation);
    EXPECT_EQ(window->quotation().code(), chosen);
    EXPECT_EQ(window->quotation().orderPosition(), 2);

    // Escape leaves the deal detail and the group view for the list; in the list it stays.
    window->ShowDealDetail();
    EXPECT_EQ(shownView(), shell::kViewDealDetail);
    // The security is at this point both the one in the quotation screen and the list's selected
    // line, and slot 0 must have been set to it.
    EXPECT_EQ(store.area().detailSlots[0].code, chosen);
    press(&window->dealDetail(), Qt::Key_Escape);
    EXPECT_EQ(shownView(), shell::kViewStockList);
    window->OnCommand(shell::ID_VIEW_RANKINGS);
    press(&window->groupView(), Qt::Key_Escape);
    EXPECT_EQ(shownView(), shell::kViewStockList);
    press(&window->stockList(), Qt::Key_Escape);
    EXPECT_EQ(shownView(), shell::kViewStockList);
}

TEST_F(MainWindow, TypingOpensTheWizardAndItsSpecialEntriesOpenTheirViews)
{
    window->resize(900, 700);
    press(&window->stockList(), Qt::Key_6, Qt::NoModifier, QStringLiteral("6"));
    quotes::CWndKeyWizard& wizard = window->wizard();
    ASSERT_TRUE(wizard.isVisible());
    // The key that opened the wizard is not lost: it becomes the first character of the search
    // text.
    EXPECT_EQ(wizard.edit().text(), QStringLiteral("6"));
    EXPECT_EQ(wizard.owner(), window->handle());
    // bottomRight() is the last pixel inside the frame. For a window of 900 by 700 that is the
    // local point (899, 699), mapped to global coordinates because the wizard's frame is given in
    // those.
    EXPECT_EQ(wizard.frameGeometry().bottomRight(),
              window->mapToGlobal(QPoint(window->width() - 1, window->height() - 1)));
    // Letters go in lower case.
    wizard.hide();
    press(&window->quotation(), Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"));
    // The text starts afresh each time the wizard opens: it is "a" and not "6a".
    EXPECT_EQ(wizard.edit().text(), QStringLiteral("a"));

    // 6, 1, Enter: the full ranking list 61 is asked for and fills the stock list.
    wizard.hide();
    // The counter covers the whole run, so the check below compares with this starting value.
    const std::uint64_t rankingsBefore = requests(protocol::MSG_RANKING);
    press(&window->stockList(), Qt::Key_6, Qt::NoModifier, QStringLiteral("6"));
    press(&wizard.edit(), Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
    // Guards the front() below, which is undefined on an empty list.
    ASSERT_FALSE(wizard.list().results().empty());
    EXPECT_EQ(wizard.list().results().front().code(), 61);
    press(&wizard.edit(), Qt::Key_Return);
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_EQ(window->stockList().currentCommand(), quotes::ID_RANKING_FIRST + 61);
    EXPECT_EQ(shownView(), shell::kViewStockList);
    // Counted when the server has read it, not when it was sent.
    EXPECT_TRUE(testsupport::waitFor([&] { return requests(protocol::MSG_RANKING) == rankingsBefore + 1; }));
    // Without the window passing the ranking notice on, the list would stay empty.
    ASSERT_TRUE(testsupport::waitFor([&] {
        // The series is its own mutex and is held while it is counted. The test for more than 0 is
        // needed because an empty series and an empty list would also be equal in size.
        store::RankSeries& series = store.Ranking(61);
        std::lock_guard lock(series);
        return series.Count() > 0 && std::int32_t(store.area().quoteOrder.size()) == series.Count();
    })) << "the ranking list did not reach the stock list";

    // Special entry 1: the deal detail of the list's selected line.
    const protocol::SecurityRecord selected = window->stockList().list().SelectedRow()->record;
    choose(quotes::WizardEntry::Special(1, "FSMX", 0));
    EXPECT_EQ(shownView(), shell::kViewDealDetail);
    EXPECT_EQ(store.area().detailSlots[0].code, selected.base.code);

    // A security: from another view its quotation screen; in the list, its line is selected.
    const protocol::SecurityRecord other = store.area().quoteOrder.back()->record;
    choose(quotes::WizardEntry::FromSecurity(other));
    EXPECT_EQ(shownView(), shell::kViewQuotation);
    EXPECT_EQ(window->quotation().code(), other.base.code);
    window->ShowView(shell::kViewStockList, 0);
    choose(quotes::WizardEntry::FromSecurity(other));
    EXPECT_EQ(shownView(), shell::kViewStockList);
    EXPECT_EQ(window->stockList().list().SelectedRow()->record.base.code, other.base.code);
}

TEST_F(MainWindow, TheDealDetailFollowsTheTradesOfItsSecurity)
{
    // The deal detail is opened for the selected line, so there must be one.
    ASSERT_NE(window->stockList().list().SelectedRow(), nullptr);
    window->ShowDealDetail();
    ASSERT_EQ(shownView(), shell::kViewDealDetail);
    // The trades arrive after the view was built: only the forwarded tick notice shows them.
    ASSERT_TRUE(testsupport::waitFor([&] { return window->dealDetail().list().lastLine() >= 0; }))
        << "the deal detail never showed the trades";
    const store::DetailSlot& slot = store.area().detailSlots[0];
    EXPECT_FALSE(slot.ticks.empty());
    // dealOrder has to keep one entry for each trade in ticks.
    EXPECT_EQ(slot.dealOrder.size(), slot.ticks.size());
    picture(window.get(), QStringLiteral("main-window-deal-detail.png"));
}

TEST_F(MainWindow, SummaryMessageFillsTheIndexBarAndSchemeMessageRepaintsTheViews)
{
    // wParam 0: the 56 bytes after the first two of the message become the summary.
    protocol::MarketSummary summary{};
    summary.markets[0].last = 1234.5f;
    summary.markets[0].prevClose = 1200.0f;
    summary.markets[1].last = 987.25f;
    summary.markets[1].prevClose = 1000.0f;
    // The summary starts at offset 2, so the full message has 2 + 56 = 58 bytes. The short one
    // sent later has 20, which leaves 18 after the prefix, too few for a summary.
    QByteArray message(2, '\0');
    message.append(reinterpret_cast<const char*>(&summary), sizeof summary);
    platform::MessageTarget::sendTo(window->handle(), protocol::UM_DATA_CHANGED, shell::kMainSummary, 0,
                                    platform::makePayload(message));
    // sendTo has handled the message when it returns, so no wait is needed. 1234.5 and 987.25 are
    // exact in binary, which makes comparing floats with EXPECT_EQ sound.
    EXPECT_EQ(store.area().Summary().markets[0].last, 1234.5f);
    QStringList texts;
    for (const shell::IndexCell& cell : window->indexBar().cells())
        texts << cell.text;
    EXPECT_TRUE(texts.contains(QStringLiteral("1234.50"))) << texts.join(u' ').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("987.25"))) << texts.join(u' ').toStdString();
    // A message too short for a summary changes nothing.
    platform::MessageTarget::sendTo(window->handle(), protocol::UM_DATA_CHANGED, shell::kMainSummary, 0,
                                    platform::makePayload(QByteArray(20, '\x7f')));
    // Had the short message been copied, its 0x7f bytes would have replaced this value.
    EXPECT_EQ(store.area().Summary().markets[0].last, 1234.5f);

    // wParam 101: the scheme of the settings is read again (the test's has no file: the defaults)
    // and the views draw with it.
    ASSERT_EQ(scheme.scheme.background(), uitest::kBackground);
    platform::MessageTarget::sendTo(window->handle(), protocol::UM_DATA_CHANGED,
                                    settings::kDataChangedScheme);
    const QColor fresh =
        settings::ParseSchemeColor(settings::ColorKeyDefault(settings::ColorKey::Background));
    EXPECT_EQ(scheme.scheme.background(), fresh);
    const QImage list = window->stockList().Render();
    // The sampled pixel lies near the right edge, kToolbarHeight + 2 rows up from the image's last
    // row or so, where the list shows bare background.
    EXPECT_EQ(list.pixelColor(list.width() - 2, list.height() - 2 - quotes::kToolbarHeight), fresh);
}

TEST_F(MainWindow, TrayClickBringsItUpAndFirstOpensTheSystemMessages)
{
    // Leaves the maximised state, so that the double click at the end has something to change.
    window->showNormal();
    ASSERT_FALSE(window->messageBox()->isVisible());
    window->OnTrayNotify(shell::WM_LBUTTONUP_TRAY);
    EXPECT_EQ(window->trayClicked(), -1);
    EXPECT_TRUE(testsupport::waitFor([&] { return window->messageBox()->isVisible(); }));
    window->messageBox()->hide();
    window->OnTrayNotify(shell::WM_LBUTTONUP_TRAY);
    // The first click's message box may open from the event loop. Running it here gives a wrongly
    // queued second opening the chance to show before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->messageBox()->isVisible());
    window->OnTrayNotify(shell::WM_LBUTTONDBLCLK_TRAY);
    EXPECT_TRUE(window->isMaximized());
}

TEST_F(MainWindow, EveryCommandWorksWhileTheServerIsGone)
{
    server.reset();
    // Until the connection has noticed the loss, the commands would still run in the ready state
    // and the test would prove nothing.
    ASSERT_TRUE(testsupport::waitFor([&] { return connection->state() != protocol::CONN_READY; }));
    const int commands[] = {
        quotes::ID_SH_INDEX,       quotes::ID_SZ_GROWTH,        quotes::ID_ALL_B,
        quotes::ID_WATCHLIST,      quotes::ID_SECTOR_FIRST + 5, quotes::ID_RANKING_FIRST + 63,
        shell::ID_VIEW_RANKINGS,   shell::ID_VIEW_MULTI_STOCK,  shell::ID_SYSTEM_MESSAGES,
        shell::ID_DATA_DOWNLOAD,   shell::ID_SETTINGS,          shell::ID_HELP_ABOUT,
        shell::ID_COMPONENT_FIRST, shell::ID_COMPONENT_LAST,    12345};
    for (const int id : commands) {
        SCOPED_TRACE(id);
        window->OnCommand(id);
        // Lets queued work of this command run now, while SCOPED_TRACE still names its id in a
        // failure.
        QCoreApplication::processEvents();
    }
    // Entry 1 opens the deal detail and ranking entries such as 61 lead back to the stock list,
    // which is why the list is expected after the loop.
    for (const int code : {1, 61, 62, 63, 64, 68, 69, 99})
        choose(quotes::WizardEntry::Special(code, "", 0));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(shownView(), shell::kViewStockList);
    ASSERT_NE(window->downloadDialog(), nullptr);
    // Opened by ID_DATA_DOWNLOAD in the loop above; the commands and entries after it must leave
    // it open.
    EXPECT_TRUE(window->downloadDialog()->isVisible());
}

TEST_F(MainWindow, ExitClosesWithItsWaitsAndTheDownloadIsWired)
{
    ASSERT_NE(window->downloadThread(), nullptr);
    // The connection passes download answers to the handle registered here, so it must be the
    // download thread's.
    EXPECT_EQ(connection->targets().get(protocol::ProtocolTargets::DownloadManager),
              window->downloadThread()->handle());
    window->OnCommand(shell::ID_DATA_DOWNLOAD);
    ASSERT_NE(window->downloadDialog(), nullptr);
    EXPECT_TRUE(window->downloadDialog()->isVisible());
    EXPECT_EQ(window->downloadDialog()->parentWidget(), window.get());

    // The spy has to be connected before the exit command, as it records just the signals emitted
    // from then on.
    QSignalSpy closed(window.get(), &CMainDlg::closed);
    window->OnCommand(shell::ID_APP_EXIT);
    // Closing finishes in the event loop after its waits, not within OnCommand. The window object
    // itself still exists afterwards, so its state can be read.
    ASSERT_TRUE(testsupport::waitFor([&] { return closed.count() == 1; }));
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->stockCache()->running());
    // A handle of 0 means no target: both must be withdrawn by the time closed is emitted, so that
    // the connection no longer addresses them.
    EXPECT_EQ(connection->targets().get(protocol::ProtocolTargets::MainWindow), 0u);
    EXPECT_EQ(connection->targets().get(protocol::ProtocolTargets::DownloadManager), 0u);
}

TEST_F(MainWindow, AnAlertSetFromTheListFiresOnceAndShowsInTheManager)
{
    ASSERT_NE(window->alertMonitor(), nullptr);
    window->stockList().list().Select(0, 0);
    const store::QuoteLine* row = window->stockList().list().SelectedRow();
    ASSERT_NE(row, nullptr);
    const std::int32_t code = row->record.base.code;
    // The edit dialog, filled as the user would: above a price the security is already over.
    window->setModalRunner([](QDialog& dialog) {
        auto* edit = qobject_cast<alerts::CDlgAlertEdit*>(&dialog);
        // A failed ASSERT leaves just this lambda, not the test. The dialog is then not accepted,
        // and the check of the book's size below stops the test.
        ASSERT_NE(edit, nullptr);
        edit->setKind(database::AlertKind::Above);
        edit->setThreshold(0.01);
        dialog.accept();
    });
    window->stockList().OnCommand(quotes::ID_PRICE_ALERT);
    // A reference to the live book, so the checks below see what Poll() changes.
    const auto& book = window->alertMonitor()->book();
    ASSERT_EQ(book.alerts().size(), 1u);
    EXPECT_EQ(book.alerts().front().code, code);

    window->alertMonitor()->Poll();
    ASSERT_TRUE(testsupport::waitFor([&] { return !book.alerts().front().armed; }));
    // Copied before the second Poll(), since reading it through book afterwards would compare the
    // value with itself.
    const std::int64_t firedAt = book.alerts().front().firedAt;
    window->alertMonitor()->Poll();
    EXPECT_EQ(book.alerts().front().firedAt, firedAt) << "an alert fires once until re-armed";

    window->OnCommand(shell::ID_PRICE_ALERTS);
    ASSERT_NE(window->alertManager(), nullptr);
    EXPECT_TRUE(window->alertManager()->isVisible());
    EXPECT_EQ(window->alertManager()->table().rowCount(), 1);
}

TEST_F(MainWindow, TheChartMenusAlertItemEditsAnAlertForTheChartsSecurity)
{
    const protocol::SecurityRecord shown = store.area().quoteOrder.back()->record;
    ASSERT_TRUE(window->OpenSecurity(shown.market, shown.base.code));
    window->quotation().ShowKLineSet(store::kPeriodDay);
    // Stays empty if the menu item opens no dialog, which the ASSERT after the trigger catches.
    std::optional<database::PriceAlert> edited;
    window->setModalRunner([&](QDialog& dialog) {
        auto* edit = qobject_cast<alerts::CDlgAlertEdit*>(&dialog);
        ASSERT_NE(edit, nullptr);
        edit->setKind(database::AlertKind::Below);
        edit->setThreshold(1.0);
        // Read before accept(), this shows which security the dialog was filled with; the book
        // checked later shows what was saved.
        edited = edit->alert();
        dialog.accept();
    });
    QAction* item = nullptr;
    // The item is looked up by its id, so a changed text or position in the menu does not break
    // the test.
    for (QAction* action : window->quotation().klineMenu()->actions())
        if (action->data().toInt() == quotes::ID_CHART_PRICE_ALERT)
            item = action;
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isVisible());
    item->trigger();
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->code, shown.base.code);
    const auto& book = window->alertMonitor()->book();
    ASSERT_EQ(book.alerts().size(), 1u);
    EXPECT_EQ(book.alerts().front().code, shown.base.code);
    // A security is opened by market and code together, so the alert must carry both.
    EXPECT_EQ(book.alerts().front().market, shown.market);
}

TEST(IndexStatusBar, SplitsAt320Or400AndCutsNoFigure)
{
    // The braces zero every field. markets[1] gets no figure24 below, so it stays 0.
    protocol::MarketSummary summary{};
    summary.markets[0].last = 3229.77f;
    summary.markets[0].prevClose = 3225.36f;
    summary.markets[0].figure24 = 58.41f;
    summary.markets[1].last = 10727.16f;
    summary.markets[1].prevClose = 10823.12f;
    const shell::IndexColors colors{Qt::white, Qt::red, Qt::green, Qt::gray, Qt::yellow};
    const QFont font(QStringLiteral("Noto Sans CJK SC"), 9);
    const QFontMetrics metrics(font);
    struct Case
    {
        int width;
        int split;
    };
    // 799 and 800 sit on either side of the change from 320 to 400. 300 is narrower than the split
    // itself.
    for (const Case c : {Case{300, 320}, Case{640, 320}, Case{799, 320}, Case{800, 400}, Case{1920, 400}}) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(shell::IndexBarSplit(c.width), c.split);
        const auto cells = shell::LayoutIndexCells(c.width, 16, metrics, summary, colors);
        ASSERT_FALSE(cells.empty());
        EXPECT_EQ(cells.front().text, QStringLiteral("上证指数"));
        // Cells come left block first. The flag turns true at the Shenzhen name, so that cell and
        // those after it are held to the right block's limits.
        bool shenzhen = false;
        for (const shell::IndexCell& cell : cells) {
            const bool right = cell.text == QStringLiteral("深证成指");
            shenzhen = shenzhen || right;
            // The Shanghai block ends at the split, the Shenzhen one at the bar's end.
            if (!shenzhen)
                EXPECT_LE(cell.rect.right(), std::min(c.split, c.width) - 1) << cell.text.toStdString();
            else
                EXPECT_GE(cell.rect.left(), c.split);
            // QRect::right() is the last column inside, so width - 1 is the furthest a cell may
            // reach. At width 300 the limit is 299, although the split is at 320.
            EXPECT_LE(cell.rect.right(), c.width - 1);
        }
        // The Shenzhen block needs more than 60 pixels beyond the split. At width 300 it is left
        // out (300 is below 380); at 640 it fits, and at 800 as well (800 is above 460).
        EXPECT_EQ(shenzhen, c.width > c.split + 60);
    }
    // A falling index: value, change and percentage in the fall colour, the turnover in its own.
    const auto cells = shell::LayoutIndexCells(1000, 16, metrics, summary, colors);
    QStringList shenzhen;
    for (const shell::IndexCell& cell : cells) {
        // At width 1000 the split is 400, so a cell starting left of it belongs to Shanghai. The
        // Shenzhen name is skipped too, which leaves the figures.
        if (cell.rect.left() < 400 || cell.text == QStringLiteral("深证成指"))
            continue;
        // shenzhen.size() is the number of figures already taken: 0 to 2 are value, change and
        // percentage, 3 is the turnover.
        EXPECT_EQ(cell.color, shenzhen.size() < 3 ? QColor(Qt::green) : QColor(Qt::yellow))
            << cell.text.toStdString();
        shenzhen << cell.text;
    }
    // The change is 10727.16 - 10823.12 = -95.96, and -95.96 / 10823.12 = -0.887 percent, shown as
    // -0.89%.
    EXPECT_EQ(shenzhen, (QStringList{QStringLiteral("10727.16"), QStringLiteral("-95.96"),
                                     QStringLiteral("-0.89%"), QStringLiteral("0.00亿")}));
    // A block whose index has no value yet shows its name only.
    summary.markets[1].last = 0;
    const auto empty = shell::LayoutIndexCells(1000, 16, metrics, summary, colors);
    // The name being the last cell proves that no figure follows it.
    EXPECT_EQ(empty.back().text, QStringLiteral("深证成指"));
}

} // namespace
