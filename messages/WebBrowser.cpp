/*
 * Hosts web pages in a Qt WebEngine view and lets pages from known places call the job dispatcher
 * from script. The page object injects two scripts when it is built; one turns script calls into
 * tagged prompts, which come back through javaScriptPrompt, are checked against WebOrigins and are
 * answered by the dispatcher. Navigation passes through an optional filter. The view around the
 * page relays window requests as signals and filters right-button input on its child widgets,
 * including those added later.
 */
#include "messages/WebBrowser.h"

#include "messages/WebJobDispatcher.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <unistd.h>

namespace messages {

namespace {

// Used both to build the injected script and to recognise its calls in javaScriptPrompt, so the
// two sides cannot drift apart.
const QString kCallGetData = QStringLiteral("GetData");
const QString kCallGetData2 = QStringLiteral("GetData2");

int defaultPort(const QString& scheme)
{
    if (scheme == QLatin1String("http"))
        return 80;
    if (scheme == QLatin1String("https"))
        return 443;
    return -1;
}

// Compares scheme, host and effective port. An https URL without a port and one with port 443
// match, as both yield 443. Other schemes and empty hosts never match, not even with themselves.
bool sameWebOrigin(const QUrl& a, const QUrl& b)
{
    const QString scheme = a.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return scheme == b.scheme().toLower() && !a.host().isEmpty() &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort(scheme)) == b.port(defaultPort(scheme));
}

// The page's own prompt is taken before any page script runs, so a page cannot reroute the calls.
QString bridgeScript(const QString& tag)
{
    // The arguments fill %1 to %3 in one pass. The tag consists of letters, digits, hyphens and
    // colons, so it needs no escaping inside the quoted string. A refused prompt reaches the
    // script as null, which call() turns into an empty string.
    return QStringLiteral(R"JS((function () {
    var tag = "%1";
    var ask = window.prompt.bind(window);
    function call(name, arg) {
        var r = ask(tag + name, arg === undefined || arg === null ? "" : String(arg));
        return r === null ? "" : r;
    }
    var ext = {
        testfun: function () {},
        GetData: function (text) { return call("%2", text); },
        GetData2: function (text) { return call("%3", text); }
    };
    try {
        Object.defineProperty(window, "external", { value: ext, writable: false, configurable: false });
    } catch (e) {
        window.external = ext;
    }
})();)JS")
        .arg(tag, kCallGetData, kCallGetData2);
}

// Runs once per document, in a world of its own, so the page can neither stop nor repeat it.
QString markerScript()
{
    // The marker text contains single quotes, so it sits in a double-quoted script string. Blank
    // pages and documents without a head are left unmarked.
    return QStringLiteral(R"JS((function () {
    if (location.href === "about:blank")
        return;
    var head = document.getElementsByTagName("head")[0];
    if (!head)
        return;
    var marker = document.createElement("clientscript");
    marker.innerHTML = "%1";
    head.appendChild(marker);
})();)JS")
        .arg(kClientVersionMarker);
}

} // namespace

