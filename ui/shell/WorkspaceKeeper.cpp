/*
 * Restores the quote main window's state in stages and saves it again. Load reads the file and
 * applies what can be set at once, ShowWindow places the window, and OnListData finishes the
 * sector, ranking list, sort, security and view as their lists arrive. Load has to run first,
 * since the later steps work from m_loaded and its pending flags. A choice the user makes in the
 * meantime wins over the saved one. Save writes what Capture reads from the window, but only after
 * ShowWindow has run.
 */
#include "ui/shell/WorkspaceKeeper.h"

#include "foundation/RuntimeLog.h"
#include "store/MarketStore.h"
#include "ui/quotes/WndGroupView.h"
#include "ui/quotes/WndQuotation.h"
#include "ui/quotes/WndStockList.h"
#include "ui/shell/MainDlg.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <mutex>

namespace shell {

namespace {

// A saved placement must leave at least this much of the window on a screen.
constexpr int kMinVisibleWidth = 100;
constexpr int kMinVisibleHeight = 50;

bool isSectorCommand(int command)
{
    return command >= quotes::ID_SECTOR_FIRST && command <= quotes::ID_SECTOR_LAST;
}

} // namespace

// Needs a running QGuiApplication. The geometry is the whole screen, taskbar area included.
std::vector<ScreenInfo> DesktopScreens()
{
    std::vector<ScreenInfo> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.push_back({screen->name(), screen->geometry()});
    return screens;
}

bool PlacementFits(const WindowPlacement& placement, const std::vector<ScreenInfo>& screens)
{
    for (const ScreenInfo& screen : screens) {
        // Each screen is tested alone. A window at x 1900, 800 wide, shows only 20 pixels on a
        // 1920-wide screen at 0 and needs another screen to hold it; 60 pixels on each of two
        // screens is not enough.
        const QRect shown = placement.normal.intersected(screen.geometry);
        if (shown.width() >= kMinVisibleWidth && shown.height() >= kMinVisibleHeight)
            return true;
    }
    return false;
}

void ShowPlaced(QWidget& window, const WindowPlacement& placement)
{
    // The normal geometry first: un-maximising later goes back to it.
    if (window.isMaximized())
        window.showNormal();
    window.setGeometry(placement.normal);
    if (placement.maximised)
        window.showMaximized();
    else
        window.showNormal();
}

std::optional<WindowPlacement> PlacementOf(const QWidget& window)
{
    const bool maximised = window.isMaximized();
    // While maximised, geometry() is the enlarged size, and saving that would lose the size to go
    // back to. Both calls leave out the window frame, as setGeometry does, so saving and restoring
    // doesn't shift the window.
    const QRect normal = maximised ? window.normalGeometry() : window.geometry();
    if (!normal.isValid())
        return std::nullopt;
    return WindowPlacement{normal, maximised};
}

// m_screens holds the function, not its result, so each use asks for the screens afresh and Save
// files the placement under the arrangement at that moment. An empty path turns loading and saving
// off.
CWorkspaceKeeper::CWorkspaceKeeper(CMainDlg& window, store::MarketStore& store, QString path)
    : m_window(window), m_store(store), m_path(std::move(path)), m_screens(DesktopScreens)
{
}

QString CWorkspaceKeeper::screenKey() const
{
    return ScreenSetKey(m_screens());
}

void CWorkspaceKeeper::Load()
{
    if (m_path.isEmpty())
        return;
    m_loaded = ReadWorkspace(m_path, screenKey());
    const Workspace& w = m_loaded;

    quotes::CWndQuotation& quotation = m_window.quotation();
    quotes::CQuotationCanva& canvas = quotation.canvas();
    ui::CKLineWnd& kline = canvas.klineChart();
    // Period and adjustment go in before the chart set, because ShowKLineSet below is handed the
    // chart's current period.
    if (w.period)
        kline.SetPeriod(*w.period);
    if (w.adjustment)
        kline.SetAdjustment(*w.adjustment);
    // An empty chartSet compares unequal and changes nothing.
    if (w.chartSet == quotes::kKLineSet && canvas.chartMode() != quotes::kKLineSet)
        quotation.ShowKLineSet(kline.periodCommand());
    if (w.indicatorTab) {
        const std::vector<ui::TabItem>& tabs = canvas.indexPane().tabs().tabs();
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            // Matched by caption, so the tabs may change order between runs; a caption no longer
            // there leaves the selection alone.
            if (tabs[i].text == *w.indicatorTab) {
                canvas.indexPane().Select(int(i));
                break;
            }
        }
    }
    // Three steps go round every mode once.
    for (int i = 0; w.panelMode && i < 3 && canvas.panelMode() != *w.panelMode; ++i)
        canvas.CyclePanels();

