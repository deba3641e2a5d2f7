/*
 * Runs the main window: a menu, four views stacked in the same place with one visible at a time,
 * an index bar below them, and the worker objects that serve them. InitDialog builds all this in a
 * fixed order and registers the message targets with the connection only near the end; Shutdown
 * takes it down in its own order, once, from closeEvent or the destructor. Menu entries and tray
 * clicks end in OnCommand or OnTrayNotify, messages in OnMessage, where the session watch sees
 * incoming data first. The views share the store's quote order, and position -1 stands for a
 * security outside it.
 */
#include "ui/shell/MainDlg.h"

#include "download/DataDownLoadThread.h"
#include "foundation/RuntimeLog.h"
#include "messages/DlgMessageBox.h"
#include "messages/PopMessages.h"
#include "protocol/Dispatcher.h"
#include "protocol/MessageTypes.h"
#include "protocol/ProtocolConstants.h"
#include "protocol/Requests.h"
#include "protocol/SessionAnswers.h"
#include "protocol/SocketHandler.h"
#include "settings/ColorScheme.h"
#include "settings/SettingsDlg.h"
#include "settings/SettingsIds.h"
#include "store/MarketStore.h"
#include "store/StockCacheHandler.h"
#include "store/handlers/MarketHandlers.h"
#include "ui/alerts/DlgPriceAlerts.h"
#include "ui/alerts/PriceAlertMonitor.h"
#include "ui/quotes/DealDetailWnd.h"
#include "ui/quotes/KeyWizard.h"
#include "ui/quotes/WndGroupView.h"
#include "ui/quotes/WndQuotation.h"
#include "ui/quotes/WndStockList.h"
#include "ui/shell/ComponentCenter.h"
#include "ui/shell/DataDownloadDlg2.h"
#include "ui/shell/ProcessClock.h"
#include "ui/shell/StatusBarIndex.h"
#include "ui/shell/WorkspaceKeeper.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace shell {

// Gives the window its message address. It also owns the timers that the session watch asks for,
// so their ticks arrive in OnMessage like other messages.
class CMainDlg::Target final : public platform::MessageTarget
{
public:
    explicit Target(CMainDlg& window) : m_window(window) {}

protected:
    platform::LResult onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam lParam,
                                platform::Payload& payload) override
    {
        return m_window.OnMessage(message, wParam, lParam, payload);
    }

private:
    CMainDlg& m_window;
};

// Registered as the connection's quotation host: everything goes on to the quotation host, except
// the tick notice while the deal detail is shown, which goes to the deal detail alone: both show
// the first detail-quote slot, and a refresh of the slot by the hidden quotation host would drop
// the deal detail's display order.
class CMainDlg::TickRouter final : public platform::MessageTarget
{
public:
    explicit TickRouter(CMainDlg& window) : m_window(window) {}

protected:
    platform::LResult onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam lParam,
                                platform::Payload& payload) override
    {
        // Decided anew for every message, so changing the view redirects the ticks without
        // registering another target. Only a tick notice that arrives while the deal detail is
        // current goes there.
        const bool ticks = message == protocol::UM_DATA_CHANGED && wParam == protocol::kDataChangedTicks;
        const platform::TargetHandle to = ticks && m_window.m_currentView == kViewDealDetail
                                              ? m_window.m_dealDetail->handle()
                                              : m_window.m_quotation->handle();
        // The receiver's result goes back to the sender, and the payload is moved on, so it must
        // not be read here afterwards.
        return platform::MessageTarget::sendTo(to, message, wParam, lParam, std::move(payload));
    }

private:
    CMainDlg& m_window;
};

// What the session watch does to the window.
class CMainDlg::WatchHost final : public CMainWatchHost
{
public:
    explicit WatchHost(CMainDlg& window) : m_window(window) {}

    // A timer set here comes back as WM_TIMER to OnMessage, and from there through onTimer to the
    // watch.
    void setTimer(std::uint32_t id, int intervalMs) override { m_window.m_target->setTimer(id, intervalMs); }
    void killTimer(std::uint32_t id) override { m_window.m_target->killTimer(id); }
    void showMaximized() override
    {
        // The login callbacks may be empty, so each is tested before it is called.
        if (m_window.m_login.hideLoginDialog)
            m_window.m_login.hideLoginDialog();
        // Maximised, unless the saved workspace places it.
        if (m_window.m_workspace)
            m_window.m_workspace->ShowWindow();
        else
            m_window.showMaximized();
        m_window.raise();
        m_window.activateWindow();
    }
    void showLoginDialog(const QString& text, bool inPlaceOfMainWindow) override
    {
        if (inPlaceOfMainWindow)
            m_window.hide();
        // The dialog comes up before the text because the default m_message blocks until the user
        // closes its box.
        if (m_window.m_login.showLoginDialog)
            m_window.m_login.showLoginDialog(inPlaceOfMainWindow);
        m_window.m_message(text);
    }
    void sendKeyLogin(const QString&) override
    {
        // The login dialog keeps the user id and key of the completed login.
        if (m_window.m_login.sendKeyLogin)
            m_window.m_login.sendKeyLogin();
    }
    void saveLoginSettings() override
    {
        if (!m_window.m_cache || !m_window.m_login.credentials)
            return;
        // The settings object is the one the cache worker was constructed with, so it must hold
        // the new name and password before the worker is told to save.
        const auto [user, password] = m_window.m_login.credentials();
        m_window.m_settings.userName = user;
        m_window.m_settings.password = password;
        m_window.m_cache->send(store::UM_LOGIN_SETTINGS, store::kLoginSettingsSave);
    }

private:
    CMainDlg& m_window;
};

