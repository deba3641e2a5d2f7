#pragma once
// CWebWindows: the owner of the web user interface: the script bridge's dispatcher, the home
// window, the system message and help windows (one each, created when first shown and then
// kept) and the pop-out web windows. Created once by the application and handed to the login
// dialog; user-interface thread only.

#include "messages/MessageIds.h"
#include "messages/WebBrowser.h"
#include "messages/WebClientDlg.h"
#include "messages/WebJobDispatcher.h"

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace database {
class StockDatabase;
}
namespace foundation {
class CAppSettings;
}
namespace protocol {
class CSocketHandler;
}
namespace store {
class MarketStore;
}

namespace messages {

class CHelpDlg;
class CSysMsgDlg;
class CWebHomeDlg;
class CWebWindowDlg;
class ShellHooks;

struct WebWindowTimings
{
    int statusMs = kStatusMs; // the home window's timer 100
};

class CWebWindows final : public CWebHost
{
public:
    // database, connection and store may be null (no messages, no status figures). Everything
    // given must outlive this object.
    CWebWindows(ShellHooks& shell, foundation::CAppSettings& settings, database::StockDatabase* database,
                protocol::CSocketHandler* connection, store::MarketStore* store, QString appDir,
                WebWindowTimings timings = {});
    // Destroys every web window still open.
    ~CWebWindows() override;
    CWebWindows(const CWebWindows&) = delete;
    CWebWindows& operator=(const CWebWindows&) = delete;

    // The home window: created on the first show (no owner), then shown again as it is.
    CWebHomeDlg* ShowHome();
    void HideHome();
    CWebHomeDlg* home() const;

    // ShowSubDlg: an existing window is repainted, restored and brought to the front; otherwise
    // it is created with the shell's main window as owner, shown, centred and focused.
    void ShowSystemMessages() override;
    void ShowHelp() override;
    CSysMsgDlg* systemMessages() const;
    CHelpDlg* help() const;

    // Shows url in window (navigating it again) or, when window is null, in a new pop-out window
    // (template 162, no owner) that closes for good when the user closes it. rect places the
    // window (frame geometry); fixedSize sizes it first; title is drawn in its title bar.
    // Returns the window shown.
    CWebWindowDlg* OpenWebWindow(const QString& url, CWebWindowDlg* window = nullptr,
                                 std::optional<QRect> rect = std::nullopt,
                                 std::optional<QSize> fixedSize = std::nullopt,
                                 const QString& title = QString()) override;
    // The pop-out windows still open, oldest first.
    std::vector<CWebWindowDlg*> webWindows() const;

    // CWebHost
    CWebJobDispatcher& dispatcher() override { return m_dispatcher; }
    const WebOrigins& origins() const override { return m_origins; }
    QString appDir() const override { return m_appDir; }
    QString homeUrl() const override;
    QString imHost() const override;
    QRect homeWindowRect() const override;

private:
    void onMessageQuery();

    ShellHooks& m_shell;
    foundation::CAppSettings& m_settings;
    protocol::CSocketHandler* const m_connection;
    store::MarketStore* const m_store;
    const QString m_appDir;
    const WebWindowTimings m_timings;
    WebOrigins m_origins;
    CWebJobDispatcher m_dispatcher;

    QPointer<CWebHomeDlg> m_home;
    QPointer<CSysMsgDlg> m_sysMsg;
    QPointer<CHelpDlg> m_help;
    std::vector<QPointer<CWebWindowDlg>> m_webWindows;
};

} // namespace messages
