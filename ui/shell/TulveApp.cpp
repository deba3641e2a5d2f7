#include "ui/shell/TulveApp.h"

#include "foundation/RuntimeLog.h"
#include "store/handlers/MarketHandlers.h"
#include "ui/shell/Workspace.h"
#include "ui/shell/WorkspaceKeeper.h"
#include "update/AutoUpdateThread.h"

#include "messages/MessageIds.h"
#include "messages/StatusBarWnd.h"
#include "messages/WebHomeDlg.h"
#include "messages/WebWindowDlg.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

CTulveApp::~CTulveApp()
{
    StopServices();
}

void CTulveApp::StartServices()
{
    m_database = database::OpenSharedDatabase(appDir());
    // The connection connects on its own and performs the handshake; the login comes later.
    m_connection = std::make_unique<protocol::CSocketHandler>(*settings());
    store::handlers::RegisterMarketHandlers(m_connection->handlers(), m_store, m_connection->targets());
    m_store.LoadFormulas(appDir());
    m_store.setFormulaFolders(folders().formulaFolders());
    // The update thread takes answers before the connection can give any. A packaged client
    // has none: the package manager updates it.
    if (updateCheckEnabled()) {
        m_updateThread = std::make_unique<platform::MessageThread>(
            [this] {
                return std::make_unique<update::CAutoUpdateThread>(
                    update::AutoUpdateOptions{appDir(), settings()->updateUrl()}, *m_connection);
            },
            QStringLiteral("update"));
        m_updateThread->startAndWait();
        m_connection->targets().set(protocol::ProtocolTargets::UpdateThread, m_updateThread->handle());
        m_connection->targets().setUpdateCheckTimerId(update::kUpdateCheckTimerId);
    }
    m_connection->Start();
}

void CTulveApp::StopServices()
{
    // The logout needs the connection and the registered dialog; the dialog refers to the
    // connection, and the web windows to the dialog, so they go before them.
    if (m_loginDlg)
        m_loginDlg->LogoutAtExit();
    // The main window unregisters itself and stops its workers while the connection lives; it is
    // destroyed after the connection, whose workers may still call its components.
    if (m_quoteWindow)
        m_quoteWindow->Shutdown();
    saveHomePlacement();
    m_webWindows.reset();
    delete m_loginDlg;
    if (m_connection) {
        m_connection->Stop(); // waits up to 3 s for the socket thread, which waits 2 s for its workers
    }
    delete m_quoteWindow;
    // After the connection, which posts to it and which it sends through.
    if (m_updateThread) {
        m_updateThread->stop(2000);
        m_updateThread.reset();
    }
    m_connection.reset();
}

void CTulveApp::saveHomePlacement()
{
    QWidget* home = homeWindow();
    const QString file = workspaceFile();
    if (!home || file.isEmpty())
        return;
    if (const std::optional<shell::WindowPlacement> placement = shell::PlacementOf(*home))
        shell::WritePlacement(file, shell::ScreenSetKey(shell::DesktopScreens()),
                              QString::fromLatin1(shell::kHomeWindowName), *placement);
}

int CTulveApp::ExitInstance()
{
    StopServices();
    return CCorvaneApp::ExitInstance();
}

bool CTulveApp::CreateMainWindow()
{
    if (!m_connection)
        return false;
    auto* dialog = new shell::CLoginDlg(*settings(), m_database.get(), *m_connection,
                                        hasSwitch(QStringLiteral("-autoLogin")), appDir());
    m_loginDlg = dialog;
    m_mainWindow = dialog;
    m_webWindows = std::make_unique<messages::CWebWindows>(*dialog, *settings(), m_database.get(),
                                                           m_connection.get(), &m_store, appDir());
    // exit, not quit: Qt 6 asks the windows first and any of them may refuse, leaving the client running.
    QObject::connect(dialog, &shell::CLoginDlg::exitRequested, qApp, [] { QCoreApplication::exit(0); });
    QObject::connect(dialog, &shell::CLoginDlg::webLoginSucceeded, dialog, [this] {
        // The quote window first: its start-up requests go out while the home window's web
        // engine starts.
        ShowQuoteWindow();
        ShowHomeWindow();
    });
    QObject::connect(dialog, &shell::CLoginDlg::homeWindowRequested, dialog, [this] { ShowHomeWindow(); });
    QObject::connect(dialog, &shell::CLoginDlg::homeWindowHideRequested, dialog, [this] {
        m_webWindows->HideHome();
        m_mainWindow = m_loginDlg.data();
    });
    QObject::connect(dialog, &shell::CLoginDlg::systemMessagesRequested, dialog,
                     [this] { m_webWindows->ShowSystemMessages(); });
    QObject::connect(dialog, &shell::CLoginDlg::helpRequested, dialog, [this] { m_webWindows->ShowHelp(); });
    QObject::connect(dialog, &shell::CLoginDlg::webWindowRequested, dialog,
                     [this](const QString& url, QSize size, const QString& title) {
                         // A second click on the same link shows its window again.
                         QPointer<messages::CWebWindowDlg>& window = m_linkWindows[title];
                         window = m_webWindows->OpenWebWindow(url, window, std::nullopt, size, title);
                     });
    dialog->InitDialog();
    // With a tray icon the client lives on while its windows are closed; without one, closing
    // the last window ends it.
    QApplication::setQuitOnLastWindowClosed(!dialog->hasTrayIcon());
    return true;
}