namespace {

using protocol::ProtocolTargets;

// The full ranking lists the wizard's special entries open: key, market, category bits.
struct FullRanking
{
    int key;
    std::uint8_t market;
    std::uint8_t bits;
};
// The key is the wizard entry's code and selects the request: 61 asks for Shanghai with bits 0x02,
// 63 for Shenzhen with the same bits. Keys without a row, such as 65, make OpenRankingList return
// false.
constexpr FullRanking kFullRankings[] = {
    {61, protocol::kMarketShanghai, 0x02}, {62, protocol::kMarketShanghai, 0x04},
    {63, protocol::kMarketShenzhen, 0x02}, {64, protocol::kMarketShenzhen, 0x04},
    {68, protocol::kMarketShenzhen, 0x40}, {69, protocol::kMarketShenzhen, 0x80},
};
// The wizard's special entry that opens the deal detail.
constexpr std::int32_t kWizardDealDetail = 1;
// A full list has every security of its category; the server sends them all in pages.
constexpr std::int16_t kFullRankingCount = 0;

const QString kProductName = QStringLiteral("Corvane");

} // namespace

// Sets up only what needs no child widgets. The watch takes the host, the connection and the clock
// by reference, so those must be initialised before it; the views and workers come with
// InitDialog.
CMainDlg::CMainDlg(MainDlgContext context, MainDlgTimings timings, QWidget* parent)
    : QWidget(parent, Qt::Window), m_scheme(context.scheme), m_store(context.store),
      m_connection(context.connection), m_database(context.database), m_settings(context.settings),
      m_appDir(context.appDir), m_hooks(context.hooks),
      m_clock(context.clock ? *context.clock : platform::systemClock()), m_timings(timings),
      m_login(std::move(context.login)), m_workspaceFile(std::move(context.workspaceFile)),
      m_target(std::make_unique<Target>(*this)), m_tickRouter(std::make_unique<TickRouter>(*this)),
      m_watchHost(std::make_unique<WatchHost>(*this)),
      m_watch(std::make_unique<CMainWatch>(*m_watchHost, m_connection, m_store, m_settings, m_clock,
                                           timings.watch))
{
    setWindowTitle(kProductName);
    setProperty("controlId", IDD_MAIN);
    // The settings, about and alert dialogs run through m_runModal and the notices through
    // m_message. With these defaults both block until the user closes the box.
    m_runModal = [](QDialog& dialog) { dialog.exec(); };
    m_message = [this](const QString& text) { QMessageBox::information(this, kProductName, text); };
}

CMainDlg::~CMainDlg()
{
    // Covers a window that is destroyed without having been closed; after a close this call
    // returns at once.
    Shutdown();
}

platform::TargetHandle CMainDlg::handle() const
{
    return m_target->handle();
}

void CMainDlg::InitDialog()
{
    // A second call would build every menu, view and worker again.
    if (m_initialised)
        return;
    m_initialised = true;
    // The About item, the icons, the size.
    m_systemMenu = new QMenu(this);
    m_systemMenu->addSeparator();
    addItem(m_systemMenu, QStringLiteral("关于 Corvane(&A)..."), IDM_ABOUTBOX);
    m_trayIcons[0] = QIcon(m_appDir + QStringLiteral("/WebUI/images/tray.png"));
    m_trayIcons[1] = QIcon(m_appDir + QStringLiteral("/WebUI/images/tray_blink.png"));
    if (m_trayIcons[0].isNull())
        m_trayIcons[0] = QIcon(m_appDir + QStringLiteral("/WebUI/images/mainicon.png"));
    if (m_trayIcons[1].isNull())
        m_trayIcons[1] = m_trayIcons[0];
    setWindowIcon(m_trayIcons[0]);
    resize(800, 600);
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());

    // The views refer to the worker; it starts below and refuses sends until then.
    if (m_database)
        m_cache = std::make_unique<store::CStockCacheHandler>(*m_database, m_store.area().watchlistArea(),
                                                              m_settings, m_connection.targets());
    // The wizard, before the component centre that opens it for the components.
    m_wizard = new quotes::CWndKeyWizard(m_store, this);
    // Loaded before createMenus, which makes one menu entry for each component found.
    m_components = std::make_unique<ComponentCenter>(this, &m_store, &m_connection, m_wizard);
    m_components->LoadComponents(m_appDir, &m_connection.components());
    // Menu 131 with the components popup, then the four hosts.
    createMenus();
    // The views receive the cache pointer here, so the cache object has to exist by now; without a
    // database they get null.
    createViews();

    // The download thread, ready before the connection can tell it anything.
    download::DownloadOptions options;
    options.appDir = m_appDir;
    options.checkIntervalMs = m_timings.downloadTimeoutCheckMs;
    m_download = std::make_unique<download::CDataDownLoadThread>(options, m_connection, m_store, m_clock);
    m_download->StartAndWait();
    ProtocolTargets& targets = m_connection.targets();
    // Registered before the other targets, because the thread is already running and can take
    // messages, while the window is not finished yet.
    targets.set(ProtocolTargets::DownloadManager, m_download->handle());
    // The connection was made before this thread existed. Without this call the thread would learn
    // the state only at the next change.
    m_download->ConnectionStateChanged(m_connection.state());

    // View 0 and the index status bar.
    m_indexBar = new CSatatusBarIndex(m_scheme, m_store, this);
    // Needs the index bar to exist, because the same pass places it under the views.
    layoutViews();
    m_stockList->show();
    m_stockList->setFocus();

    // The native system message window.
    m_messageBox = new messages::CDlgMessageBox(m_database, m_scheme.fonts(), this);
    m_messageBox->setWindowFlag(Qt::Window);

    // The stock cache worker.
    if (m_cache) {
        // Started before the first send, as sends are refused until then. The reload request makes
        // the worker read the watchlist.
        m_cache->Start();
        m_cache->send(store::UM_WATCHLIST_RELOAD);
    }
    createAlerts();

    // The tray icon.
    createTrayIcon();

    // From here on the connection's messages reach OnMessage, whose handlers use the views, the
    // index bar and the download thread without waiting for them. That is why these lines stand
    // after all of those have been created.
    targets.set(ProtocolTargets::MainWindow, m_target->handle());
    targets.set(ProtocolTargets::StockListHost, m_stockList->handle());
    // The router stands in for the quotation host, so that ticks can be led to the deal detail.
    targets.set(ProtocolTargets::QuotationHost, m_tickRouter->handle());
    targets.set(ProtocolTargets::GroupViewHost, m_groupView->handle());
    // The session watch with timers 100 and 101, from the connection's state now: the login
    // happened before the window existed.
    m_watch->Start(m_target->handle());
    m_watch->OnConnState(m_connection.state(), 0);
    // Installed on the application, so it sees key presses for widgets of every window;
    // eventFilter sorts out those that belong here.
    qApp->installEventFilter(this);
    m_stockList->installEventFilter(this);

    // The saved workspace, once the views and the stock cache worker are up.
    m_workspace = std::make_unique<CWorkspaceKeeper>(*this, m_store, m_workspaceFile);
    // Set before Load, so that list data arriving once the restore has begun is passed on to the
    // keeper.
    m_stockList->setListDataArrived([this] { m_workspace->OnListData(); });
    m_workspace->Load();
}

