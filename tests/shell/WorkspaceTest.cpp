// The saved workspace: its file (every piece written and read back, each unknown value dropping
// only its own piece, placements kept per screen set) and the real main window offscreen against
// the in-process marketsim: what one window saved, the next one restores after the login, and
// what no longer fits falls back to the defaults piece by piece.

#include "ui/shell/Workspace.h"
#include "foundation/IniFile.h"
#include "store/BarAssembly.h"
#include "tests/shell/MainTestSupport.h"
#include "ui/quotes/WndGroupView.h"
#include "ui/quotes/WndQuotation.h"
#include "ui/quotes/WndStockList.h"
#include "ui/shell/WorkspaceKeeper.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using shell::Workspace;

// Checks saved workspaces at two levels. The file tests write the filled-in value from
// fullWorkspace() and compare whole structs after reading, so a piece that is lost or changed
// shows up wherever it sits. The window tests drive a real main window, then call restart(), which
// closes it, empties the market data and opens a second window on the same store and connection.
// The new window restores only as the server's lists arrive, so a test must call waitForRestore()
// before it looks at the result.
Workspace fullWorkspace()
{
    Workspace w;
    w.view = shell::kViewGroup;
    w.groupMode = quotes::kGroupMultiStock;
    w.category = quotes::ID_SZ_GROWTH;
    // The Chinese sector name and the sort caption below also take non-ASCII text through the
    // file.
    w.sector = shell::SectorChoice{2, QStringLiteral("上海")};
    w.rankingList = 61;
    w.sortCaption = QStringLiteral("涨幅%");
    w.sortDirection = quotes::kSortDescending;
    w.security = shell::SecurityChoice{protocol::kMarketShenzhen, 2};
    w.chartSet = quotes::kKLineSet;
    w.period = store::kPeriod15Min;
    w.adjustment = store::kAdjustNone;
    w.indicatorTab = QStringLiteral("MACD");
    w.panelMode = quotes::kPanelsNone;
    // Covers x from -1200 to -201, wholly left of both screens in kScreens. It still reads back,
    // so reading does not test whether a placement fits; shell::PlacementFits does that
    // separately.
    w.placement = shell::WindowPlacement{QRect(-1200, 40, 1000, 700), true};
    return w;
}

// The form of a screen set's key: name@x,y,width,height for each screen, joined by semicolons.
// Placements are looked up by this whole string.
const QString kScreens = QStringLiteral("DP-1@0,0,1920,1080;HDMI-1@1920,0,2560,1440");

TEST(WorkspaceFile, EveryPieceReadsBackAsWrittenAndOtherSectionsStay)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Workspace.ini"));
    // Written before the workspace, so the write below has to keep a section it knows nothing
    // about.
    ASSERT_TRUE(foundation::IniFile::writeValue(path, QStringLiteral("Other"), QStringLiteral("Kept"),
                                                QStringLiteral(" yes")));
    const Workspace full = fullWorkspace();
    ASSERT_TRUE(shell::WriteWorkspace(path, full, kScreens));
    EXPECT_EQ(shell::ReadWorkspace(path, kScreens), full);
    // Written as " yes" and read as "yes": the blank after the equals sign is not part of the
    // value.
    EXPECT_EQ(foundation::IniFile::readValue(path, QStringLiteral("Other"), QStringLiteral("Kept")),
              QStringLiteral("yes"));

    // Writing an empty workspace clears every piece; the placement of the screen set stays.
    ASSERT_TRUE(shell::WriteWorkspace(path, Workspace{}, kScreens));
    // A workspace without a placement leaves the stored one alone, while any other piece it lacks
    // is removed from the file.
    Workspace placementOnly;
    placementOnly.placement = full.placement;
    EXPECT_EQ(shell::ReadWorkspace(path, kScreens), placementOnly);
    // A missing file is no error: it reads as a workspace with no piece set.
    EXPECT_EQ(shell::ReadWorkspace(dir.filePath(QStringLiteral("missing.ini")), kScreens), Workspace{});
}