    quotes::CWndStockList& list = m_window.stockList();
    if (w.category)
        list.OnCommand(*w.category);
    // Taken after the saved category is applied. OnListData compares against it later: a different
    // command then means the user has picked another category.
    m_categoryAtLoad = list.currentCommand();
    // If a file holds several, category and ranking list both take precedence over the sector.
    m_sectorPending = w.sector.has_value() && !w.category && !w.rankingList;
    m_securityPending = true; // the sort, the security and the view
}

void CWorkspaceKeeper::ShowWindow()
{
    // Lets Save work and Capture include the placement.
    m_shown = true;
    const std::optional<WindowPlacement>& placement = m_loaded.placement;
    if (placement && PlacementFits(*placement, m_screens()))
        ShowPlaced(m_window, *placement);
    else
        m_window.showMaximized();
}

// Does nothing unless both parts were saved and the list's present columns include the caption;
// the current order then stays.
void CWorkspaceKeeper::applySort()
{
    if (!m_loaded.sortCaption || !m_loaded.sortDirection)
        return;
    quotes::CStockListWnd& list = m_window.stockList().list();
    const int column = list.ColumnOf(*m_loaded.sortCaption);
    if (column < 0)
        return;
    list.setSort(column, *m_loaded.sortDirection);
    list.Sort();
    list.Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateHost);
}

// Meant to be called repeatedly as data comes in. Each call does what the lists allow so far and
// leaves the rest flagged for the next.
void CWorkspaceKeeper::OnListData()
{
    if (!pending())
        return;
    store::ClientDataArea& area = m_store.area();
    quotes::CWndStockList& list = m_window.stockList();
    if (m_sectorPending) {
        const SectorChoice& sector = *m_loaded.sector;
        // Keeps the index into sectorLists in range. Clearing the flag matters too: while it is
        // set, the security step below never runs.
        if (sector.kind < 0 || sector.kind >= store::kSectorKindCount) {
            m_sectorPending = false;
        } else if (!area.sectorLists[std::size_t(sector.kind)].empty()) {
            std::optional<int> command;
            for (const quotes::CategoryItem& item : quotes::SectorMenuItems(area, sector.kind))
                if (item.first == sector.name)
                    command = item.second;
            if (!command) {
                m_sectorPending = false; // the server no longer lists it
                foundation::Log(foundation::LogLevel::Info,
                                QStringLiteral("工作区: 没有板块 %1").arg(sector.name));
            } else if (!area.sectorMembers.empty()) {
                // The flag drops only once the members have arrived; with the menu there but the
                // members missing, a later call tries again.
                m_sectorPending = false;
                // A different command means the user switched category while the data loaded, so
                // the saved sector is dropped.
                if (list.currentCommand() == m_categoryAtLoad) {
                    list.OnCommand(*command);
                    applySort();
                }
            }
        }
    }

    const auto listed = [this](std::uint8_t market) {
        store::SecuritySeries& series = m_store.Securities(market);
        // Held just for the count and released on return, before any of the window calls below.
        std::lock_guard lock(series);
        return series.Count() > 0;
    };
    // A sector category first: the security takes its place in the list's order, and Page Down
    // follows that order.
    if (!m_securityPending || m_sectorPending || !listed(protocol::kMarketShanghai) ||
        !listed(protocol::kMarketShenzhen))
        return;
    // Cleared before the window is touched, so this part runs once and a nested call stops at the
    // test above.
    m_securityPending = false;
    // The user went elsewhere meanwhile: that stands.
    if (m_window.currentView() != kViewStockList)
        return;
    // The ranking list is opened only if the category is still the one from Load; otherwise the
    // user's choice stays and just the sort is applied.
    if (m_loaded.rankingList && list.currentCommand() == m_categoryAtLoad &&
        !m_window.OpenRankingList(*m_loaded.rankingList))
        foundation::Log(foundation::LogLevel::Info,
                        QStringLiteral("工作区: 没有排名 %1").arg(*m_loaded.rankingList));
    applySort();
    std::optional<protocol::SecurityRecord> record;
    if (m_loaded.security) {
        // An unknown security leaves record empty; the quotation and deal cases then do nothing
        // and the stock list stays in view.
        record = m_store.Security(m_loaded.security->market, m_loaded.security->code);
        if (!record)
            foundation::Log(
                foundation::LogLevel::Info,
                QStringLiteral("工作区: 没有证券 %1").arg(m_loaded.security->code, 6, 10, QLatin1Char('0')));
    }
    switch (m_loaded.view.value_or(kViewStockList)) {
    case kViewQuotation:
        if (record)
            m_window.OpenSecurity(record->market, record->base.code);
        break;
    case kViewDealDetail:
        if (record) {
            // The security is set first, since ShowDealDetail takes none itself.
            m_window.quotation().SetSecurity(*record, -1);
            m_window.ShowDealDetail();
        }
        break;
    case kViewGroup:
        m_window.ShowView(kViewGroup, m_loaded.groupMode.value_or(quotes::kGroupRankings));
        break;
    default:
        break;
    }
}

