#pragma once
// CWebBrowser: the embedded browser of every web window, a QWebEngineView with a page of its own
// (CWebPage) that gives our pages window.external and marks each document with the client
// version. Owned by its browser dialog; user-interface thread only.
//
// How window.external.GetData stays synchronous: a script injected at document creation defines
// window.external; its methods call the page's original prompt() with a per-process random tag
// as the message and the argument as the default value. Chromium blocks the page's script until
// the browser answers the prompt, and CWebPage::javaScriptPrompt answers it with the
// dispatcher's result when the tag matches and the calling frame and the page belong to us (a
// file under the WebUI folder, or the web server's origin). Tagged prompts from anywhere else
// are refused (the script sees ""); prompts without the tag are ordinary prompts.

#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>

namespace messages {

class CWebJobDispatcher;

// The client version a page finds in its head as <clientscript>clientVer='2.1.5.2';</clientscript>.
inline const QString kClientVersionMarker = QStringLiteral("clientVer='2.1.5.2';");

// Readies Qt WebEngine: OpenGL contexts shared with the widgets (only before the application
// object exists: call it first thing in main) and, as root, the sandbox off (before the first
// page; the browser's constructor calls it again). A normal user keeps the sandbox.
void PrepareWebEngine();

// The pages trusted with the script bridge: files under the WebUI folder and pages of the web
// server's origin (scheme, host and port of the home URL, read at each check).
class WebOrigins
{
public:
    WebOrigins(QString webUiDir, std::function<QString()> homeUrl);

    // The page as a whole (its main frame's URL).
    bool isOurPage(const QUrl& url) const;
    // A prompt's calling frame, given by its security origin, inside a page at pageUrl.
    bool mayUseBridge(const QUrl& securityOrigin, const QUrl& pageUrl) const;

private:
    QString m_webUiDir;
    std::function<QString()> m_homeUrl;
};

class CWebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    CWebPage(CWebJobDispatcher& dispatcher, const WebOrigins& origins, QObject* parent = nullptr);

    // Decides main-frame navigations (BeforeNavigate2): false cancels. Unset: all go on.
    void setNavigationFilter(std::function<bool(const QUrl&)> filter) { m_filter = std::move(filter); }

    // The private tag of this process's bridge calls.
    static const QString& BridgeTag();

protected:
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override;
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    void installScripts();

    CWebJobDispatcher& m_dispatcher;
    const WebOrigins& m_origins;
    std::function<bool(const QUrl&)> m_filter;
};

class CWebBrowser : public QWebEngineView
{
    Q_OBJECT
public:
    // dispatcher and origins must outlive the browser.
    CWebBrowser(CWebJobDispatcher& dispatcher, const WebOrigins& origins, QWidget* parent = nullptr);
    ~CWebBrowser() override;

    CWebPage* webPage() const { return m_page; }
    void Navigate(const QUrl& url);

signals:
    // A page asked for a new window (window.open, target=_blank); the browser opened none.
    void newWindowRequested(const QUrl& url);
    // A page called window.close.
    void windowClosing();

protected:
    bool event(QEvent* e) override;
    // Drops right-button presses, releases and double-clicks before the page sees them.
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void watchChild(QObject* child);

    CWebPage* m_page;
};

} // namespace messages
