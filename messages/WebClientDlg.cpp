/*
 * Wraps one browser in a widget and decides what its navigations, new-window requests and close
 * requests lead to. The page's filter calls the virtual BeforeNavigate2, so a variant can let a
 * URL load or cancel it and act on its url parameter instead: the navigation strip posts a
 * command, the help browser opens a pop-out. New windows are requested from the host, while
 * closing acts on the top-level window around this widget. Closing and the help pop-out are
 * queued, so they run after the browser's callback has returned.
 */
#include "messages/WebClientDlg.h"

#include "messages/SubDlg.h"
#include "messages/WebBrowser.h"
#include "messages/WebWindowDlg.h"

#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace messages {

namespace {

// The URL as the browser reports it: still percent-encoded.
QString urlText(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

QString UrlParameter(const QString& url)
{
    // The value ends at the next &, and the leading [?&] keeps a name like myurl= from matching:
    // "p.htm?a=1&url=/x&b=2" gives "/x". An empty value and a missing parameter both come back
    // empty.
    static const QRegularExpression pattern(QStringLiteral("[?&]url=([^&]*)"));
    const QRegularExpressionMatch match = pattern.match(url);
    return match.hasMatch() ? match.captured(1) : QString();
}

CWebClientDlg::CWebClientDlg(CWebHost& host, QWidget* parent)
    : QWidget(parent), m_host(host), m_browser(new CWebBrowser(host.dispatcher(), host.origins(), this))
{
    m_browser->setObjectName(QStringLiteral("browser%1").arg(kBrowserId));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);

    // Set before the first navigation. The call is virtual, but while this constructor runs it can
    // only reach the base version.
    m_browser->webPage()->setNavigationFilter([this](const QUrl& url) { return BeforeNavigate2(url); });
    connect(m_browser, &CWebBrowser::newWindowRequested, this, [this](const QUrl& url) { onNewWindow(url); });
    connect(m_browser, &CWebBrowser::windowClosing, this, [this] { onWindowClosing(); });

    m_browser->Navigate(QUrl(QStringLiteral("about:blank")));
    setFocusProxy(m_browser);
}

CWebClientDlg::~CWebClientDlg()
{
    // A navigation decided after this point must not reach the half-destroyed variant.
    m_browser->webPage()->setNavigationFilter({});
}

void CWebClientDlg::Navigate(const QString& url)
{
    // A url passed in is not stored, so a later call without one still goes to m_url.
    m_browser->Navigate(QUrl(url.isEmpty() ? m_url : url));
}

bool CWebClientDlg::BeforeNavigate2(const QUrl& url)
{
    const QString im = m_host.imHost();
    // Every string contains the empty string, so without the isEmpty test each navigation would
    // hide the window.
    if (!im.isEmpty() && urlText(url).contains(im, Qt::CaseInsensitive))
        window()->hide();
    return true;
}

void CWebClientDlg::onNewWindow(const QUrl& url)
{
    QRect rect = m_host.homeWindowRect();
    std::optional<QRect> place;
    if (rect.isValid()) {
        // Only the top edge moves; the bottom stays. A home window 1000 high gives a new window
        // 907 high.
        rect.setTop(rect.top() + kNewWindowTopOffset);
        place = rect;
    }
    m_host.OpenWebWindow(urlText(url), nullptr, place);
}

void CWebClientDlg::onWindowClosing()
{
    // Posted: the page's script is still running when it asks.
    QPointer<QWidget> top = window();
    QMetaObject::invokeMethod(
        this,
        [top] {
            // Going through SysCommand lets a frame redefine closing, as CHelpDlg does by hiding
            // itself.
            if (auto* frame = qobject_cast<CSubDlg*>(top.data()))
                frame->SysCommand(SC_CLOSE);
            else if (top)
                top->close();
        },
        Qt::QueuedConnection);
}

CNavWebDlg::CNavWebDlg(CWebHost& host, platform::TargetHandle commandTarget, QWidget* parent)
    : CWebClientDlg(host, parent), m_commandTarget(commandTarget)
{
}

bool CNavWebDlg::BeforeNavigate2(const QUrl& url)
{
    const QString text = urlText(url);
    if (!text.contains(u'?'))
        return true;
    const QString value = UrlParameter(text);
    if (!value.isEmpty())
        platform::MessageTarget::postTo(m_commandTarget, UM_NAV_COMMAND, 0, 0, platform::makePayload(value));
    // Cancelled even when the value is empty, so a link with a query never replaces the strip's
    // own page.
    return false;
}

bool CHelpWebDlg::BeforeNavigate2(const QUrl& url)
{
    const QString text = urlText(url);
    if (!text.contains(u'?'))
        return true;
    const QString value = UrlParameter(text);
    // Unlike in the strip, a query without a url value is an ordinary link and loads in place.
    if (value.isEmpty())
        return true;
    // Opened after the browser has settled this navigation, not from inside its decision.
    const QString target = host().homeUrl() + value;
    QMetaObject::invokeMethod(
        this,
        [this, target] {
            if (CWebWindowDlg* window = host().OpenWebWindow(target))
                window->SysCommand(SC_MAXIMIZE);
        },
        Qt::QueuedConnection);
    return false;
}

} // namespace messages