QWidget* CTulveApp::homeWindow() const
{
    return m_webWindows ? m_webWindows->home() : nullptr;
}

bool CTulveApp::homeWindowReady() const
{
    messages::CWebHomeDlg* home = m_webWindows ? m_webWindows->home() : nullptr;
    if (!home || !home->isVisible() || !home->statusBar())
        return false;
    // Both indexes are known and the strip has drawn figures, not only its names and user cells.
    const protocol::MarketSummary summary = m_store.area().Summary();
    return summary.markets[0].last > 0 && summary.markets[1].last > 0 &&
           home->statusBar()->cells().size() > 6;
}

QString CTulveApp::workspaceFile() const
{
    // A picture run shows what its switches ask for, from the defaults, and leaves the user's
    // workspace alone.
    if (hasSwitch(QStringLiteral("-screenshot")))
        return {};
    // Beside the user's other INI files: the per-user config folder of a packaged client.
    const foundation::AppFolders& where = folders();
    return (where.perUser && !where.configDir.isEmpty() ? where.configDir : appDir()) + u'/' +
           QString::fromLatin1(shell::kWorkspaceFileName);
}

void CTulveApp::ShowHomeWindow()
{
    const bool first = !m_webWindows->home();
    QWidget* home = m_webWindows->ShowHome();
    if (!home)
        return;
    m_mainWindow = home;
    // Where it was last time on these screens, else where the design puts it.
    if (const QString file = workspaceFile(); first && !file.isEmpty()) {
        const std::vector<shell::ScreenInfo> screens = shell::DesktopScreens();
        const std::optional<shell::WindowPlacement> placement = shell::ReadPlacement(
            file, shell::ScreenSetKey(screens), QString::fromLatin1(shell::kHomeWindowName));
        if (placement && shell::PlacementFits(*placement, screens))
            shell::ShowPlaced(*home, *placement);
    }
}

void CTulveApp::ShowQuoteWindow()
{
    if (!m_quoteWindow) {
        if (!m_scheme)
            m_scheme = std::make_unique<settings::CColorScheme>(*settings());
        shell::MainDlgContext context{*m_scheme,   m_store,  *m_connection,    m_database.get(),
                                      *settings(), appDir(), m_loginDlg.data()};
        context.login.hideLoginDialog = [this] {
            if (m_loginDlg)
                m_loginDlg->hide();
        };
        context.login.showLoginDialog = [this](bool) {
            // What switching the user does: the login dialog up, its controls enabled, its
            // login request cleared.
            if (m_loginDlg)
                m_loginDlg->OnCommand(messages::ID_TRAY_SWITCH_USER);
        };
        context.login.sendKeyLogin = [this] {
            if (m_loginDlg)
                m_loginDlg->controller().SendKeyLoginOnce();
        };
        context.workspaceFile = workspaceFile();
        context.login.credentials = [this] {
            return m_loginDlg ? std::pair(m_loginDlg->webLogin().userName, m_loginDlg->webLogin().password)
                              : std::pair<QString, QString>();
        };
        m_quoteWindow = new shell::CMainDlg(context);
        m_quoteWindow->InitDialog();
        // Closing the main window (its 退出 item or the frame) ends the client: closing stops
        // its workers, without which the client cannot work.
        QObject::connect(m_quoteWindow.data(), &shell::CMainDlg::closed, qApp,
                         [] { QCoreApplication::exit(0); });
    }
    // The account login succeeded before the web login: the window takes its answer as the first
    // login result, and shows itself maximised on it.
    const shell::WebLoginBlock& login = m_loginDlg->webLogin();
    QByteArray answer = login.answerHead;
    answer.append(login.answerFlag);
    platform::MessageTarget::postTo(m_quoteWindow->handle(), shell::UM_LOGIN_RESULT, 0, 0,
                                    platform::makePayload(std::move(answer)));
}

void CTulveApp::ShowInstance()
{
    foundation::Log(QStringLiteral("UM_SHOW_INSTANCE: bringing the main window to the front"));
    if (!m_mainWindow)
        return;
    m_mainWindow->showNormal();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}
