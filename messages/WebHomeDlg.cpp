/*
 * Builds the home window from a navigation strip, a main browser and a status bar, all children of
 * one content widget that places them again whenever it is resized. A link in the strip returns as
 * a posted UM_NAV_COMMAND, which either asks the host for another window or loads a page in the
 * main browser. The same message target receives the status timer, whose tick sends a request for
 * figures and copies the store's current ones to the bar.
 */
#include "messages/WebHomeDlg.h"

#include "foundation/AppSettings.h"
#include "messages/StatusBarWnd.h"
#include "messages/WebClientDlg.h"
#include "messages/WebWindowDlg.h"
#include "protocol/Requests.h"
#include "store/MarketStore.h"

#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

namespace messages {

namespace {

constexpr int kHomeFrame = kFrameMinimize | kFrameMaximize | kFrameCloseDestroys;
const QString kApiMessageBox = QStringLiteral("/Api/MessageBox");
const QString kApiHelp = QStringLiteral("/Api/Help");

} // namespace

class CWebHomeDlg::Target final : public platform::MessageTarget
{
public:
    explicit Target(CWebHomeDlg& owner) : m_owner(owner) {}

protected:
    platform::LResult onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam,
                                platform::Payload& payload) override
    {
        if (message == platform::WM_TIMER && wParam == platform::WParam(kStatusTimer)) {
            m_owner.OnStatusTimer();
        } else if (message == UM_NAV_COMMAND) {
            // A command without a QString payload is ignored.
            if (const QString* value = platform::payloadAs<QString>(payload))
                m_owner.OnNavCommand(*value);
        }
        return 0;
    }

private:
    CWebHomeDlg& m_owner;
};

// The one child of the frame: lays the strip, the main area and the status bar out in itself.
class CWebHomeDlg::Content final : public QWidget
{
public:
    explicit Content(CWebHomeDlg& owner) : m_owner(owner) {}

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        m_owner.layoutContent();
    }

private:
    CWebHomeDlg& m_owner;
};

// Members are initialised in the order the class declares them: the target must exist before the
// strip, which is given its handle, and the content widget before the three panes it parents.
CWebHomeDlg::CWebHomeDlg(CWebHost& host, const foundation::CAppSettings& settings, HomeStatusSources sources,
                         int statusMs, QWidget* owner)
    : CSubDlg(kTemplateId, QStringLiteral("Marvix研报分析系统"), kHomeFrame, host.appDir(), owner),
      m_host(host), m_sources(std::move(sources)), m_target(std::make_unique<Target>(*this)),
      m_content(new Content(*this)), m_nav(new CNavWebDlg(host, m_target->handle(), m_content)),
      m_main(new CMainWebDlg(host, m_content)), m_status(new CStatusBarWnd(m_content))
{
    setContent(m_content);
    const QScreen* screen = QGuiApplication::primaryScreen();
    resize(kHomeWidth, screen ? screen->availableGeometry().height() : 740);
    CentreOnScreen(this);
    // Qt holds back the resize event of a widget that is not yet shown, so the panes get their
    // first positions here.
    layoutContent();

    m_target->setTimer(kStatusTimer, statusMs);
    // Posts one tick by hand; otherwise the bar would wait a full statusMs for its first values.
    m_target->post(platform::WM_TIMER, kStatusTimer);

    m_nav->Navigate(QUrl::fromLocalFile(host.appDir() + QStringLiteral("/WebUI/headlogo.htm")).toString());
    m_main->Navigate(host.homeUrl() + QStringLiteral("/?PR=") + settings.provider());
    m_main->setFocus();
}

// Defined here because unique_ptr needs the complete Target type to delete it.
CWebHomeDlg::~CWebHomeDlg() = default;

platform::TargetHandle CWebHomeDlg::handle() const
{
    return m_target->handle();
}

void CWebHomeDlg::layoutContent()
{
    const int width = m_content->width();
    const int height = m_content->height();
    m_nav->setGeometry(0, 0, width, kNavStripHeight);
    // At a height of 1000 the main area starts at 80 and is 1000 - 99 = 901 high, so it ends at
    // 981. Below a height of 99 the max keeps it at 0 instead of negative.
    m_main->setGeometry(0, kNavStripHeight, width, std::max(0, height - kHomeMainShrink));
    m_status->setGeometry(0, height - CStatusBarWnd::kHeight, width, CStatusBarWnd::kHeight);
}

void CWebHomeDlg::OnNavCommand(const QString& value)
{
    if (value == kApiMessageBox) {
        m_host.ShowSystemMessages();
    } else if (value == kApiHelp) {
        m_host.ShowHelp();
    } else {
        m_main->Navigate(QStringLiteral("about:blank"));
        // The two parts are joined without a separator, so value has to bring its own leading
        // slash, as "/?PR=" does in the constructor.
        m_main->Navigate(m_host.homeUrl() + value);
        m_main->setFocus();
    }
}

void CWebHomeDlg::OnStatusTimer()
{
    if (m_sources.sender)
        protocol::RequestMarketSummary(*m_sources.sender);
    // Shows whatever the store holds at this moment; the request above hands no figures back here.
    if (m_sources.store)
        m_status->setSummary(m_sources.store->area().Summary());
    // A missing connected function counts as disconnected, whereas a missing store or userName
    // leaves the bar's earlier value alone.
    m_status->setConnected(m_sources.connected && m_sources.connected());
    if (m_sources.userName)
        m_status->setUserName(m_sources.userName());
    m_status->update();
}

} // namespace messages