TEST(WorkspaceFile, PlacementsAreKeptPerScreenSet)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Workspace.ini"));
    const QString laptop = shell::ScreenSetKey({{QStringLiteral("eDP-1"), QRect(0, 0, 1366, 768)}});
    Workspace atDesk = fullWorkspace();
    Workspace onLaptop;
    onLaptop.placement = shell::WindowPlacement{QRect(10, 20, 800, 600), false};
    ASSERT_TRUE(shell::WriteWorkspace(path, atDesk, kScreens));
    // The second write has only a placement, so it clears the desk's other pieces, but its own
    // placement goes under the laptop's key and leaves the desk's in place.
    ASSERT_TRUE(shell::WriteWorkspace(path, onLaptop, laptop));
    EXPECT_EQ(shell::ReadWorkspace(path, kScreens).placement, atDesk.placement);
    EXPECT_EQ(shell::ReadWorkspace(path, laptop).placement, onLaptop.placement);
    // The key has to match as a whole. One screen of a stored pair finds nothing, even though that
    // screen has not changed.
    EXPECT_FALSE(shell::ReadWorkspace(path, QStringLiteral("DP-1@0,0,1920,1080")).placement)
        << "one of the two screens is missing";

    // Another window's placement sits beside the main window's, each written alone.
    const QString home = QString::fromLatin1(shell::kHomeWindowName);
    const shell::WindowPlacement homePlacement{QRect(100, 100, 900, 640), false};
    ASSERT_TRUE(shell::WritePlacement(path, kScreens, home, homePlacement));
    // Writing the workspace again must replace the main window's entry alone and leave the home
    // window's, which lies under the same screen set.
    ASSERT_TRUE(shell::WriteWorkspace(path, atDesk, kScreens));
    EXPECT_EQ(shell::ReadPlacement(path, kScreens, home), homePlacement);
    EXPECT_EQ(shell::ReadWorkspace(path, kScreens).placement, atDesk.placement);
    // The laptop's set does hold a placement, but the main window's; a window without an entry of
    // its own gets none.
    EXPECT_FALSE(shell::ReadPlacement(path, laptop, home));

    // The key names the screens whatever order the system lists them in.
    const std::vector<shell::ScreenInfo> screens{{QStringLiteral("HDMI-1"), QRect(1920, 0, 2560, 1440)},
                                                 {QStringLiteral("DP-1"), QRect(0, 0, 1920, 1080)}};
    EXPECT_EQ(shell::ScreenSetKey(screens), kScreens);
    EXPECT_EQ(shell::ScreenSetKey({screens[1], screens[0]}), kScreens);
}