void CMainDlg::createAlerts()
{
    // Alerts need both the database they start from and the worker that takes their changes.
    // Without them m_alerts stays null, and the alert methods below test for that.
    if (!m_cache || !m_database)
        return;
    // The pop-up gets the whole list of fired alerts, the tray notice only the last title: when
    // three fire together, the notice names the third.
    auto present = [this](const std::vector<database::ST_PopMsg_Cache>& fired) {
        if (m_hooks)
            messages::ShowPopMessages(*m_hooks, fired);
        if (m_tray && m_tray->isVisible() && !fired.empty())
            m_tray->showMessage(QStringLiteral("价格预警"), fired.back().title);
    };
    m_alerts =
        std::make_unique<alerts::CPriceAlertMonitor>(m_store, m_connection, *m_cache, m_clock, present);
    m_alerts->Start(*m_database);
    // Set only once the monitor exists, so without a database neither view is given a handler for
    // alerts.
    m_stockList->setAlertHandler([this](const protocol::SecurityRecord& record) { editAlert(record); });
    m_quotation->setAlertHandler([this](const protocol::SecurityRecord& record) { editAlert(record); });
}

// Offers a new alert already filled in with the record's market and code, and adds it to the
// monitor's book if the user confirms.
void CMainDlg::editAlert(const protocol::SecurityRecord& record)
{
    if (!m_alerts)
        return;
    database::PriceAlert alert;
    alert.market = record.market;
    alert.code = record.base.code;
    alerts::CDlgAlertEdit dialog(m_store, alert, this);
    bool accepted = false;
    // m_runModal returns nothing, so the outcome is caught from the signal. The flag outlives the
    // connection because the dialog is destroyed first.
    QObject::connect(&dialog, &QDialog::accepted, &dialog, [&accepted] { accepted = true; });
    m_runModal(dialog);
    // A confirmed dialog can still yield no alert; nothing is added then.
    if (accepted)
        if (const std::optional<database::PriceAlert> chosen = dialog.alert())
            m_alerts->book().Add(*chosen);
    if (m_alertsDlg)
        m_alertsDlg->Reload();
}

alerts::CDlgPriceAlerts* CMainDlg::alertManager() const
{
    return m_alertsDlg;
}

void CMainDlg::showAlertManager()
{
    if (!m_alerts) {
        m_message(QStringLiteral("价格预警需要本地数据库"));
        return;
    }
    // Created at the first use and then reused. The connection to the monitor is made together
    // with it, so it exists once per window and keeps an open list up to date when alerts fire.
    if (!m_alertsDlg) {
        m_alertsDlg = new alerts::CDlgPriceAlerts(m_alerts->book(), m_store, this);
        m_alertsDlg->setWindowFlag(Qt::Window);
        connect(m_alerts.get(), &alerts::CPriceAlertMonitor::alertsFired, m_alertsDlg.data(),
                &alerts::CDlgPriceAlerts::Reload);
    }
    m_alertsDlg->Reload();
    m_alertsDlg->show();
    m_alertsDlg->raise();
    m_alertsDlg->activateWindow();
}

// The id is stored on the entry as well as captured for the click: action() and RebuildSectorMenus
// read it back from there. The entry also goes into m_actions and must be taken out before it is
// deleted.
QAction* CMainDlg::addItem(QMenu* menu, const QString& text, int id)
{
    QAction* item = menu->addAction(text);
    item->setData(id);
    connect(item, &QAction::triggered, this, [this, id] { OnCommand(id); });
    m_actions.push_back(item);
    return item;
}

// The popup's own entry is not put into m_actions, so action() does not find it by its id.
QMenu* CMainDlg::addPopup(QMenu* parent, const QString& title, int id)
{
    QMenu* popup = parent->addMenu(title);
    popup->menuAction()->setData(id);
    return popup;
}

CDataDownloadDlg2* CMainDlg::downloadDialog() const
{
    return m_downloadDlg.data();
}

QAction* CMainDlg::action(int id) const
{
    for (QAction* item : m_actions) {
        if (item->data().toInt() == id)
            return item;
    }
    return nullptr;
}

