#pragma once
// CMainDlg: the quote main window (dialog 102, "Corvane"). It hosts the four quote views one at a
// time (stock list, quotation, group view, deal detail) above the index status bar, carries menu
// 131 with the market categories, sectors, views and components, the keyboard wizard, the data
// download thread, the system message window and a tray icon, and turns the connection's
// notices into the start-up requests and the user-visible reconnects. Created by the application
// object after the login; user-interface thread only. Messages from the workers arrive through
// handle().

#include "platform/Clock.h"
#include "platform/MessageTarget.h"
#include "ui/shell/MainIds.h"
#include "ui/shell/MainWatch.h"

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QDialog;
class QKeyEvent;
class QMenu;
class QMenuBar;
class QSystemTrayIcon;

namespace alerts {
class CDlgPriceAlerts;
class CPriceAlertMonitor;
} // namespace alerts
namespace database {
class StockDatabase;
}
namespace download {
class CDataDownLoadThread;
}
namespace foundation {
class CAppSettings;
}
namespace messages {
class CDlgMessageBox;
class ShellHooks;
} // namespace messages
namespace protocol {
class CSocketHandler;
struct SecurityRecord;
} // namespace protocol
namespace quotes {
class CWndDealDetail;
class CWndGroupView;
class CWndKeyWizard;
class CWndQuotation;
class CWndStockList;
struct WizardEntry;
} // namespace quotes
namespace settings {
class CColorScheme;
}
namespace store {
class CStockCacheHandler;
class MarketStore;
} // namespace store

namespace shell {

class CDataDownloadDlg2;
class ComponentCenter;
class CSatatusBarIndex;
class CWorkspaceKeeper;

// What the window asks of the login dialog; each may be empty (nothing happens then).
struct MainLoginHooks
{
    // Hide the login dialog (the first login succeeded).
    std::function<void()> hideLoginDialog;
    // The login dialog with its controls enabled and its login request cleared; in place of the
    // main window when inPlaceOfMainWindow. The window shows the text itself.
    std::function<void(bool inPlaceOfMainWindow)> showLoginDialog;
    // The login dialog's key login, once per connection.
    std::function<void()> sendKeyLogin;
    // The user name and password of the login just made.
    std::function<std::pair<QString, QString>()> credentials;
};

// What the window works with; every reference outlives it.
struct MainDlgContext
{
    settings::CColorScheme& scheme;
    store::MarketStore& store;
    protocol::CSocketHandler& connection;
    database::StockDatabase* database; // may be null: no watchlist, messages or download store
    foundation::CAppSettings& settings;
    QString appDir;                        // Components/, Stock.DB, WebUI/images
    messages::ShellHooks* hooks = nullptr; // shows the pushed messages; may be null
    const platform::Clock* clock = nullptr;
    MainLoginHooks login = {};
    // The saved workspace's file; empty: the window starts with the defaults and saves nothing.
    QString workspaceFile = {};
};

struct MainDlgTimings
{
    MainWatchTimings watch = {};
    int downloadTimeoutCheckMs = 1000;
};

class CMainDlg : public QWidget
{
    Q_OBJECT

public:
    explicit CMainDlg(MainDlgContext context, MainDlgTimings timings = {}, QWidget* parent = nullptr);
    ~CMainDlg() override;

    // OnInitDialog: menus, the four views, the wizard, the download thread (waits until it runs),
    // the status bar, the timers, the message window, the stock cache worker and the tray icon.
    void InitDialog();
    // Closing's waits: stops the download thread and the stock cache worker and unregisters the
    // window from the connection. Idempotent; the destructor calls it too.
    void Shutdown();

    platform::TargetHandle handle() const;
    // The window's message handler, as handle() dispatches it (tests call it directly).
    platform::LResult OnMessage(std::uint32_t message, platform::WParam wParam, platform::LParam lParam,
                                platform::Payload& payload);

    // WM_COMMAND of menu 131, the system menu and the tray.
    void OnCommand(int id);
    // 15006: view v with mode or source m.
    void ShowView(int view, int mode);
    // 30006.
    void OnWizardChosen(const quotes::WizardEntry& entry);
    // 10045: 513 click, 515 double click.
    void OnTrayNotify(int mouseMessage);
    // The three sector popups again from the store's sector lists, then the stock-list host's six
    // category drop-downs from the first six popups of 报价.
    void RebuildSectorMenus();
    // Shows the quotation screen of a security (its place in the list's order when it has one);
    // false when neither market's table holds the code.
    bool OpenSecurity(std::uint8_t market, std::int32_t code);
    // The deal detail of the quotation screen's security, else of the list's selected line.
    void ShowDealDetail();
    // The full ranking list of a key (61 to 64, 68, 69: the wizard's special entries) in the
    // stock list, asked for again; false for other keys.
    bool OpenRankingList(int key);
    // The stock list shows quotes of its first line.
    bool ShowsQuotes() const;

