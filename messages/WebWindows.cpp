/*
 * Creates the home, message, help and pop-out windows on demand and serves as the CWebHost they
 * call back, so a page in one window can open or raise another. The home, message and help windows
 * are reused as long as they exist, while pop-outs are collected in a list. The pointers to them
 * turn null when a window is destroyed, which is how the Show methods know whether to build or
 * bring back. All browsers share one dispatcher and one set of origins, and a page's message query
 * returns here to refresh the message window.
 */
#include "messages/WebWindows.h"

#include "foundation/AppSettings.h"
#include "messages/ShellHooks.h"
#include "messages/WebHomeDlg.h"
#include "messages/WebWindowDlg.h"
#include "protocol/MessageTypes.h"
#include "protocol/SocketHandler.h"

#include <algorithm>

namespace messages {

namespace {

// ShowSubDlg for a window that exists.
void bringBack(CSubDlg* window)
{
    window->update();
    window->show();
    // show() leaves a minimised window minimised, so it is restored before being raised.
    window->SysCommand(SC_RESTORE);
    window->raise();
    window->activateWindow();
}

void showNew(CSubDlg* window)
{
    window->show();
    // The constructor centred the window before it was shown; its frame rectangle may differ now
    // that it is on screen.
    CentreOnScreen(window);
    window->activateWindow();
    window->setFocus();
}

} // namespace

// m_origins is built from m_appDir because the appDir parameter has been moved from, so m_appDir
// must be declared before it. The home URL is passed as a function, which reads the settings at
// each call; settings must therefore outlive this object.
CWebWindows::CWebWindows(ShellHooks& shell, foundation::CAppSettings& settings,
                         database::StockDatabase* database, protocol::CSocketHandler* connection,
                         store::MarketStore* store, QString appDir, WebWindowTimings timings)
    : m_shell(shell), m_settings(settings), m_connection(connection), m_store(store),
      m_appDir(std::move(appDir)), m_timings(timings),
      m_origins(m_appDir + QStringLiteral("/WebUI"), [&settings] { return settings.homeUrl(); }),
      m_dispatcher(database, [this] { onMessageQuery(); })
{
}

CWebWindows::~CWebWindows()
{
    // The windows hold references to this host and its dispatcher, so they are deleted before the
    // members go. A window already closed or deleted by its owner reads as null here, and deleting
    // null does nothing.
    for (const QPointer<CWebWindowDlg>& window : m_webWindows)
        delete window.data();
    delete m_help.data();
    delete m_sysMsg.data();
    delete m_home.data();
}

QString CWebWindows::homeUrl() const
{
    return m_settings.homeUrl();
}

QString CWebWindows::imHost() const
{
    return m_settings.imHost();
}

QRect CWebWindows::homeWindowRect() const
{
    // The null rectangle for a hidden home window makes a page's new window keep its centred
    // position.
    return m_home && m_home->isVisible() ? m_home->frameGeometry() : QRect();
}

CWebHomeDlg* CWebWindows::ShowHome()
{
    if (!m_home) {
        HomeStatusSources sources;
        sources.sender = m_connection;
        // Without a connection the function stays empty, and the status bar then shows
        // disconnected.
        if (protocol::CSocketHandler* connection = m_connection)
            sources.connected = [connection] { return connection->state() == protocol::CONN_READY; };
        sources.store = m_store;
        // The user of the login in force; the remembered name when the shell names none.
        sources.userName = [this] {
            // Evaluated at each status tick, so a change of user appears without rebuilding the
            // home window.
            const QString user = m_shell.LoggedInUser();
            return user.isEmpty() ? m_settings.userName : user;
        };
        m_home = new CWebHomeDlg(*this, m_settings, std::move(sources), m_timings.statusMs);
    }
    m_home->show();
    m_home->raise();
    m_home->activateWindow();
    return m_home;
}

void CWebWindows::HideHome()
{
    if (m_home)
        m_home->hide();
}

CWebHomeDlg* CWebWindows::home() const
{
    return m_home;
}

void CWebWindows::ShowSystemMessages()
{
    if (m_sysMsg) {
        // Already on screen it gets no new show event, yet the user has now seen the messages.
        bringBack(m_sysMsg);
        m_shell.StopTrayBlink();
        return;
    }
    m_sysMsg = new CSysMsgDlg(*this, m_shell, m_shell.MainWindow());
    // The first show raises a show event, in which CSysMsgDlg stops the tray blink itself.
    showNew(m_sysMsg);
}

void CWebWindows::ShowHelp()
{
    if (m_help) {
        bringBack(m_help);
        return;
    }
    m_help = new CHelpDlg(*this, m_shell.MainWindow());
    showNew(m_help);
}

CSysMsgDlg* CWebWindows::systemMessages() const
{
    return m_sysMsg;
}

CHelpDlg* CWebWindows::help() const
{
    return m_help;
}

CWebWindowDlg* CWebWindows::OpenWebWindow(const QString& url, CWebWindowDlg* window,
                                          std::optional<QRect> rect, std::optional<QSize> fixedSize,
                                          const QString& title)
{
    // Drops the entries of closed pop-outs, so the list does not grow with every window ever
    // opened.
    std::erase_if(m_webWindows, [](const QPointer<CWebWindowDlg>& w) { return w.isNull(); });
    if (!window) {
        window = new CWebWindowDlg(*this, url, fixedSize, title);
        m_webWindows.emplace_back(window);
    } else {
        // For a window that is reused, an empty title or a missing size keeps what it has.
        if (!title.isEmpty())
            window->setTitle(title);
        if (fixedSize)
            window->resize(*fixedSize);
        window->browserDlg()->setUrl(url);
        window->browserDlg()->Navigate();
    }
    // Applied last, so rect wins over fixedSize and centring: a rect of 800 × 600 with a fixedSize
    // of 640 × 480 gives 800 × 600.
    if (rect)
        window->setGeometry(*rect);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

std::vector<CWebWindowDlg*> CWebWindows::webWindows() const
{
    std::vector<CWebWindowDlg*> open;
    for (const QPointer<CWebWindowDlg>& window : m_webWindows) {
        // The list is pruned only when a window is opened, so closed ones can still be in it.
        if (window)
            open.push_back(window);
    }
    return open;
}

void CWebWindows::onMessageQuery()
{
    // Queries may come from a page in another window while no message window exists; then there is
    // nothing to refresh.
    if (m_sysMsg) {
        m_sysMsg->setTitle(QStringLiteral("系统消息"));
        m_sysMsg->update();
    }
}

} // namespace messages