TEST(WorkspaceFile, AnUnknownValueDropsOnlyItsOwnPiece)
{
    struct Case
    {
        const char* section; // null: the workspace section
        const char* key;
        const char* value;
        // Clears from the expected workspace what the bad value should cost.
        std::function<void(Workspace&)> drop;
    };
    // Each row spoils one key of a complete file. Two keys can carry one piece: a bad SectorKind
    // and a bad SectorName both drop the sector.
    const Case cases[] = {
        {nullptr, "View", " desktop", [](Workspace& w) { w.view.reset(); }},
        {nullptr, "GroupView", " 7", [](Workspace& w) { w.groupMode.reset(); }},
        {nullptr, "Category", " 33401", [](Workspace& w) { w.category.reset(); }}, // a ranking list
        {nullptr, "Category", " abc", [](Workspace& w) { w.category.reset(); }},
        {nullptr, "RankingList", " 0", [](Workspace& w) { w.rankingList.reset(); }},
        {nullptr, "RankingList", " 100000", [](Workspace& w) { w.rankingList.reset(); }},
        {nullptr, "SectorKind", " planet", [](Workspace& w) { w.sector.reset(); }},
        {nullptr, "SectorName", "", [](Workspace& w) { w.sector.reset(); }},
        {nullptr, "SortOrder", " sideways",
         [](Workspace& w) {
             // Caption and direction form one piece, so a bad order takes the column with it even
             // though the column's own key is still good.
             w.sortCaption.reset();
             w.sortDirection.reset();
         }},
        {nullptr, "Security", " HK000700", [](Workspace& w) { w.security.reset(); }},
        {nullptr, "Security", " SH60000", [](Workspace& w) { w.security.reset(); }},
        {nullptr, "ChartSet", " 3d", [](Workspace& w) { w.chartSet.reset(); }},
        {nullptr, "Period", " 2min", [](Workspace& w) { w.period.reset(); }},
        {nullptr, "Period", " 1min", [](Workspace& w) { w.period.reset(); }}, // greyed in the menu
        {nullptr, "Adjustment", " sideways", [](Workspace& w) { w.adjustment.reset(); }},
        {nullptr, "Panels", " 3", [](Workspace& w) { w.panelMode.reset(); }},
        {"", "Main", " 10,10,0,300", [](Workspace& w) { w.placement.reset(); }},
        {"", "Main", " 10,10,300", [](Workspace& w) { w.placement.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + '=' + c.value);
        // A fresh directory for each row, so that a file never holds more than one bad value.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Workspace.ini"));
        ASSERT_TRUE(shell::WriteWorkspace(path, fullWorkspace(), kScreens));
        QString section = QStringLiteral("Workspace");
        // A non-null section only marks the key as belonging to a screen set. The name to write to
        // is taken from the file itself.
        if (c.section) {
            // The screen set's section, found by its key line.
            QFile file(path);
            // The file is closed at the end of this block, before writeValue changes it.
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // Keeps the text between the brackets: in "[Screens 12]" the closing one is at index
            // 11, so 10 characters from index 1 give "Screens 12". Only one screen set has been
            // written, so one section matches.
            for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n'))
                if (line.startsWith(u"[Screens "))
                    section = line.mid(1, line.indexOf(u']') - 1);
        }
        ASSERT_TRUE(foundation::IniFile::writeValue(path, section, QString::fromLatin1(c.key),
                                                    QString::fromUtf8(c.value)));
        Workspace expected = fullWorkspace();
        c.drop(expected);
        // Comparing the whole struct catches both a reader that accepts the bad value and one that
        // throws away its neighbours.
        EXPECT_EQ(shell::ReadWorkspace(path, kScreens), expected);
    }
}

TEST(WindowPlacement, FitsWhenEnoughOfItIsOnAScreen)
{
    const std::vector<shell::ScreenInfo> screens{{QStringLiteral("DP-1"), QRect(0, 0, 1920, 1080)},
                                                 {QStringLiteral("HDMI-1"), QRect(1920, 0, 2560, 1440)}};
    // The third and fourth rows mark the limit. At x -700 a width of 800 leaves 100 columns on the
    // first screen, and from y 1030 to its bottom at 1080 there are 50 rows; the next row leaves
    // 99 by 49 and no longer fits.
    const struct
    {
        QRect normal;
        bool fits;
    } cases[] = {
        {QRect(100, 100, 800, 600), true},
        {QRect(1800, 1200, 800, 600), true},  // on the taller second screen only
        {QRect(-700, 1030, 800, 600), true},  // 100 x 50 left on the first
        {QRect(-701, 1031, 800, 600), false}, // a pixel less each way
        {QRect(5000, 100, 800, 600), false},  // right of every screen
        {QRect(100, -2000, 800, 600), false}, // above them
    };
    for (const auto& c : cases) {
        // Borrows the key format to print the rectangle in a failure, for example
        // "case@100,100,800,600".
        SCOPED_TRACE(shell::ScreenSetKey({{QStringLiteral("case"), c.normal}}).toStdString());
        EXPECT_EQ(shell::PlacementFits({c.normal, false}, screens), c.fits);
    }
}

TEST(WindowPlacement, AWindowShownAtAPlacementGivesItBack)
{
    QWidget window;
    const QRect normal(60, 70, 500, 400);
    shell::ShowPlaced(window, {normal, false});
    // Lets the show and resize events reach the window before its placement is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(shell::PlacementOf(window), (shell::WindowPlacement{normal, false}));
    // The same window is shown again, now maximised, with the same normal rectangle.
    shell::ShowPlaced(window, {normal, true});
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isMaximized());
    // For a maximised window the rectangle is the one it will return to, not the area it fills
    // now.
    EXPECT_EQ(shell::PlacementOf(window), (shell::WindowPlacement{normal, true}));
}

// --- The real main window ---------------------------------------------------------------------

