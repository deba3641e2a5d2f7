#pragma once
// CLoginDlg: the login dialog, the client's main window for the whole run. It drives the two-step
// login (the quote server's account login, then the web login), remembers the password and
// registers start with the desktop, and logs out at exit. Created by the application object;
// user-interface thread only.

#include "platform/Clock.h"
#include "platform/MessageTarget.h"

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;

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

class CLoginDlg : public QDialog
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

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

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