void CMainDlg::createMenus()
{
    m_menuBar = new QMenuBar(this);
    m_menuBar->setProperty("controlId", IDR_MAIN_MENU);
    QMenu* system = m_menuBar->addMenu(QStringLiteral("系统"));
    addItem(system, QStringLiteral("系统设定"), ID_SETTINGS);
    addItem(system, QStringLiteral("数据下载"), ID_DATA_DOWNLOAD);
    system->addSeparator();
    addItem(system, QStringLiteral("退出"), ID_APP_EXIT);

    // The order of the popups in this menu matters: RebuildSectorMenus assigns them to the stock
    // list's drop-downs by position. A popup inserted among the first six would shift all that
    // follow it.
    m_quoteMenu = m_menuBar->addMenu(QStringLiteral("报价"));
    QMenu* shanghai = addPopup(m_quoteMenu, QStringLiteral("上证"));
    addItem(shanghai, QStringLiteral("上证指数"), quotes::ID_SH_INDEX);
    addItem(shanghai, QStringLiteral("上证A股"), quotes::ID_SH_A);
    addItem(shanghai, QStringLiteral("上证B股"), quotes::ID_SH_B);
    QMenu* shenzhen = addPopup(m_quoteMenu, QStringLiteral("深证"));
    addItem(shenzhen, QStringLiteral("深证指数"), quotes::ID_SZ_INDEX);
    addItem(shenzhen, QStringLiteral("深证A股"), quotes::ID_SZ_A);
    addItem(shenzhen, QStringLiteral("深证B股"), quotes::ID_SZ_B);
    addItem(shenzhen, QStringLiteral("中小板"), quotes::ID_SZ_SMALL_MEDIUM);
    addItem(shenzhen, QStringLiteral("创业板"), quotes::ID_SZ_GROWTH);
    QMenu* both = addPopup(m_quoteMenu, QStringLiteral("深沪"));
    addItem(both, QStringLiteral("深沪指数"), quotes::ID_ALL_INDEX);
    addItem(both, QStringLiteral("深沪A股"), quotes::ID_ALL_A);
    addItem(both, QStringLiteral("深沪B股"), quotes::ID_ALL_B);
    // 行业, 概念, 地区 become popups that the sector lists fill.
    m_sectorMenus[0] = addPopup(m_quoteMenu, QStringLiteral("行业"), ID_MENU_INDUSTRY);
    // The index is the sector kind that RebuildSectorMenus passes on when it asks for the entries.
    m_sectorMenus[1] = addPopup(m_quoteMenu, QStringLiteral("概念"), ID_MENU_CONCEPT);
    m_sectorMenus[2] = addPopup(m_quoteMenu, QStringLiteral("地区"), ID_MENU_REGION);

    QMenu* view = m_menuBar->addMenu(QStringLiteral("查看"));
    addItem(view, QStringLiteral("综合排名"), ID_VIEW_RANKINGS);
    addItem(view, QStringLiteral("多股同列"), ID_VIEW_MULTI_STOCK);
    addItem(view, QStringLiteral("系统消息"), ID_SYSTEM_MESSAGES);
    addItem(view, QStringLiteral("价格预警…"), ID_PRICE_ALERTS);

    QMenu* componentBar = m_menuBar->addMenu(QStringLiteral("组件"));
    m_componentsMenu = componentBar;
    m_componentsMenu->menuAction()->setData(ID_MENU_COMPONENTS);
    const std::vector<ComponentEntry>& entries = m_components->components();
    // Entry i gets the id ID_COMPONENT_FIRST + i, and OnCommand subtracts the base again to find
    // the component. Components beyond the reserved range get no menu entry, since their ids would
    // run into other commands.
    for (std::size_t i = 0; i < entries.size() && int(i) < ID_COMPONENT_LAST - ID_COMPONENT_FIRST; ++i)
        addItem(m_componentsMenu, entries[i].name, ID_COMPONENT_FIRST + int(i));

    QMenu* help = m_menuBar->addMenu(QStringLiteral("帮助"));
    addItem(help, QStringLiteral("关于软件"), ID_HELP_ABOUT);
}

void CMainDlg::createViews()
{
    m_stockList =
        new quotes::CWndStockList(m_scheme, m_store, &m_connection, m_cache.get(), m_clock, {}, this);
    m_quotation =
        new quotes::CWndQuotation(m_scheme, m_store, m_connection, m_cache.get(), m_clock, {}, this);
    m_groupView = new quotes::CWndGroupView(m_scheme, m_store, &m_connection, m_clock, this);
    m_dealDetail =
        new quotes::CWndDealDetail(m_scheme, m_store, &m_connection, m_clock, quotes::kRequestDealsMs, this);
    // The order must match the kView constants, because m_currentView is used directly as an
    // index; the control ids below follow the same order.
    m_views = {m_stockList, m_quotation, m_groupView, m_dealDetail};
    const int ids[kViewCount] = {IDC_VIEW_STOCK_LIST, IDC_VIEW_QUOTATION, IDC_VIEW_GROUP,
                                 IDC_VIEW_DEAL_DETAIL};
    for (int i = 0; i < kViewCount; ++i) {
        m_views[std::size_t(i)]->setProperty("controlId", ids[i]);
        m_views[std::size_t(i)]->hide();
    }
    m_currentView = kViewStockList;
    const platform::TargetHandle self = m_target->handle();
    m_stockList->setMainWindow(self);
    m_quotation->setMainWindow(self);
    m_groupView->setMainWindow(self);
    // The callback fills popups that createMenus has made, so the menus have to be created before
    // the views. It is set before the first command below, so an early change is not missed.
    m_stockList->setSectorListsChanged([this] { RebuildSectorMenus(); });
    // Gives the list a category to start with: Shanghai A shares.
    m_stockList->OnCommand(quotes::ID_SH_A);
}

void CMainDlg::createTrayIcon()
{
    // m_tray then stays null, and the later uses in this class test for it.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_tray = new QSystemTrayIcon(m_trayIcons[0], this);
    m_tray->setToolTip(kProductName);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            OnTrayNotify(WM_LBUTTONUP_TRAY);
        else if (reason == QSystemTrayIcon::DoubleClick)
            OnTrayNotify(WM_LBUTTONDBLCLK_TRAY);
    });
    m_tray->show();
}