class WorkspaceWindow : public maintest::MainFixture
{
protected:
    void SetUp() override
    {
        MainFixture::SetUp();
        // restart() hands this path to the next window, and the last test fills the file before
        // startMain() opens the first one.
        workspaceFile = app.file(QStringLiteral("Workspace.ini"));
    }
    // The window closes (saving its workspace) and a new one opens on the same session, as a
    // restart of the client would after its login.
    void restart()
    {
        window->close();
        // The old window is gone before the lists it displays are emptied below.
        window.reset();
        // A new process knows no securities or sectors until the server sends them again.
        for (const std::uint8_t market : {protocol::kMarketShanghai, protocol::kMarketShenzhen}) {
            // The series serves as its own lock, held just while it is emptied; the scopes below
            // do the same for sectors and members, so no two of these locks are held together.
            store::SecuritySeries& series = store.Securities(market);
            std::lock_guard lock(series);
            series.Clear();
        }
        {
            std::lock_guard lock(store.Sectors());
            store.Sectors().Clear();
        }
        {
            std::lock_guard lock(store.Members());
            store.Members().Clear();
        }
        // With the old lists left in place, a saved sector could be found before the server had
        // sent anything, and the wait for it would go untested.
        for (auto& list : store.area().sectorLists)
            list.clear();
        store.area().sectorMembers.clear();
        // Store, connection, database and settings are handed on as they are, so the session goes
        // on under a new window.
        shell::MainDlgContext context{scheme.scheme,  store,     *connection,
                                      database.get(), *settings, app.path()};
        context.workspaceFile = workspaceFile;
        window = std::make_unique<shell::CMainDlg>(context);
        // Set before InitDialog() so that a dialog or message raised while the window starts is
        // recorded instead of waiting for a user.
        window->setModalRunner([this](QDialog& dialog) { modals.push_back(dialog.windowTitle()); });
        window->setMessageHandler([this](const QString& text) { messages.push_back(text); });
        window->InitDialog();
        // Stands in for the login exchange. The answer is posted, not handled here, so nothing is
        // restored until the event loop runs in waitForRestore().
        platform::MessageTarget::postTo(window->handle(), shell::UM_LOGIN_RESULT, 0, 0,
                                        platform::makePayload(maintest::LoginAnswer("u1001")));
    }
    bool waitForRestore()
    {
        // Being visible is not enough: the window can show while saved pieces still wait for data,
        // which pending() reports.
        return testsupport::waitFor([&] { return window->isVisible() && !window->workspace()->pending(); },
                                    std::chrono::seconds(60));
    }
    bool waitForSectors()
    {
        // Both are needed: list 1 supplies the concept sectors to choose from, and the members
        // fill the stock list once one is chosen.
        return testsupport::waitFor(
            [&] { return !store.area().sectorLists[1].empty() && !store.area().sectorMembers.empty(); });
    }
    // Index of the first tab with this caption, or -1 when there is none.
    static int tabOf(quotes::CQuotationCanva& canvas, const QString& caption)
    {
        const auto& tabs = canvas.indexPane().tabs().tabs();
        for (std::size_t i = 0; i < tabs.size(); ++i)
            if (tabs[i].text == caption)
                return int(i);
        return -1;
    }
};

