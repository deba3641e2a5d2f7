#pragma once
// CWebClientDlg: the child dialog (template 159) that holds a browser (control 1014) and decides
// its navigations, and its variants for the system message, main, navigation, help and pop-out
// windows. Owned by the window that shows it; user-interface thread only.

#include "messages/MessageIds.h"
#include "platform/MessageTarget.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

namespace messages {

class CWebBrowser;
class CWebJobDispatcher;
class CWebWindowDlg;
class WebOrigins;

// How far below the home window's top a page's new window starts.
constexpr int kNewWindowTopOffset = 93;

// What the browser dialogs need from the owner of the web windows.
class CWebHost
{
public:
    virtual ~CWebHost() = default;
    virtual CWebJobDispatcher& dispatcher() = 0;
    virtual const WebOrigins& origins() const = 0;
    // The folder of the executable, with WebUI/ inside.
    virtual QString appDir() const = 0;
    // The web server's base URL (Settings.ini [Server] Url1).
    virtual QString homeUrl() const = 0;
    // The instant-messaging contact host; empty: nothing is hidden for it.
    virtual QString imHost() const = 0;
    // The home window's frame rectangle; null while it is not shown.
    virtual QRect homeWindowRect() const = 0;
    // Shows url in window, or in a new pop-out web window when window is null; see CWebWindows.
    virtual CWebWindowDlg* OpenWebWindow(const QString& url, CWebWindowDlg* window = nullptr,
                                         std::optional<QRect> rect = std::nullopt,
                                         std::optional<QSize> fixedSize = std::nullopt,
                                         const QString& title = QString()) = 0;
    // ShowSubDlg of the system message window and of the help window.
    virtual void ShowSystemMessages() = 0;
    virtual void ShowHelp() = 0;
};

class CWebClientDlg : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTemplateId = IDD_WEB_CLIENT;
    static constexpr int kBrowserId = IDC_WEB_BROWSER;

    // Starts on about:blank.
    explicit CWebClientDlg(CWebHost& host, QWidget* parent = nullptr);
    ~CWebClientDlg() override;

    // Navigates to url, or to the stored url when url is empty.
    void Navigate(const QString& url = QString());
    void setUrl(const QString& url) { m_url = url; }
    QString url() const { return m_url; }
    CWebBrowser* browser() const { return m_browser; }

protected:
    // BeforeNavigate2 of a main-frame navigation: false cancels it. Here: a URL on the
    // instant-messaging host hides the window (the navigation goes on).
    virtual bool BeforeNavigate2(const QUrl& url);
    CWebHost& host() const { return m_host; }

private:
    void onNewWindow(const QUrl& url);
    void onWindowClosing();

    CWebHost& m_host;
    CWebBrowser* m_browser;
    QString m_url;
};

// The url parameter of a link: the first "[?&]url=([^&]*)" match in the URL's text, or empty.
QString UrlParameter(const QString& url);

class CSysMsgWebDlg : public CWebClientDlg
{
    Q_OBJECT
public:
    using CWebClientDlg::CWebClientDlg;
};

class CMainWebDlg : public CWebClientDlg
{
    Q_OBJECT
public:
    using CWebClientDlg::CWebClientDlg;
};

class CChildWebDlg : public CWebClientDlg
{
    Q_OBJECT
public:
    using CWebClientDlg::CWebClientDlg;
};

// The home window's navigation strip: its links carry ?url=v; each is cancelled and, when v is
// not empty, posted to the home window as UM_NAV_COMMAND (15230) with v (a QString payload).
class CNavWebDlg : public CWebClientDlg
{
    Q_OBJECT
public:
    CNavWebDlg(CWebHost& host, platform::TargetHandle commandTarget, QWidget* parent = nullptr);

protected:
    bool BeforeNavigate2(const QUrl& url) override;

private:
    platform::TargetHandle m_commandTarget;
};

// The help window's browser: a link with ?url=v opens the web server's page v in a maximised
// pop-out window instead.
class CHelpWebDlg : public CWebClientDlg
{
    Q_OBJECT
public:
    using CWebClientDlg::CWebClientDlg;

protected:
    bool BeforeNavigate2(const QUrl& url) override;
};

} // namespace messages
