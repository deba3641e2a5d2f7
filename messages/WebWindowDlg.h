#pragma once
// The framed windows that show one browser dialog: the pop-out web window (CWebWindowDlg), the
// system message window (CSysMsgDlg) and the help window (CHelpDlg). Created and kept by
// CWebWindows; user-interface thread only.

#include "messages/SubDlg.h"

#include <QSize>
#include <QString>

#include <optional>

namespace messages {

class CChildWebDlg;
class CHelpWebDlg;
class CSysMsgWebDlg;
class CWebClientDlg;
class CWebHost;
class ShellHooks;

// The size of the system message and help windows.
constexpr QSize kSubWebSize(640, 480);

// Centres a top-level window on the available area of its screen.
void CentreOnScreen(QWidget* window);

// A page's own window (template 162, all frame flags): created per request, destroyed when closed.
class CWebWindowDlg : public CSubDlg
{
    Q_OBJECT
public:
    // Takes fixedSize when given, centres itself and navigates to url.
    CWebWindowDlg(CWebHost& host, const QString& url, std::optional<QSize> fixedSize = std::nullopt,
                  const QString& title = QString());

    CWebClientDlg* browserDlg() const;

private:
    CChildWebDlg* m_browserDlg;
};

// The message centre (template 163, "系统消息"): WebUI/message.htm. Showing it stops the tray blink.
class CSysMsgDlg : public CSubDlg
{
    Q_OBJECT
public:
    CSysMsgDlg(CWebHost& host, ShellHooks& shell, QWidget* owner = nullptr);

    CWebClientDlg* browserDlg() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    ShellHooks& m_shell;
    CSysMsgWebDlg* m_browserDlg;
};

// The help window (template 163, no title): WebUI/help.htm. Closing it only hides it.
class CHelpDlg : public CSubDlg
{
    Q_OBJECT
public:
    explicit CHelpDlg(CWebHost& host, QWidget* owner = nullptr);

    CWebClientDlg* browserDlg() const;
    void SysCommand(int sc) override;

private:
    CHelpWebDlg* m_browserDlg;
};

} // namespace messages