// Sets up a state by the window's own commands, checks what Capture() makes of it, then restarts
// and checks the new window. Checking the capture first tells a piece that was never saved from
// one that was saved but not restored.
TEST_F(WorkspaceWindow, WhatOneWindowSavedTheNextRestoresAfterTheLogin)
{
    startMain();
    ASSERT_TRUE(waitForQuotes());
    ASSERT_TRUE(waitForSectors());
    EXPECT_TRUE(window->isMaximized()) << "no workspace yet: the design's maximised window";

    // A concept sector sorted by change percent, one of its securities in the K-line set.
    const auto concepts = quotes::SectorMenuItems(store.area(), 1);
    // The second sector is used, so a restore that simply took the first one would fail.
    ASSERT_GE(concepts.size(), 2u);
    // The pair holds the sector's name and its menu command. The name is what gets saved; the
    // command is compared after the restart.
    window->OnCommand(concepts[1].second);
    ASSERT_GE(store.area().quoteOrder.size(), 3u) << "the sector has too few members";
    quotes::CStockListWnd& list = window->stockList().list();
    const int changeColumn = list.ColumnOf(quotes::StockListCaption(quotes::kColChangePercent));
    ASSERT_GE(changeColumn, 0);
    // The order must be settled before a security is picked by its position in it.
    list.setSort(changeColumn, quotes::kSortDescending);
    list.Sort();
    // A copy, because restart() clears the securities that quoteOrder points to.
    const protocol::SecurityRecord chosen = store.area().quoteOrder[2]->record;
    ASSERT_TRUE(window->OpenSecurity(chosen.market, chosen.base.code));
    quotes::CWndQuotation& quotation = window->quotation();
    quotation.ShowKLineSet(store::kPeriodWeek);
    quotation.OnCommand(store::kAdjustBackward);
    const int macd = tabOf(quotation.canvas(), QStringLiteral("MACD"));
    // Rules out 0 as well as -1: tab 0 is the default selection, so finding it again would prove
    // nothing.
    ASSERT_GT(macd, 0);
    quotation.canvas().indexPane().Select(macd);
    quotation.canvas().CyclePanels();
    // The window started maximised. It has to leave that state first for the rectangle set next to
    // become its actual geometry.
    window->showNormal();
    const QRect placed(40, 50, 700, 500);
    window->setGeometry(placed);
    QCoreApplication::processEvents();

    const Workspace saved = window->workspace()->Capture();
    EXPECT_EQ(saved.view, shell::kViewQuotation);
    EXPECT_EQ(saved.sector, (shell::SectorChoice{1, concepts[1].first}));
    EXPECT_EQ(saved.sortCaption, quotes::StockListCaption(quotes::kColChangePercent));
    EXPECT_EQ(saved.sortDirection, quotes::kSortDescending);
    EXPECT_EQ(saved.security, (shell::SecurityChoice{chosen.market, chosen.base.code}));
    EXPECT_EQ(saved.chartSet, quotes::kKLineSet);
    EXPECT_EQ(saved.period, store::kPeriodWeek);
    EXPECT_EQ(saved.adjustment, store::kAdjustBackward);
    EXPECT_EQ(saved.indicatorTab, QStringLiteral("MACD"));
    EXPECT_EQ(saved.panelMode, quotes::kPanelsQuote);
    ASSERT_TRUE(saved.placement);
    EXPECT_EQ(saved.placement->normal, placed);
    EXPECT_FALSE(saved.placement->maximised);

    restart();
    ASSERT_TRUE(waitForRestore());
    EXPECT_EQ(window->currentView(), shell::kViewQuotation);
    EXPECT_TRUE(window->quotation().isVisible());
    EXPECT_EQ(window->quotation().market(), chosen.market);
    EXPECT_EQ(window->quotation().code(), chosen.base.code);
    EXPECT_EQ(window->stockList().currentCommand(), concepts[1].second);
    EXPECT_EQ(window->stockList().list().sortColumn(), changeColumn);
    // The security's place is taken in the restored order (Page Down follows it).
    const int position = window->quotation().orderPosition();
    // A negative position would mean the security is not in the list's order, and it must not be
    // used as the index below.
    ASSERT_GE(position, 0);
    EXPECT_EQ(store.area().quoteOrder[std::size_t(position)]->record.base.code, chosen.base.code);
    EXPECT_EQ(window->quotation().canvas().indexPane().selection(), macd);
    EXPECT_EQ(window->geometry(), placed);
    EXPECT_FALSE(window->isMaximized());
    // Every piece as it was.
    EXPECT_EQ(window->workspace()->Capture(), saved);

    // Maximised, the normal geometry is kept for later.
    window->showMaximized();
    QCoreApplication::processEvents();
    restart();
    ASSERT_TRUE(waitForRestore());
    EXPECT_TRUE(window->isMaximized());
    window->showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->geometry(), placed);
}