Workspace CWorkspaceKeeper::Capture() const
{
    Workspace w;
    w.view = m_window.currentView();
    if (*w.view == kViewGroup)
        w.groupMode = m_window.groupView().mode();

    quotes::CWndStockList& stockList = m_window.stockList();
    const int command = stockList.currentCommand();
    if (command >= quotes::ID_RANKING_FIRST && command <= quotes::ID_RANKING_LAST) {
        w.rankingList = command - quotes::ID_RANKING_FIRST;
    } else if (isSectorCommand(command)) {
        // Each kind owns a block of kSectorCommandStride commands, so an offset of 2 * stride + 5
        // belongs to kind 2.
        const int kind = (command - quotes::ID_SECTOR_FIRST) / quotes::kSectorCommandStride;
        // If the menu no longer has the command, neither sector nor category is recorded.
        for (const quotes::CategoryItem& item : quotes::SectorMenuItems(m_store.area(), kind))
            if (item.second == command)
                w.sector = SectorChoice{kind, item.first};
    } else {
        w.category = command;
    }
    const quotes::CStockListWnd& list = stockList.list();
    const int column = list.sortColumn();
    // The direction alone isn't enough: the column index must also fit the present columns before
    // its caption is read.
    if (list.sortDirection() != quotes::kSortNone && column >= 0 && column < int(list.columns().size())) {
        w.sortCaption = list.columns()[std::size_t(column)].caption;
        w.sortDirection = list.sortDirection();
    }

    quotes::CWndQuotation& quotation = m_window.quotation();
    // Market and code both 0 stand for no security; either one being non-zero is enough to save
    // it.
    if (quotation.market() != 0 || quotation.code() != 0)
        w.security = SecurityChoice{quotation.market(), quotation.code()};
    quotes::CQuotationCanva& canvas = quotation.canvas();
    w.chartSet = canvas.chartMode();
    w.period = canvas.klineChart().periodCommand();
    w.adjustment = canvas.klineChart().adjustCommand();
    const std::vector<ui::TabItem>& tabs = canvas.indexPane().tabs().tabs();
    const int tab = canvas.indexPane().selection();
    if (tab >= 0 && tab < int(tabs.size()))
        w.indicatorTab = tabs[std::size_t(tab)].text;
    w.panelMode = canvas.panelMode();

    if (m_shown)
        w.placement = PlacementOf(m_window);
    return w;
}

bool CWorkspaceKeeper::Save()
{
    // A run that ends before the window was shown, for instance at the login, must not replace the
    // saved workspace with defaults. False therefore also means there was nothing to save, and
    // only a failed write is logged.
    if (m_path.isEmpty() || !m_shown)
        return false;
    if (WriteWorkspace(m_path, Capture(), screenKey()))
        return true;
    foundation::Log(foundation::LogLevel::Warning, QStringLiteral("工作区无法保存到 %1").arg(m_path));
    return false;
}

} // namespace shell
