#pragma once
// LoginController: the two-step login without widgets: the quote server's account login over the
// connection, then the web login over HTTP; the key login after a reconnect, the remembered
// credentials and the logout at exit. Owned by the login dialog, which shows what it reports;
// user-interface thread only (it takes the login dialog's messages from the connection).

#include "platform/Clock.h"
#include "platform/MessageTarget.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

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
    int trayBlinkMs = 500;         // timer 17000 (the dialog's)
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

enum class LoginState
{
    Idle,             // nothing asked for: at start and after a user switch
    Connecting,       // asked for; the account login goes out when the connection is ready
    AccountLoginSent, // waiting for the quote server's answer
    WebLoginSent,     // the account is logged in; waiting for the web server
    LoggedIn,         // both steps done: a reconnect logs in again with the key
    Failed,           // the last attempt failed and was reported; the user may retry
};

// Each failure comes with the report the user sees.
enum class LoginFailure
{
    NoServer,       // no quote server could be reached
    AccountRefused, // the quote server refused the account; the report is its text
    WebUnreachable, // the web request could not be made or timed out
    WebBadAnswer,   // the web answer is empty or not a JSON array
    WebRefused,     // the web server did not answer "1"
};

class LoginController : public QObject
{
    Q_OBJECT
public:
    // database may be null (nothing is remembered then). The objects must outlive the controller.
    LoginController(foundation::CAppSettings& settings, database::StockDatabase* database,
                    protocol::CSocketHandler& connection, const QString& appDir,
                    const platform::Clock& clock = platform::systemClock(), LoginTimings timings = {},
                    QObject* parent = nullptr);
    ~LoginController() override;

    // Reads the remembered user name, password and options into the settings object.
    void LoadLoginSettings();
    // Registers with the connection as the login dialog's target: from now on the connection
    // state, the login answers and the pushed data reach this object.
    void Start();
    // -autoLogin may press the login button: the password is remembered and neither value is empty.
    bool CanAutoLogin() const;

    // Starts a login: reconnects a closed connection and sends the account login once it is
    // ready. Returns false, doing nothing, while another attempt is under way.
    bool Login(const QString& userName, const QString& password);
    // The key login of the completed account login on the ready connection, unless a login
    // already went out on it: the main window's re-login after a failed handshake comes here, so
    // that one login goes out per connection. False when nothing was sent.
    bool SendKeyLoginOnce();
    // Back to Idle for another user; a web login in flight is dropped. The socket stays logged in
    // (the logout at exit still goes out).
    void SwitchUser();

    // Remember password: kept in the settings; clearing it forgets the saved values at once.
    void SetSavePassword(bool save);
    bool savePassword() const;
    // Adds or removes the start-with-the-desktop entry; returns whether it is present now. A
    // change of the recorded option is saved.
    bool SetAutostart(bool enable);
    static bool AutostartEnabled();

    // After a completed account login, sends the logout once and waits up to logoutWaitMs for
    // its answer. Stopping the connection is the owner's part.
    void LogoutAtExit();

    LoginState state() const { return m_state; }
    // The connection state (CONN_...) as last reported to this object; the connection's own
    // state() may be ahead of it.
    int connectionState() const { return m_connectionState; }
    // A login the user started is pending or done.
    bool loginRequested() const;
    bool loggedIn() const { return m_state == LoginState::LoggedIn; }
    // The quote server accepted the account on this run (the logout at exit depends on it).
    bool accountLoggedIn() const { return m_accountLoggedIn; }
    bool webLoginPending() const { return m_reply != nullptr; }
    const WebLoginBlock& webLogin() const { return m_webLogin; }
    // The user of the completed web login; empty before it.
    QString LoggedInUser() const { return loggedIn() ? m_webLogin.userName : QString(); }

    // The parameter text of the web login before encoding: "%d,%s" pairs of the time of day
    // (HHMMSS), user name, password, provider and client version.
    static QString BuildWebLoginText(const QString& timeOfDay, const QString& userName,
                                     const QString& password, const QString& provider);
    // GBK, at most 510 bytes scrambled, upper-case hexadecimal up to the first scrambled 0.
    static QByteArray EncodeWebLoginText(const QString& text);
    // What the web server's login answer says: a JSON array whose first element is the text "1"
    // accepts; any other array refuses; anything else (empty, not JSON, not an array) is a bad
    // answer (WebBadAnswer or WebRefused, nothing when accepted).
    static std::optional<LoginFailure> ReadWebLoginAnswer(const QByteArray& body);

signals:
    void stateChanged(shell::LoginState state);
    // The attempt ended without a login; report is the text to show.
    void loginFailed(shell::LoginFailure failure, const QString& report);
    // Both steps are done.
    void webLoginSucceeded();
    // UM_DATA_CHANGED for the login dialog, emitted while the sending worker waits: a receiver
    // that handles it at once finishes before the worker goes on.
    void dataChanged(platform::WParam wParam, const QByteArray& payload);

private:
    class Target;
    friend class Target;

    platform::LResult onMessage(std::uint32_t message, platform::WParam wParam, platform::Payload& payload);
    void onConnState(int state);
    void onLoginAnswer(const QByteArray& payload);
    void sendAccountLogin();
    void startWebLogin();
    void onWebLoginFinished();
    void fail(LoginFailure failure, const QString& report);
    void setState(LoginState state);
    void saveLoginSettings();

    foundation::CAppSettings& m_settings;
    database::StockDatabase* const m_database;
    protocol::CSocketHandler& m_connection;
    const QString m_appDir;
    const platform::Clock& m_clock;
    const LoginTimings m_timings;

    std::unique_ptr<Target> m_target;
    QNetworkAccessManager* m_network = nullptr;
    QNetworkReply* m_reply = nullptr; // the web login in flight

    LoginState m_state = LoginState::Idle;
    int m_connectionState = 0;
    bool m_accountLoggedIn = false;
    bool m_loggedOut = false;
    // A login went out on the current connection: the CONN_READY that may still be queued
    // behind it must not send a second one.
    bool m_loginSentOnConnection = false;
    QString m_loginUserName;
    QString m_loginPassword;
    QByteArray m_accountAnswer; // of the account login in progress
    WebLoginBlock m_webLogin;
};

} // namespace shell