// Opens one view after another in a single running session, restarting after each, and checks that
// the new window comes up in it.
TEST_F(WorkspaceWindow, EachViewComesBack)
{
    startMain();
    ASSERT_TRUE(waitForQuotes());
    const protocol::SecurityRecord chosen = store.area().quoteOrder[1]->record;
    const struct
    {
        const char* name;
        // The window is a fixture member reached through the captured this, so expect, run after
        // restart(), sees the new window and not the one open acted on.
        std::function<void()> open;
        std::function<void()> expect;
    } cases[] = {
        {"rankings", [&] { window->ShowView(shell::kViewGroup, quotes::kGroupRankings); },
         [&] {
             EXPECT_EQ(window->currentView(), shell::kViewGroup);
             EXPECT_EQ(window->groupView().mode(), quotes::kGroupRankings);
         }},
        {"multi-stock", [&] { window->ShowView(shell::kViewGroup, quotes::kGroupMultiStock); },
         [&] {
             EXPECT_EQ(window->currentView(), shell::kViewGroup);
             EXPECT_EQ(window->groupView().mode(), quotes::kGroupMultiStock);
         }},
        {"deal detail",
         [&] {
             // A failed assertion in here leaves only the lambda. The loop carries on, with the
             // failure recorded.
             ASSERT_TRUE(window->OpenSecurity(chosen.market, chosen.base.code));
             window->ShowDealDetail();
         },
         [&] {
             EXPECT_EQ(window->currentView(), shell::kViewDealDetail);
             EXPECT_EQ(store.area().detailSlots[0].code, chosen.base.code);
         }},
        {"full ranking list", [&] { ASSERT_TRUE(window->OpenRankingList(61)); },
         [&] {
             EXPECT_EQ(window->currentView(), shell::kViewStockList);
             EXPECT_EQ(window->stockList().currentCommand(), quotes::ID_RANKING_FIRST + 61);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        // Counted before the restart, so that only a request made by the new window can raise it.
        const std::uint64_t rankings = requests(protocol::MSG_RANKING);
        restart();
        ASSERT_TRUE(waitForRestore());
        c.expect();
        if (window->stockList().currentCommand() == quotes::ID_RANKING_FIRST + 61) {
            EXPECT_TRUE(testsupport::waitFor([&] { return requests(protocol::MSG_RANKING) > rankings; }))
                << "the ranking list is asked for again";
        }
        // Back to the default view and list, so that the next row does not start from what this
        // one left.
        window->ShowView(shell::kViewStockList, 0);
        window->OnCommand(quotes::ID_SH_A);
    }
}

TEST_F(WorkspaceWindow, WhatNoLongerFitsFallsBackPieceByPiece)
{
    // A placement for screens this machine lacks, then a workspace whose security and sector
    // are gone, whose sort column, period and tab are unknown, beside pieces that still fit.
    Workspace elsewhere;
    elsewhere.placement = shell::WindowPlacement{QRect(30, 30, 600, 400), false};
    // Has to come before the entries below: writing a workspace with nothing but a placement
    // clears the other pieces from the file.
    ASSERT_TRUE(shell::WriteWorkspace(workspaceFile, elsewhere, QStringLiteral("HDMI-9@0,0,3840x2160")));
    const QString section = QStringLiteral("Workspace");
    const auto entry = [&](const char* key, const char* value) {
        return foundation::IniFile::Entry{section, QString::fromLatin1(key), QString::fromUtf8(value)};
    };
    // The quotation view is a known value, but it needs its security; with that one gone, the
    // stock list is expected instead.
    ASSERT_TRUE(foundation::IniFile::writeValues(
        workspaceFile,
        {entry("View", " quotation"), entry("Security", " SH699999"), entry("SectorKind", " industry"),
         entry("SectorName", " 没有的板块"), entry("Sort", " 没有的列"), entry("SortOrder", " descending"),
         entry("ChartSet", " kline"), entry("Period", " 2min"), entry("Adjustment", " backward"),
         entry("IndicatorTab", " NOPE"), entry("Panels", " none")}));

    startMain();
    ASSERT_TRUE(waitForQuotes());
    ASSERT_TRUE(waitForRestore());
    // Makes sure of the premise: if this code existed, restoring it would be right and the checks
    // below would fail for the wrong reason.
    ASSERT_FALSE(store.Security(protocol::kMarketShanghai, 699999)) << "the test needs a gone security";
    // Gone or unknown: the defaults.
    EXPECT_EQ(window->currentView(), shell::kViewStockList);
    EXPECT_EQ(window->stockList().currentCommand(), quotes::ID_SH_A);
    // The saved order was descending, but it belongs to a column that does not exist, so both
    // return to the default: code, ascending.
    EXPECT_EQ(window->stockList().list().sortColumn(), quotes::kColCode);
    EXPECT_EQ(window->stockList().list().sortDirection(), quotes::kSortAscending);
    // The quotation canvas is not the view on show, yet it still has to receive the pieces that
    // fit.
    quotes::CQuotationCanva& canvas = window->quotation().canvas();
    EXPECT_EQ(canvas.klineChart().periodCommand(), store::kPeriodDay);
    EXPECT_EQ(canvas.indexPane().selection(), 0);
    // The one stored placement belongs to another set of screens, so the window opens as if none
    // had been saved.
    EXPECT_TRUE(window->isMaximized());
    // Still fitting: applied.
    EXPECT_EQ(canvas.chartMode(), quotes::kKLineSet);
    EXPECT_EQ(canvas.klineChart().adjustCommand(), store::kAdjustBackward);
    EXPECT_EQ(canvas.panelMode(), quotes::kPanelsNone);
}

} // namespace