void PrepareWebEngine()
{
    // The attribute has an effect only before the application object exists; the later call from
    // the browser's constructor skips it.
    if (!QCoreApplication::instance())
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Chromium does not start as root with its sandbox on. A value already present in the
    // environment is kept.
    if (::getuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

WebOrigins::WebOrigins(QString webUiDir, std::function<QString()> homeUrl)
    : m_webUiDir(std::move(webUiDir)), m_homeUrl(std::move(homeUrl))
{
}

bool WebOrigins::isOurPage(const QUrl& url) const
{
    if (url.isLocalFile()) {
        // Both sides resolved now: links and ".." cannot lead out of the folder.
        const QString dir = QFileInfo(m_webUiDir).canonicalFilePath();
        const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
        // canonicalFilePath is empty for a path that does not exist, and an empty folder would
        // otherwise match every absolute path. The added slash keeps a sibling such as WebUI2 from
        // passing as WebUI.
        return !dir.isEmpty() && !path.isEmpty() && path.startsWith(dir + u'/');
    }
    // Without a home URL callback, web pages are refused and just the local folder counts.
    return m_homeUrl && sameWebOrigin(url, QUrl(m_homeUrl()));
}

bool WebOrigins::mayUseBridge(const QUrl& securityOrigin, const QUrl& pageUrl) const
{
    if (!isOurPage(pageUrl))
        return false;
    // A file origin carries no path to compare, so such a frame is accepted on the strength of its
    // page, which must itself be a local file that passed the check above. A frame from the home
    // server may call from either kind of page.
    if (securityOrigin.scheme() == QLatin1String("file"))
        return pageUrl.isLocalFile();
    return m_homeUrl && sameWebOrigin(securityOrigin, QUrl(m_homeUrl()));
}

CWebPage::CWebPage(CWebJobDispatcher& dispatcher, const WebOrigins& origins, QObject* parent)
    : QWebEnginePage(parent), m_dispatcher(dispatcher), m_origins(origins)
{
    installScripts();
}

const QString& CWebPage::BridgeTag()
{
    // Built once, on first use, and shared by all pages of the process. Four 64-bit numbers from
    // the system generator are written in base 36, and the closing colon separates them from the
    // call name.
    static const QString tag = [] {
        QString t = QStringLiteral("tulve-bridge:");
        for (int i = 0; i < 4; ++i)
            t += QString::number(QRandomGenerator::system()->generate64(), 36);
        return t + u':';
    }();
    return tag;
}

void CWebPage::installScripts()
{
    QWebEngineScript bridge;
    bridge.setName(QStringLiteral("tulve-external"));
    bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The page's own script world, since window.external must be visible to page scripts.
    // Subframes receive it too; whether their calls are answered is decided per prompt.
    bridge.setWorldId(QWebEngineScript::MainWorld);
    bridge.setRunsOnSubFrames(true);
    bridge.setSourceCode(bridgeScript(BridgeTag()));
    scripts().insert(bridge);

    QWebEngineScript marker;
    marker.setName(QStringLiteral("tulve-client-version"));
    // Runs once the document is parsed, as the script needs the head element to exist.
    marker.setInjectionPoint(QWebEngineScript::DocumentReady);
    marker.setWorldId(QWebEngineScript::ApplicationWorld);
    marker.setRunsOnSubFrames(false);
    marker.setSourceCode(markerScript());
    scripts().insert(marker);
}

bool CWebPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                                QString* result)
{
    const QString& tag = BridgeTag();
    // An ordinary prompt goes to Qt's own dialog; a tagged one must not, or the user would see the
    // tag and the call's argument.
    if (!msg.startsWith(tag))
        return QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
    // url() is the main frame's address while securityOrigin belongs to the calling frame, so both
    // are checked. Returning false makes the prompt yield null.
    if (!m_origins.mayUseBridge(securityOrigin, url()))
        return false;
    // What follows the tag is the call name, compared whole; the script's argument arrives as the
    // prompt's default value.
    const QStringView call = QStringView(msg).mid(tag.size());
    if (call == kCallGetData)
        *result = m_dispatcher.GetData(defaultValue);
    else if (call == kCallGetData2)
        *result = m_dispatcher.GetData2(defaultValue);
    else
        return false;
    return true;
}

bool CWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // Subframe navigations bypass the filter, so a page's embedded frames load without consulting
    // it.
    if (isMainFrame && m_filter && !m_filter(url))
        return false;
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

CWebBrowser::CWebBrowser(CWebJobDispatcher& dispatcher, const WebOrigins& origins, QWidget* parent)
    : QWebEngineView(parent)
{
    PrepareWebEngine();
    m_page = new CWebPage(dispatcher, origins, this);
    setPage(m_page);
    setContextMenuPolicy(Qt::NoContextMenu);
    // The request is passed on as a URL and not opened here, so no window appears unless a
    // receiver of the signal creates one.
    connect(m_page, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) { emit newWindowRequested(request.requestedUrl()); });
    connect(m_page, &QWebEnginePage::windowCloseRequested, this, [this] { emit windowClosing(); });
    // Children that already exist sent their ChildAdded events before this class could handle
    // them; later ones are caught in event().
    for (QObject* child : children())
        watchChild(child);
}

CWebBrowser::~CWebBrowser() = default;

void CWebBrowser::Navigate(const QUrl& url)
{
    load(url);
}

void CWebBrowser::watchChild(QObject* child)
{
    if (child->isWidgetType())
        child->installEventFilter(this);
}

bool CWebBrowser::event(QEvent* e)
{
    // The same child can be reported by both events. Qt keeps a single entry per filter object, so
    // installing it again does not make eventFilter run twice.
    if (e->type() == QEvent::ChildAdded || e->type() == QEvent::ChildPolished)
        watchChild(static_cast<QChildEvent*>(e)->child());
    return QWebEngineView::event(e);
}

bool CWebBrowser::eventFilter(QObject* watched, QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // Returning true ends delivery, so the page sees no part of a right click; the other mouse
        // buttons pass through.
        if (static_cast<QMouseEvent*>(e)->button() == Qt::RightButton)
            return true;
        break;
    case QEvent::ContextMenu:
        return true;
    default:
        break;
    }
    return QWebEngineView::eventFilter(watched, e);
}

} // namespace messages
