#pragma once
// CLoginDlg: the login dialog, the client's main window for the whole run. It drives the two-step
// login (the quote server's account login, then the web login), remembers the password and
// registers start with the desktop, and logs out at exit. Created by the application object;
// user-interface thread only.

#include "messages/ShellHooks.h"
#include "platform/Clock.h"
#include "platform/MessageTarget.h"

#include <QByteArray>
#include <QDialog>
#include <QIcon>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QTimer>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QNetworkAccessManager;
class QNetworkReply;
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

struct LoginTimings
{
    int webLoginTimeoutMs = 10000; // the web login request as a whole
    int logoutWaitMs = 3000;       // the wait for the logout answer at exit
    int trayBlinkMs = 500;         // timer 17000
};

// The credentials and answer kept after the web login, for the key login of a reconnect and the
// web windows.
struct WebLoginBlock
{
    QByteArray answerHead; // the first 108 bytes of the account-login answer
    char answerFlag = 0;   // the answer's byte at 108
    QString userId;
    QString userName;
    QString password;
};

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
    QString LoggedInUser() const override { return m_loginMode == 1 ? m_webLogin.userName : QString(); }

    int blinkMark() const { return m_blinkMark; }
    // The tray icon on display: 0 normal, 1 the blink icon.
    int trayIconIndex() const { return m_trayIconIndex; }
    bool hasTrayIcon() const { return m_tray != nullptr; }
    QMenu* trayMenu() const { return m_trayMenu; }
    bool skinned() const { return !m_skin.isNull(); }

    bool loginRequested() const { return m_loginRequested; }
    int loginMode() const { return m_loginMode; }
    bool loginCompleted() const { return m_loginCompleted; }
    bool webLoginPending() const { return m_reply != nullptr; }
    const WebLoginBlock& webLogin() const { return m_webLogin; }

    // The parameter text of the web login before encoding: "%d,%s" pairs of the time of day
    // (HHMMSS), user name, password, provider and client version.
    static QString BuildWebLoginText(const QString& timeOfDay, const QString& userName,
                                     const QString& password, const QString& provider);
    // GBK, at most 510 bytes scrambled, upper-case hexadecimal up to the first scrambled 0.
    static QByteArray EncodeWebLoginText(const QString& text);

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
    class Target;
    friend class Target;

    platform::LResult onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam lParam,
                                platform::Payload& payload);
    void onConnState(int state);
    void onLoginAnswer(const QByteArray& payload);
    void startWebLogin();
    void onWebLoginFinished();
    void onSavePasswordToggled(bool checked);
    void onAutostartToggled(bool checked);
    void sendAccountLogin();
    void setControlsEnabled(bool enabled);
    void focusPassword(bool select);
    void showMessage(const QString& text);
    void saveLoginSettings();
    void onPushedMessages(const QByteArray& packet);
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
    protocol::CSocketHandler& m_connection;
    const bool m_autoLogin;
    const QString m_appDir;
    const platform::Clock& m_clock;
    const LoginTimings m_timings;

    std::unique_ptr<Target> m_target;
    QNetworkAccessManager* m_network = nullptr;
    QNetworkReply* m_reply = nullptr; // the web login in flight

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

    bool m_initDone = false;
    bool m_loginRequested = false;
    int m_loginMode = 0;
    bool m_loginCompleted = false; // set by a successful account login
    bool m_loggedOut = false;
    // An account login went out on the current connection and is not answered yet: the
    // CONN_READY that may still be queued behind it must not send a second one.
    bool m_accountLoginSent = false;
    QString m_loginUserName;
    QString m_loginPassword;
    QByteArray m_accountAnswer; // of the account login in progress
    WebLoginBlock m_webLogin;
};

} // namespace shell