    int currentView() const { return m_currentView; }
    QWidget* view(int index) const { return m_views[std::size_t(index)]; }
    quotes::CWndStockList& stockList() const { return *m_stockList; }
    quotes::CWndQuotation& quotation() const { return *m_quotation; }
    quotes::CWndGroupView& groupView() const { return *m_groupView; }
    quotes::CWndDealDetail& dealDetail() const { return *m_dealDetail; }
    quotes::CWndKeyWizard& wizard() const { return *m_wizard; }
    CSatatusBarIndex& indexBar() const { return *m_indexBar; }
    QMenuBar* menuBar() const { return m_menuBar; }
    // The system menu's additions (the About item); Linux has no system menu to put them in.
    QMenu* systemMenu() const { return m_systemMenu; }
    // The popups of 报价 that the sectors fill: 0 industry, 1 concept, 2 region.
    QMenu* sectorMenu(int kind) const { return m_sectorMenus[std::size_t(kind)]; }
    QMenu* componentsMenu() const { return m_componentsMenu; }
    // The menu item with a command id, or null.
    QAction* action(int id) const;
    ComponentCenter* components() const { return m_components.get(); }
    download::CDataDownLoadThread* downloadThread() const { return m_download.get(); }
    CDataDownloadDlg2* downloadDialog() const;
    messages::CDlgMessageBox* messageBox() const { return m_messageBox; }
    store::CStockCacheHandler* stockCache() const { return m_cache.get(); }
    // The price alerts; none without Stock.DB.
    alerts::CPriceAlertMonitor* alertMonitor() const { return m_alerts.get(); }
    alerts::CDlgPriceAlerts* alertManager() const;
    CMainWatch& watch() const { return *m_watch; }
    // The saved workspace (after InitDialog).
    CWorkspaceKeeper* workspace() const { return m_workspace.get(); }
    int trayClicked() const { return m_trayClicked; }
    int trayIconIndex() const { return m_trayIconIndex; }
    // The milliseconds from the process start to the stock list painted with live quotes; none
    // before.
    std::optional<qint64> startupMs() const { return m_startupMs; }

    // Runs a modal dialog (settings, About); exec() unless replaced (tests).
    void setModalRunner(std::function<void(QDialog&)> runner) { m_runModal = std::move(runner); }
    // Shows a text to the user; a message box unless replaced (tests).
    void setMessageHandler(std::function<void(const QString&)> handler) { m_message = std::move(handler); }

signals:
    // The window was closed: the application ends.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    class Target;
    class TickRouter;
    class WatchHost;

    void createMenus();
    void createViews();
    void createTrayIcon();
    void layoutViews();
    void showQuotation(const protocol::SecurityRecord& record, int orderPosition);
    bool selectInStockList(std::uint8_t market, std::int32_t code);
    // Pre-translation of a key-down for the window or one of its children (digits and letters
    // open the wizard): true when consumed.
    bool preTranslateKey(QKeyEvent& event);
    void onDataChanged(platform::WParam wParam, platform::LParam lParam, platform::Payload& payload);
    void onTimer(std::uint32_t id);
    void onLoginResult(const QByteArray& answer, platform::LParam kind);
    void onConnState(int state, platform::LParam detail);
    void showAbout();
    void showSettings();
    void createAlerts();
    void editAlert(const protocol::SecurityRecord& record);
    void showAlertManager();
    void noteStartup();
    QMenu* addPopup(QMenu* parent, const QString& title, int id = 0);
    QAction* addItem(QMenu* menu, const QString& text, int id);

    settings::CColorScheme& m_scheme;
    store::MarketStore& m_store;
    protocol::CSocketHandler& m_connection;
    database::StockDatabase* m_database;
    foundation::CAppSettings& m_settings;
    const QString m_appDir;
    messages::ShellHooks* m_hooks;
    const platform::Clock& m_clock;
    const MainDlgTimings m_timings;
    const MainLoginHooks m_login;
    const QString m_workspaceFile;

    std::unique_ptr<Target> m_target;
    std::unique_ptr<TickRouter> m_tickRouter;
    std::unique_ptr<WatchHost> m_watchHost;
    std::unique_ptr<CMainWatch> m_watch;
    std::unique_ptr<store::CStockCacheHandler> m_cache;
    std::unique_ptr<download::CDataDownLoadThread> m_download;
    std::unique_ptr<ComponentCenter> m_components;
    std::unique_ptr<alerts::CPriceAlertMonitor> m_alerts;
    QPointer<alerts::CDlgPriceAlerts> m_alertsDlg;
    std::unique_ptr<CWorkspaceKeeper> m_workspace;

    QMenuBar* m_menuBar = nullptr;
    QMenu* m_systemMenu = nullptr;
    QMenu* m_quoteMenu = nullptr;
    std::array<QMenu*, 3> m_sectorMenus{};
    QMenu* m_componentsMenu = nullptr;
    std::vector<QAction*> m_actions;

    quotes::CWndStockList* m_stockList = nullptr;
    quotes::CWndQuotation* m_quotation = nullptr;
    quotes::CWndGroupView* m_groupView = nullptr;
    quotes::CWndDealDetail* m_dealDetail = nullptr;
    std::array<QWidget*, kViewCount> m_views{};
    int m_currentView = kViewStockList;
    CSatatusBarIndex* m_indexBar = nullptr;
    quotes::CWndKeyWizard* m_wizard = nullptr;
    messages::CDlgMessageBox* m_messageBox = nullptr;
    QPointer<CDataDownloadDlg2> m_downloadDlg;

    QIcon m_trayIcons[2];
    QSystemTrayIcon* m_tray = nullptr; // none when the desktop offers no tray
    int m_trayIconIndex = 0;
    int m_trayClicked = 0;

    bool m_shutDown = false;
    bool m_initialised = false;
    std::optional<qint64> m_startupMs;
    std::function<void(QDialog&)> m_runModal;
    std::function<void(const QString&)> m_message;
};

} // namespace shell
