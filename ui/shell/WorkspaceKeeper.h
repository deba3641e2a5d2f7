#pragma once
// CWorkspaceKeeper: restores the quote main window's workspace (Workspace.h) after the login and
// saves it when the window closes. Pieces are applied as the data they need arrive: the chart
// settings and a market category at once, the placement when the window is first shown, a sector
// category with the sector lists; a full ranking list (asked for again), the sort, the security
// and the view with the security lists.
// A piece that no longer fits (a security or sector that is gone, a tab or screen set that is
// missing) leaves the window's default for that piece. Owned by the main window; user-interface
// thread only.

#include "ui/shell/Workspace.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace store {
class MarketStore;
}

namespace shell {

class CMainDlg;

// The screens of the desktop now.
std::vector<ScreenInfo> DesktopScreens();
// True when enough of the placement's normal geometry lies on one of the screens to grab it.
bool PlacementFits(const WindowPlacement& placement, const std::vector<ScreenInfo>& screens);
// Shows a top-level window at a placement: its normal geometry, maximised over it when saved so.
void ShowPlaced(QWidget& window, const WindowPlacement& placement);
// The placement of a top-level window now; none while it has no geometry.
std::optional<WindowPlacement> PlacementOf(const QWidget& window);

class CWorkspaceKeeper
{
public:
    // path: the workspace file (empty: nothing is read or written). Both references outlive the
    // keeper.
    CWorkspaceKeeper(CMainDlg& window, store::MarketStore& store, QString path);

    // Where the screens come from (tests); DesktopScreens unless replaced.
    void setScreens(std::function<std::vector<ScreenInfo>()> screens) { m_screens = std::move(screens); }

    // Reads the file and applies what needs no data from the server: the chart set, period,
    // adjustment, indicator tab and side columns, and a market or watchlist category. Call once
    // the views exist.
    void Load();
    // The first login: shows the window at its saved placement, else maximised.
    void ShowWindow();
    // The stock list was rebuilt from new security or sector data: applies what now can be.
    void OnListData();
    // Saves the workspace now (the window closes). Nothing when the window was never shown:
    // a run that ends at the login keeps the previous workspace.
    bool Save();

    // The pieces still waiting for their data.
    bool pending() const { return m_securityPending || m_sectorPending; }
    const Workspace& loaded() const { return m_loaded; }
    // What Save would write now.
    Workspace Capture() const;

private:
    QString screenKey() const;
    void applySort();

    CMainDlg& m_window;
    store::MarketStore& m_store;
    const QString m_path;
    std::function<std::vector<ScreenInfo>()> m_screens;
    Workspace m_loaded;
    bool m_shown = false;
    bool m_securityPending = false;
    bool m_sectorPending = false;
    int m_categoryAtLoad = 0; // a late sector choice never replaces a category the user picked
};

} // namespace shell