// Puts all views on the same rectangle between the menu and the index bar. If the window were 600
// high, the menu 24 and the bar 20, the views would get 556 from y = 24 and the bar would start at
// 579 + 1 = 580. The lower limit of 0 covers a window smaller than its two bars, and the null
// tests cover a resize before InitDialog has built the parts.
void CMainDlg::layoutViews()
{
    const int top = m_menuBar ? m_menuBar->sizeHint().height() : 0;
    if (m_menuBar)
        m_menuBar->setGeometry(0, 0, width(), top);
    const QRect area(0, top, width(), std::max(height() - top - kIndexBarHeight, 0));
    for (QWidget* v : m_views) {
        if (v)
            v->setGeometry(area);
    }
    if (m_indexBar)
        m_indexBar->setGeometry(0, area.bottom() + 1, width(), kIndexBarHeight);
}

void CMainDlg::resizeEvent(QResizeEvent*)
{
    layoutViews();
}

void CMainDlg::Shutdown()
{
    if (m_shutDown || !m_initialised)
        return;
    // While every view still shows what it showed.
    m_workspace->Save();
    // Set after the workspace is saved and before anything is taken down. From now on OnMessage
    // drops everything but WM_CLOSE, and the event filter leaves keys alone.
    m_shutDown = true;
    qApp->removeEventFilter(this);
    m_watch->Stop();
    ProtocolTargets& targets = m_connection.targets();
    // Cleared before the objects go, so the connection no longer addresses windows and workers
    // that are being stopped.
    for (const auto which :
         {ProtocolTargets::MainWindow, ProtocolTargets::StockListHost, ProtocolTargets::QuotationHost,
          ProtocolTargets::GroupViewHost, ProtocolTargets::DownloadManager})
        targets.set(which, 0);
    if (m_downloadDlg)
        m_downloadDlg->hide();
    // The dialog refers to the thread: it goes first.
    delete m_downloadDlg.data();
    // Waits for a limited time only: a thread that does not finish in time is logged and the
    // shutdown goes on.
    if (m_download && !m_download->Stop(kMainCloseWaitMs))
        foundation::Log(foundation::LogLevel::Warning, QStringLiteral("下载线程未能按时结束"));
    // The monitor posts its changes to the worker: it stops first.
    delete m_alertsDlg.data();
    // The manager window works on the monitor's book, which is why it was deleted just before.
    if (m_alerts)
        m_alerts->Stop();
    // Destroyed before the worker is stopped, because the monitor holds a reference to it.
    m_alerts.reset();
    if (m_cache && !m_cache->Stop(kMainCloseWaitMs))
        foundation::Log(foundation::LogLevel::Warning, QStringLiteral("数据库线程未能按时结束"));
    if (m_tray)
        m_tray->hide();
}

void CMainDlg::closeEvent(QCloseEvent* event)
{
    // Runs before the signal, so whoever handles closed() finds the watch and the workers already
    // told to stop.
    Shutdown();
    event->accept();
    emit closed();
}

void CMainDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // The caption's system menu stands here: a right click on the menu bar or the window frame.
    if (m_systemMenu && m_menuBar && m_menuBar->geometry().contains(event->pos()))
        m_systemMenu->popup(event->globalPos());
}

// --- Commands -------------------------------------------------------------------------------

void CMainDlg::OnCommand(int id)
{
    // The category range ends before its limit, whereas the sector range includes its last id. The
    // list gets the command before it is shown, so it comes up with the new category already
    // chosen.
    if ((id >= quotes::ID_SH_INDEX && id < quotes::ID_CATEGORY_LIMIT) ||
        (id >= quotes::ID_SECTOR_FIRST && id <= quotes::ID_SECTOR_LAST)) {
        m_stockList->OnCommand(id);
        ShowView(kViewStockList, 0);
        return;
    }
    if (id >= ID_COMPONENT_FIRST && id <= ID_COMPONENT_LAST) {
        // RunMenu takes the position in the component list: the id ID_COMPONENT_FIRST + 2 runs the
        // third component. A false result is only logged.
        if (!m_components || !m_components->RunMenu(id - ID_COMPONENT_FIRST))
            foundation::Log(foundation::LogLevel::Warning,
                            QStringLiteral("没有组件 %1").arg(id - ID_COMPONENT_FIRST));
        return;
    }
    switch (id) {
    case ID_SETTINGS:
        showSettings();
        return;
    case ID_DATA_DOWNLOAD:
        if (m_download)
            ShowDataDownloadDialog(m_downloadDlg, *m_download, this);
        return;
    case ID_APP_EXIT:
        // Posted rather than closing directly, so the menu's handler returns first. The message
        // comes back through OnMessage, which calls close() and so reaches closeEvent.
        platform::MessageTarget::postTo(m_target->handle(), WM_CLOSE, 0, kMainExitParam);
        return;
    case ID_VIEW_RANKINGS:
        ShowView(kViewGroup, quotes::kGroupRankings);
        return;
    case ID_VIEW_MULTI_STOCK:
        ShowView(kViewGroup, quotes::kGroupMultiStock);
        return;
    case ID_SYSTEM_MESSAGES:
        if (m_messageBox) {
            m_messageBox->show();
            m_messageBox->raise();
            m_messageBox->activateWindow();
        }
        return;
    case ID_PRICE_ALERTS:
        showAlertManager();
        return;
    case ID_HELP_ABOUT:
    case IDM_ABOUTBOX:
        showAbout();
        return;
    default:
        foundation::Log(foundation::LogLevel::Debug, QStringLiteral("主窗口: 未知命令 %1").arg(id));
        return;
    }
}

void CMainDlg::showSettings()
{
    settings::CSettingsDlg dialog(m_settings, m_target->handle(), this);
    m_runModal(dialog);
}

