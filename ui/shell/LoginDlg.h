#pragma once
// CLoginDlg: the login dialog, the client's main window for the whole run: its controls, skin,
// links and tray icon. The login itself (both steps, the remembered settings, the logout at
// exit) is its LoginController's; the dialog shows what that reports. Created by the application
// object; user-interface thread only.

#include "messages/ShellHooks.h"
#include "platform/Clock.h"
#include "ui/shell/LoginController.h"

#include <QByteArray>
#include <QDialog>
#include <QIcon>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QTimer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSystemTrayIcon;

namespace database {
class StockDatabase;
}
namespace foundation {
class CAppSettings;
}
namespace protocol {
class CSocketHandler;
}

namespace shell {

class CLoginDlg : public QDialog, public messages::ShellHooks
{
    Q_OBJECT
public:
    // database may be null (nothing is remembered then). The objects must outlive the dialog.
    CLoginDlg(foundation::CAppSettings& settings, database::StockDatabase* database,
              protocol::CSocketHandler& connection, bool autoLogin, const QString& appDir,
              const platform::Clock& clock = platform::systemClock(), LoginTimings timings = {},
              QWidget* parent = nullptr);
    ~CLoginDlg() override;

    // OnInitDialog: loads the remembered settings, registers the dialog with the connection and
    // presses the login button for -autoLogin.
    void InitDialog();
    // The login button (1007).
    void OnLogin();
    // OnDestroy's first half: after a completed login, sends the logout and waits for its answer
    // (up to logoutWaitMs). Stopping the connection is the owner's part.
    void LogoutAtExit();

    // Tray menu 165 and command 32900 of the pop-ups.
    void OnCommand(int id);
    // A click (513) or double click (515) on the tray icon.
    void OnTrayNotify(int mouseMessage);

    // ShellHooks
    QWidget* MainWindow() override { return this; }
    bool TrayBlinking() const override { return m_blinkTimer.isActive(); }
    void StartTrayBlink() override;
    void StopTrayBlink() override;
    void PostSystemMessagesCommand() override;
    QString LoggedInUser() const override { return m_controller.LoggedInUser(); }

    int blinkMark() const { return m_blinkMark; }
    // The tray icon on display: 0 normal, 1 the blink icon.
    int trayIconIndex() const { return m_trayIconIndex; }
    bool hasTrayIcon() const { return m_tray != nullptr; }
    QMenu* trayMenu() const { return m_trayMenu; }
    bool skinned() const { return !m_skin.isNull(); }

    LoginController& controller() { return m_controller; }
    const LoginController& controller() const { return m_controller; }
    bool loginRequested() const { return m_controller.loginRequested(); }
    // 0 until the web login has succeeded, 1 afterwards.
    int loginMode() const { return m_controller.loggedIn() ? 1 : 0; }
    bool loginCompleted() const { return m_controller.accountLoggedIn(); }
    bool webLoginPending() const { return m_controller.webLoginPending(); }
    const WebLoginBlock& webLogin() const { return m_controller.webLogin(); }

signals:
    // The web login succeeded and the dialog hid itself: the next window takes over.
    void webLoginSucceeded();
    // The dialog was closed: the application ends.
    void exitRequested();
    // The windows of the web user interface that the dialog asks for; the application opens them.
    void homeWindowRequested();
    void homeWindowHideRequested();
    void systemMessagesRequested();
    void helpRequested();
    void webWindowRequested(const QString& url, QSize size, const QString& title);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void onLoginFailed(LoginFailure failure, const QString& report);
    void onWebLoginSucceeded();
    void setControlsEnabled(bool enabled);
    void focusPassword(bool select);
    void showMessage(const QString& text);
    void onPopMsgs(const QByteArray& packet);
    void layoutOnSkin(QLabel* registerLink, QLabel* findLink, QLabel* homeLink, QWidget* userLabel,
                      QWidget* passwordLabel);
    void layoutInGrid(QWidget* registerLink, QWidget* findLink, QWidget* homeLink, QWidget* userLabel,
                      QWidget* passwordLabel);
    void createTrayIcon();
    void showTrayIcon(int index);
    void onBlinkTimer();
    void bringUp();

    foundation::CAppSettings& m_settings;
    database::StockDatabase* const m_database;
    const bool m_autoLogin;
    const QString m_appDir;
    const LoginTimings m_timings;
    LoginController m_controller;

    QLineEdit* m_userEdit = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QCheckBox* m_autostartCheck = nullptr;
    QCheckBox* m_savePasswordCheck = nullptr;
    QPushButton* m_loginButton = nullptr;
    QPushButton* m_exitButton = nullptr;

    QPixmap m_skin;    // WebUI/images/login.png; null when missing
    QPoint m_dragFrom; // a drag of the skinned dialog in progress, from this offset
    bool m_dragging = false;
    QIcon m_trayIcons[2];
    QSystemTrayIcon* m_tray = nullptr; // none when the desktop offers no tray
    QMenu* m_trayMenu = nullptr;
    QTimer m_blinkTimer; // timer 17000
    int m_blinkMark = 0;
    int m_trayIconIndex = 0;
};

} // namespace shell
