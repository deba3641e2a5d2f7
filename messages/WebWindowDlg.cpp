/*
 * Puts a browser dialog inside each of three kinds of framed window. Their constructors install
 * the browser as content, settle the size, centre the frame and then start the page: a given URL
 * for the pop-out, a local WebUI page for the other two. Showing the message window also stops the
 * tray blink, and the help window outlives its own closing.
 */
#include "messages/WebWindowDlg.h"

#include "messages/ShellHooks.h"
#include "messages/WebClientDlg.h"

#include <QGuiApplication>
#include <QScreen>

namespace messages {

namespace {

constexpr int kFixedFrame = kFrameMinimize | kFrameMaximize | kFrameCloseDestroys;
constexpr int kAllFrame = kFixedFrame | kFrameResizable;

QString webUiPage(const CWebHost& host, const char* name)
{
    // fromLocalFile escapes what has a meaning in URLs: a # in the folder name becomes %23 instead
    // of starting a fragment.
    return QUrl::fromLocalFile(host.appDir() + QStringLiteral("/WebUI/") + QLatin1String(name)).toString();
}

} // namespace

void CentreOnScreen(QWidget* window)
{
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // move() places the frame's corner, so the frame rectangle is centred, not the client area.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

CWebWindowDlg::CWebWindowDlg(CWebHost& host, const QString& url, std::optional<QSize> fixedSize,
                             const QString& title)
    : CSubDlg(IDD_WEB_WINDOW, title, kAllFrame, host.appDir()), m_browserDlg(new CChildWebDlg(host))
{
    setContent(m_browserDlg);
    if (fixedSize)
        resize(*fixedSize);
    CentreOnScreen(this);
    // Stored first, because Navigate() without an argument reads it.
    m_browserDlg->setUrl(url);
    m_browserDlg->Navigate();
}

CWebClientDlg* CWebWindowDlg::browserDlg() const
{
    return m_browserDlg;
}

CSysMsgDlg::CSysMsgDlg(CWebHost& host, ShellHooks& shell, QWidget* owner)
    : CSubDlg(IDD_SUB_WEB, QStringLiteral("系统消息"), kFixedFrame, host.appDir(), owner), m_shell(shell),
      m_browserDlg(new CSysMsgWebDlg(host))
{
    setContent(m_browserDlg);
    resize(kSubWebSize);
    CentreOnScreen(this);
    m_browserDlg->Navigate(webUiPage(host, "message.htm"));
}

CWebClientDlg* CSysMsgDlg::browserDlg() const
{
    return m_browserDlg;
}

void CSysMsgDlg::showEvent(QShowEvent* event)
{
    CSubDlg::showEvent(event);
    m_shell.StopTrayBlink();
}

CHelpDlg::CHelpDlg(CWebHost& host, QWidget* owner)
    : CSubDlg(IDD_SUB_WEB, QString(), kFixedFrame, host.appDir(), owner), m_browserDlg(new CHelpWebDlg(host))
{
    setContent(m_browserDlg);
    resize(kSubWebSize);
    CentreOnScreen(this);
    m_browserDlg->Navigate(webUiPage(host, "help.htm"));
    setFocusProxy(m_browserDlg);
}

CWebClientDlg* CHelpDlg::browserDlg() const
{
    return m_browserDlg;
}

void CHelpDlg::SysCommand(int sc)
{
    // Hiding bypasses the base class's close handling, so the window and its page remain for the
    // next ShowHelp.
    if (sc == SC_CLOSE)
        hide();
    else
        CSubDlg::SysCommand(sc);
}

} // namespace messages