void CMainDlg::showAbout()
{
    QDialog about(this);
    about.setProperty("controlId", IDD_ABOUT);
    about.setWindowTitle(QStringLiteral("关于 ") + kProductName);
    auto* layout = new QVBoxLayout(&about);
    auto* name = new QLabel(kProductName, &about);
    QFont big = name->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    name->setFont(big);
    layout->addWidget(name);
    // The last decimal digit is the minor version: a constant of 35 would read as 3.5.
    layout->addWidget(new QLabel(
        QStringLiteral("版本 %1.%2").arg(protocol::kClientVersion / 10).arg(protocol::kClientVersion % 10),
        &about));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &about);
    connect(buttons, &QDialogButtonBox::accepted, &about, &QDialog::accept);
    layout->addWidget(buttons);
    m_runModal(about);
}

// --- Views ----------------------------------------------------------------------------------

void CMainDlg::ShowView(int view, int mode)
{
    // For the quotation view the mode tells where the security comes from: kFromGroupView takes
    // the selected ranking entry, and any other value takes the stock list's selected row. If
    // nothing is selected, the method returns before touching the current view.
    if (view < 0 || view >= kViewCount)
        return;
    if (view == kViewQuotation) {
        if (mode == kFromGroupView) {
            const protocol::RankEntry* entry = m_groupView->rankings().SelectedEntry();
            if (!entry)
                return;
            // Copied first, because the entry points into the ranking list and the call below
            // changes the views. OpenSecurity already switches to the quotation view when it
            // succeeds, so the code further down then meets the case of a view shown again.
            const std::uint8_t market = entry->wire.market;
            const std::int32_t code = entry->wire.code;
            if (!OpenSecurity(market, code))
                return;
        } else {
            const store::QuoteLine* row = m_stockList->list().SelectedRow();
            if (!row)
                return;
            const auto& order = m_store.area().quoteOrder;
            // Finds the row by its address, since the order holds pointers to the lines. The third
            // line gives position 2, and a row that is not in the order gives -1.
            const auto at = std::find(order.begin(), order.end(), row);
            m_quotation->SetSecurity(row->record, at == order.end() ? -1 : int(at - order.begin()));
        }
    } else if (view == kViewGroup) {
        // Every mode except multi-stock means the rankings, so the group view never receives a
        // value it does not know from here.
        m_groupView->SetMode(mode == quotes::kGroupMultiStock ? quotes::kGroupMultiStock
                                                              : quotes::kGroupRankings);
    }
    QWidget* next = m_views[std::size_t(view)];
    if (view == m_currentView) {
        // Shown again: the host's showing work runs once more.
        if (view != kViewGroup) {
            // Hiding and showing triggers the host's show handling again. The group view is
            // exempt, as it has just been given its mode.
            next->hide();
            next->show();
        }
    } else {
        m_views[std::size_t(m_currentView)]->hide();
        // Laid out before it is shown, so the view appears at its current size.
        layoutViews();
        next->show();
        m_currentView = view;
    }
    next->setFocus();
}

bool CMainDlg::OpenSecurity(std::uint8_t market, std::int32_t code)
{
    // The order on display is searched first because only a line found there has a position to
    // hand over. Otherwise the store is asked and -1 is passed. When both fail, the result is
    // false and the view does not change.
    const auto& order = m_store.area().quoteOrder;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i]->record.market == market && order[i]->record.base.code == code) {
            showQuotation(order[i]->record, int(i));
            return true;
        }
    }
    const std::optional<protocol::SecurityRecord> record = m_store.Security(market, code);
    if (!record)
        return false;
    showQuotation(*record, -1);
    return true;
}

void CMainDlg::showQuotation(const protocol::SecurityRecord& record, int orderPosition)
{
    // The security is set before the view becomes visible, so the previous one does not flash up.
    // When the quotation is already current, only the security and the focus change.
    m_quotation->SetSecurity(record, orderPosition);
    if (m_currentView != kViewQuotation) {
        m_views[std::size_t(m_currentView)]->hide();
        layoutViews();
        m_quotation->show();
        m_currentView = kViewQuotation;
    }
    m_quotation->setFocus();
}

void CMainDlg::ShowDealDetail()
{
    // The security of the quotation screen, else the one selected in the list.
    std::optional<protocol::SecurityRecord> record;
    // Code and market both 0 mean that the quotation screen has no security yet. If it has one
    // that the store does not know, the selection in the list is used as well.
    if (m_quotation->code() != 0 || m_quotation->market() != 0)
        record = m_store.Security(m_quotation->market(), m_quotation->code());
    if (!record) {
        if (const store::QuoteLine* row = m_stockList->list().SelectedRow())
            record = row->record;
    }
    if (!record) {
        foundation::Log(foundation::LogLevel::Info, QStringLiteral("成交明细: 没有选中的证券"));
        return;
    }
    m_dealDetail->SetSecurity(*record);
    ShowView(kViewDealDetail, 0);
}

bool CMainDlg::ShowsQuotes() const
{
    // Looks at the first line only. An empty order counts as no quotes.
    const auto& order = m_store.area().quoteOrder;
    return !order.empty() && (order.front()->record.validFlags & protocol::kValidQuote);
}

bool CMainDlg::selectInStockList(std::uint8_t market, std::int32_t code)
{
    const auto& order = m_store.area().quoteOrder;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i]->record.market != market || order[i]->record.base.code != code)
            continue;
        quotes::CStockListWnd& list = m_stockList->list();
        // Keeps the selected column; a list without one reports a negative cell, which becomes
        // column 0.
        const int result = list.Select(int(i), std::max(list.selectedCell(), 0));
        // When the selection scrolled the list, other lines stand in the window, so they are
        // loaded and all layers redrawn. Without scrolling the repaint request below is enough.
        if (result == quotes::kFirstLineMoved) {
            list.OnLinesChanged();
            list.Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateHost);
        }
        m_stockList->RequestRepaint();
        return true;
    }
    return false;
}

bool CMainDlg::OpenRankingList(int key)
{
    for (const FullRanking& ranking : kFullRankings) {
        if (ranking.key != key)
            continue;
        // The command id is built from the key, so key 61 becomes ID_RANKING_FIRST + 61. The list
        // is switched to that ranking before the request goes out, so it is ready for the answer.
        m_stockList->OnCommand(quotes::ID_RANKING_FIRST + key);
        protocol::RequestRanking(m_connection, protocol::kRankingFull, ranking.market, ranking.bits,
                                 kFullRankingCount);
        ShowView(kViewStockList, 0);
        return true;
    }
    return false;
}

