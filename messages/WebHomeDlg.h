#pragma once
// CWebHomeDlg: the client's home window after the web login: the navigation strip (headlogo.htm),
// the main web area with the web server's pages and the status strip of index figures that timer
// 100 refreshes. Created and kept by CWebWindows; user-interface thread only.

#include "messages/SubDlg.h"
#include "platform/MessageTarget.h"

#include <QString>

#include <functional>
#include <memory>

namespace foundation {
class CAppSettings;
}
namespace protocol {
class MessageSender;
}
namespace store {
class MarketStore;
}

namespace messages {

class CMainWebDlg;
class CNavWebDlg;
class CStatusBarWnd;
class CWebHost;

constexpr int kHomeWidth = 1025;
constexpr int kNavStripHeight = 80;
// The main web area is this much lower than the inner rectangle: the strip and the status bar.
constexpr int kHomeMainShrink = 99;

// What the status timer reads and where it sends. Any member may be empty (tests, no connection).
struct HomeStatusSources
{
    protocol::MessageSender* sender = nullptr;
    std::function<bool()> connected; // the quote connection is in its connected state (2)
    store::MarketStore* store = nullptr;
    std::function<QString()> userName;
};

class CWebHomeDlg : public CSubDlg
{
    Q_OBJECT
public:
    static constexpr int kTemplateId = IDD_WEB_HOME;

    // OnInitDialog included: sized 1025 × the work area's height and centred, the status timer
    // (statusMs) started and run once at once, the strip and the main area navigated.
    CWebHomeDlg(CWebHost& host, const foundation::CAppSettings& settings, HomeStatusSources sources,
                int statusMs, QWidget* owner = nullptr);
    ~CWebHomeDlg() override;

    CNavWebDlg* navDlg() const { return m_nav; }
    CMainWebDlg* mainDlg() const { return m_main; }
    CStatusBarWnd* statusBar() const { return m_status; }
    platform::TargetHandle handle() const;

    // UM_NAV_COMMAND (15230) with the strip's url parameter.
    void OnNavCommand(const QString& value);
    // Timer 100: asks for the market summary and refreshes the status strip.
    void OnStatusTimer();

private:
    class Target;
    class Content;

    void layoutContent();

    CWebHost& m_host;
    HomeStatusSources m_sources;
    std::unique_ptr<Target> m_target;
    Content* m_content;
    CNavWebDlg* m_nav;
    CMainWebDlg* m_main;
    CStatusBarWnd* m_status;
};

} // namespace messages