void CMainDlg::OnWizardChosen(const quotes::WizardEntry& entry)
{
    if (entry.isSpecial()) {
        // For a special entry the code is not a security but a function: 1 opens the deal detail,
        // and others are looked up as ranking keys, with unknown ones ignored.
        const std::int32_t id = entry.code();
        if (id == kWizardDealDetail)
            ShowDealDetail();
        else
            OpenRankingList(id);
        return;
    }
    const std::uint8_t market = entry.market();
    const std::int32_t code = entry.code();
    // With the stock list on display, a security it contains is only selected there. One it does
    // not contain, or any choice made in another view, opens the quotation.
    if (m_currentView == kViewStockList && selectInStockList(market, code))
        return;
    // The code is a number and has lost its leading zeros; the log pads it to six digits again, so
    // 1 appears as 000001.
    if (!OpenSecurity(market, code))
        foundation::Log(foundation::LogLevel::Info,
                        QStringLiteral("键盘精灵: 没有证券 %1").arg(code, 6, 10, QLatin1Char('0')));
}

void CMainDlg::RebuildSectorMenus()
{
    for (int kind = 0; kind < store::kSectorKindCount; ++kind) {
        QMenu* popup = m_sectorMenus[std::size_t(kind)];
        // actions() returns a copy of the list, so entries can be removed from the popup during
        // the loop.
        for (QAction* item : popup->actions()) {
            // Taken out of m_actions before deletion, or action() would later read a deleted
            // entry. The deletion itself is deferred, because the rebuild may have been started by
            // a click on that very entry.
            m_actions.erase(std::remove(m_actions.begin(), m_actions.end(), item), m_actions.end());
            popup->removeAction(item);
            item->deleteLater();
        }
        for (const quotes::CategoryItem& item : quotes::SectorMenuItems(m_store.area(), kind))
            addItem(popup, item.first, item.second);
    }
    // The stock list's six drop-downs follow the first six popups of 报价.
    const QList<QAction*> popups = m_quoteMenu->actions();
    int button = 0;
    for (QAction* popupAction : popups) {
        // Entries without a popup are skipped and do not use up a button number.
        QMenu* popup = popupAction->menu();
        if (!popup)
            continue;
        std::vector<quotes::CategoryItem> items;
        for (QAction* item : popup->actions())
            items.emplace_back(item->text(), item->data().toInt());
        // The buttons are numbered in menu order: Shanghai, Shenzhen and both markets get 0 to 2,
        // the three sector popups 3 to 5. The loop stops at the watchlist button, which is not
        // filled from the menu.
        m_stockList->SetCategoryItems(button, items);
        if (++button == quotes::kWatchlistButton)
            break;
    }
}

// --- Tray -----------------------------------------------------------------------------------

void CMainDlg::OnTrayNotify(int mouseMessage)
{
    if (mouseMessage == int(WM_LBUTTONDBLCLK_TRAY)) {
        showMaximized();
        raise();
        activateWindow();
    } else if (mouseMessage == int(WM_LBUTTONUP_TRAY)) {
        // A minimised window returns to its normal size, while one that is merely covered keeps
        // the size it has.
        if (isMinimized())
            showNormal();
        show();
        raise();
        activateWindow();
        // At 0 the click also restores the normal icon and opens the system messages. The value
        // then becomes -1, so the clicks after it only raise the window.
        if (m_trayClicked == 0) {
            m_trayIconIndex = 0;
            if (m_tray)
                m_tray->setIcon(m_trayIcons[0]);
            m_trayClicked = -1;
            platform::MessageTarget::postTo(m_target->handle(), quotes::WM_COMMAND, ID_SYSTEM_MESSAGES);
        }
    }
}

// --- Keyboard -------------------------------------------------------------------------------

bool CMainDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Times the start: the first paint of the stock list with live quotes sets m_startupMs, and
    // the test for it keeps later paints from counting.
    if (event->type() == QEvent::Paint && watched == m_stockList && !m_startupMs && ShowsQuotes())
        noteStartup();
    if (event->type() != QEvent::KeyPress || m_shutDown)
        return false;
    // The application filter also sees objects that are not widgets and keys typed in other
    // windows. Those pass through untouched, so typing in the settings dialog does not open the
    // wizard.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return false;
    // True swallows the key, so a character that opens the wizard does not reach the view as well.
    return preTranslateKey(*static_cast<QKeyEvent*>(event));
}

bool CMainDlg::preTranslateKey(QKeyEvent& event)
{
    const std::optional<QChar> typed = quotes::WizardCharForKey(event);
    if (!typed)
        return false;
    // The window's lower right corner in screen coordinates; in an 800 x 600 window that is the
    // local point (799, 599). The wizard gets the window's handle too, for the UM_WIZARD_CHOSEN
    // that OnMessage handles.
    const QPoint corner = mapToGlobal(QPoint(width() - 1, height() - 1));
    m_wizard->ShowTyped(corner, QString(*typed), m_target->handle());
    return true;
}

void CMainDlg::keyPressEvent(QKeyEvent* event)
{
    // Escape comes here when the view passed it on (the quotation screen keeps it for its
    // crosshair, the stock list for the watchlist).
    if (event->key() == Qt::Key_Escape && m_currentView != kViewStockList)
        ShowView(kViewStockList, 0);
    else
        preTranslateKey(*event);
    // Key-downs that reach this window end here.
    event->accept();
}

void CMainDlg::noteStartup()
{
    // Filling this value is also what stops eventFilter from calling the method again.
    m_startupMs = MillisecondsSinceProcessStart();
    foundation::Log(foundation::LogLevel::Info,
                    QStringLiteral("启动耗时 %1 ms (进程启动到行情列表显示实时报价)").arg(*m_startupMs));
}

// --- Messages -------------------------------------------------------------------------------

platform::LResult CMainDlg::OnMessage(std::uint32_t message, platform::WParam wParam, platform::LParam lParam,
                                      platform::Payload& payload)
{
    // Messages posted earlier can still arrive after Shutdown, when the monitor and the manager
    // windows no longer exist. Only the close still has to work.
    if (m_shutDown && message != WM_CLOSE)
        return 0;
    switch (message) {
    case protocol::UM_DATA_CHANGED:
        onDataChanged(wParam, lParam, payload);
        return 1;
    case protocol::UM_CONN_STATE:
        onConnState(int(wParam), lParam);
        return 1;
    case UM_LOGIN_RESULT: {
        const QByteArray* answer = platform::payloadAs<QByteArray>(payload);
        // A message without a payload is passed on as an empty answer, which onLoginResult counts
        // as a failed login.
        onLoginResult(answer ? *answer : QByteArray(), lParam);
        return 1;
    }
    case quotes::UM_OPEN_SECURITY:
        ShowView(int(wParam), int(lParam));
        return 1;
    case quotes::UM_WIZARD_CHOSEN:
        // The parameter is a pointer to the sender's entry, which must stay alive during this
        // call. The message therefore has to be sent and not posted.
        if (const auto* entry = reinterpret_cast<const quotes::WizardEntry*>(wParam))
            OnWizardChosen(*entry);
        return 1;
    case quotes::WM_COMMAND:
        OnCommand(int(wParam));
        return 1;
    case UM_TRAY_NOTIFY:
        OnTrayNotify(int(lParam));
        return 1;
    case platform::WM_TIMER:
        onTimer(std::uint32_t(wParam));
        return 1;
    case WM_CLOSE:
        close();
        return 1;
    default:
        return 0;
    }
}

void CMainDlg::onDataChanged(platform::WParam wParam, platform::LParam, platform::Payload& payload)
{
    const QByteArray* bytes = platform::payloadAs<QByteArray>(payload);
    // The watch has the first look, and true means it has dealt with the data, so the switch below
    // is skipped. A message without a payload reaches it as an empty view.
    if (m_watch->OnDataChanged(wParam, bytes ? QByteArrayView(*bytes) : QByteArrayView())) {
        // The events of the day need the trading date.
        if (wParam == store::handlers::kDataChangedTradingDate)
            m_stockList->list().RequestVisible(1);
        return;
    }
    switch (wParam) {
    case kMainSummary: {
        const QByteArray* message = platform::payloadAs<QByteArray>(payload);
        // The summary starts after two leading bytes, so a message must have at least two bytes
        // more than the structure; a shorter one is dropped.
        if (!message || message->size() < qsizetype(2 + sizeof(protocol::MarketSummary)))
            return;
        protocol::MarketSummary summary;
        // Copied instead of cast, because the data at offset 2 need not be aligned for the
        // structure.
        std::memcpy(&summary, message->constData() + 2, sizeof summary);
        m_store.area().SetSummary(summary);
        m_indexBar->update();
        return;
    }
    case store::handlers::kDataChangedRanking:
        // Only the view on display is told. When the quotation or the deal detail is current, the
        // notice goes to neither list.
        if (m_currentView == kViewStockList)
            platform::MessageTarget::postTo(m_stockList->handle(), protocol::UM_DATA_CHANGED, 0, 0);
        else if (m_currentView == kViewGroup)
            platform::MessageTarget::postTo(m_groupView->handle(), protocol::UM_DATA_CHANGED, 0, 0);
        return;
    case kMainPopMessages:
        if (const QByteArray* packet = platform::payloadAs<QByteArray>(payload); packet && m_hooks)
            messages::ShowPopMessages(*m_hooks, messages::ParsePopMessages(*packet));
        return;
    case settings::kDataChangedScheme:
        m_scheme.LoadScheme();
        for (QWidget* v : m_views) {
            // Container views get their whole tree of child views invalidated, so that every layer
            // is drawn again in the new colours; a plain update would only repaint the widget.
            if (auto* host = dynamic_cast<ui::CContainerWnd*>(v)) {
                if (host->rootView())
                    host->rootView()->Invalidate(ui::kInvalidateFore | ui::kInvalidateBack |
                                                 ui::kInvalidateHost | ui::kInvalidateChildren);
            }
            v->update();
        }
        m_indexBar->update();
        return;
    default:
        return;
    }
}

void CMainDlg::onTimer(std::uint32_t id)
{
    m_watch->OnTimer(id);
    // The summary the previous tick asked for has arrived meanwhile.
    if (id == CMainWatch::kTimerSummary)
        m_indexBar->update();
}

void CMainDlg::onConnState(int state, platform::LParam detail)
{
    // Both the watch and the download thread follow the connection. A new state has to be passed
    // to each of them here, as neither hears it from the other.
    m_watch->OnConnState(state, detail);
    if (m_download)
        m_download->ConnectionStateChanged(state);
}

void CMainDlg::onLoginResult(const QByteArray& answer, platform::LParam kind)
{
    m_watch->OnLoginResult(answer, kind);
    // The first byte is the result code. An empty answer is tested first, since it has no byte to
    // read.
    const bool succeeded = !answer.isEmpty() && std::uint8_t(answer[0]) == protocol::kLoginSucceeded;
    // The server tells the trading date (and its time with it) only when asked; the charts and the
    // events of the day need it, and the trading-date watch starts with it.
    if (succeeded && kind == CMainWatch::kFirstLogin)
        protocol::RequestTradingDate(m_connection);
    // Told about failures as well as successes, and for every kind of login, unlike the date
    // request above, which belongs to the first login only.
    if (m_download)
        m_download->AccountLoginResult(succeeded);
}

} // namespace shell
