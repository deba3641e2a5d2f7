#include "ui/shell/LoginController.h"

#include "database/StockDatabase.h"
#include "foundation/AppSettings.h"
#include "foundation/RuntimeLog.h"
#include "platform/Autostart.h"
#include "platform/Gbk.h"
#include "protocol/MessageTypes.h"
#include "protocol/ProtocolConstants.h"
#include "protocol/Requests.h"
#include "protocol/SessionAnswers.h"
#include "protocol/SocketHandler.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <chrono>
#include <utility>

namespace shell {

namespace {

constexpr qsizetype kMaxScrambledBytes = 510;
constexpr qint64 kMaxWebAnswer = 512;
constexpr qsizetype kWebLoginHeadSize = 108;

} // namespace

class LoginController::Target final : public platform::MessageTarget
{
public:
    explicit Target(LoginController& controller) : m_controller(controller) {}

protected:
    platform::LResult onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam,
                                platform::Payload& payload) override
    {
        return m_controller.onMessage(message, wParam, payload);
    }

private:
    LoginController& m_controller;
};

LoginController::LoginController(foundation::CAppSettings& settings, database::StockDatabase* database,
                                 protocol::CSocketHandler& connection, const QString& appDir,
                                 const platform::Clock& clock, LoginTimings timings, QObject* parent)
    : QObject(parent), m_settings(settings), m_database(database), m_connection(connection), m_appDir(appDir),
      m_clock(clock), m_timings(timings), m_target(std::make_unique<Target>(*this)),
      m_network(new QNetworkAccessManager(this))
{
}

LoginController::~LoginController()
{
    if (m_connection.targets().get(protocol::ProtocolTargets::LoginDialog) == m_target->handle())
        m_connection.targets().set(protocol::ProtocolTargets::LoginDialog, 0);
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void LoginController::LoadLoginSettings()
{
    if (m_database)
        m_database->LoadLoginSettings(m_settings);
}

void LoginController::Start()
{
    m_connection.targets().set(protocol::ProtocolTargets::LoginDialog, m_target->handle());
}

bool LoginController::CanAutoLogin() const
{
    return m_settings.savePassword && !m_settings.userName.isEmpty() && !m_settings.password.isEmpty();
}

bool LoginController::loginRequested() const
{
    return m_state != LoginState::Idle && m_state != LoginState::Failed;
}

bool LoginController::Login(const QString& userName, const QString& password)
{
    if (m_state == LoginState::Connecting || m_state == LoginState::AccountLoginSent ||
        m_state == LoginState::WebLoginSent)
        return false;
    m_settings.LoadServers();
    const int connState = m_connection.state();
    if (connState == protocol::CONN_CLOSED || connState == protocol::CONN_NO_SERVER)
        m_connection.Reconnect();
    m_loginUserName = userName;
    m_loginPassword = password;
    setState(LoginState::Connecting);
    if (connState == protocol::CONN_READY)
        sendAccountLogin();
    return true;
}

bool LoginController::SendKeyLoginOnce()
{
    if (m_loginSentOnConnection || m_connectionState != protocol::CONN_READY || m_webLogin.userId.isEmpty())
        return false;
    m_loginSentOnConnection = true;
    protocol::SendKeyLogin(m_connection, m_webLogin.userId, m_webLogin.password);
    return true;
}

void LoginController::SwitchUser()
{
    if (m_reply) {
        QNetworkReply* reply = std::exchange(m_reply, nullptr);
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    setState(LoginState::Idle);
}

void LoginController::sendAccountLogin()
{
    m_loginSentOnConnection = true;
    if (m_state == LoginState::Connecting)
        setState(LoginState::AccountLoginSent);
    protocol::SendLogin(m_connection, m_loginUserName, m_loginPassword);
}

platform::LResult LoginController::onMessage(std::uint32_t message, platform::WParam wParam,
                                             platform::Payload& payload)
{
    switch (message) {
    case protocol::UM_CONN_STATE:
        onConnState(int(wParam));
        return 0;
    case protocol::UM_DATA_CHANGED:
        if (const QByteArray* bytes = platform::payloadAs<QByteArray>(payload))
            emit dataChanged(wParam, *bytes);
        return 0;
    case protocol::UM_LOGIN_ANSWER:
        // Sent by a dispatch worker that waits: take the bytes and answer at once.
        if (const QByteArray* bytes = platform::payloadAs<QByteArray>(payload)) {
            const QByteArray copy = *bytes;
            QMetaObject::invokeMethod(
                this, [this, copy] { onLoginAnswer(copy); }, Qt::QueuedConnection);
        }
        return 0;
    default:
        return 0;
    }
}

void LoginController::onConnState(int connState)
{
    m_connectionState = connState;
    if (connState != protocol::CONN_READY) {
        m_loginSentOnConnection = false;
        // An account login lost with its connection goes out again on the next one.
        if (m_state == LoginState::AccountLoginSent)
            setState(LoginState::Connecting);
    }
    if (connState == protocol::CONN_READY) {
        if (!m_loginSentOnConnection) {
            // During the web step the new connection needs the account login too; its answer is
            // not waited for.
            if (m_state == LoginState::Connecting || m_state == LoginState::WebLoginSent) {
                sendAccountLogin();
            } else if (m_state == LoginState::LoggedIn) {
                SendKeyLoginOnce();
            }
        }
        if (const auto server = m_connection.currentServer())
            m_settings.SetPreferServer(QStringLiteral("%1:%2").arg(server->host).arg(server->port));
    } else if (connState == protocol::CONN_NO_SERVER &&
               (m_state == LoginState::Connecting || m_state == LoginState::AccountLoginSent)) {
        fail(LoginFailure::NoServer, QStringLiteral("无法连接到服务器"));
    }
}

void LoginController::onLoginAnswer(const QByteArray& payload)
{
    // A key login after a reconnect answers too; only a pending account login continues.
    if (m_state != LoginState::AccountLoginSent)
        return;
    const std::optional<protocol::LoginAnswer> answer = protocol::ParseLoginAnswer(payload);
    if (!answer)
        return;
    if (answer->result != protocol::kLoginSucceeded) {
        fail(LoginFailure::AccountRefused, answer->errorText);
        return;
    }
    m_accountLoggedIn = true;
    m_accountAnswer = payload;
    m_webLogin.userId = answer->userId;
    startWebLogin();
}

QString LoginController::BuildWebLoginText(const QString& timeOfDay, const QString& userName,
                                           const QString& password, const QString& provider)
{
    QString text;
    for (const QString& value :
         {timeOfDay, userName, password, provider, QString::number(int(protocol::kClientVersion))})
        text += QString::number(value.size()) + u',' + value;
    return text;
}

QByteArray LoginController::EncodeWebLoginText(const QString& text)
{
    const QByteArray scrambled = protocol::ScramblePassword(platform::toGbk(text).left(kMaxScrambledBytes));
    const qsizetype zero = scrambled.indexOf('\0');
    return (zero < 0 ? scrambled : scrambled.left(zero)).toHex().toUpper();
}

std::optional<LoginFailure> LoginController::ReadWebLoginAnswer(const QByteArray& body)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (body.isEmpty() || parseError.error != QJsonParseError::NoError || !document.isArray())
        return LoginFailure::WebBadAnswer;
    const QJsonArray array = document.array();
    if (array.isEmpty() || array.at(0).toString() != QLatin1String("1"))
        return LoginFailure::WebRefused;
    return std::nullopt;
}

void LoginController::startWebLogin()
{
    const QString timeOfDay =
        QDateTime::fromMSecsSinceEpoch(m_clock.nowMs()).toLocalTime().toString(QStringLiteral("HHmmss"));
    const QByteArray encoded = EncodeWebLoginText(
        BuildWebLoginText(timeOfDay, m_loginUserName, m_loginPassword, m_settings.provider()));
    // The address carries the password in a reversible form: it is never logged.
    QUrl url(m_settings.loginUrl() + QStringLiteral("?Method=LoginIn&v=") + QString::fromLatin1(encoded) +
             QStringLiteral("&RememberPwd=1"));
    QNetworkRequest request(url);
    request.setTransferTimeout(m_timings.webLoginTimeoutMs);
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::finished, this, [this] { onWebLoginFinished(); });
    setState(LoginState::WebLoginSent);
}

void LoginController::onWebLoginFinished()
{
    QNetworkReply* reply = std::exchange(m_reply, nullptr);
    if (!reply)
        return;
    reply->deleteLater();

    if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied) {
        // No HTTP exchange took place: the request itself could not be made.
        foundation::Log(foundation::LogLevel::Info,
                        QStringLiteral("web login: no answer (error %1)").arg(int(reply->error())));
        fail(LoginFailure::WebUnreachable, QStringLiteral("*无法连接到服务器*"));
        return;
    }
    const std::optional<LoginFailure> refused = ReadWebLoginAnswer(reply->read(kMaxWebAnswer));
    if (refused == LoginFailure::WebBadAnswer) {
        fail(LoginFailure::WebBadAnswer, QStringLiteral("连接到服务器时发生错误,请与我们联系"));
        return;
    }
    if (refused) {
        fail(LoginFailure::WebRefused, QStringLiteral("*用户名或密码错误*"));
        return;
    }

    m_webLogin.answerHead = m_accountAnswer.left(kWebLoginHeadSize);
    m_webLogin.answerFlag =
        m_accountAnswer.size() > kWebLoginHeadSize ? m_accountAnswer.at(kWebLoginHeadSize) : 0;
    m_webLogin.userName = m_loginUserName;
    m_webLogin.password = m_loginPassword;
    setState(LoginState::LoggedIn);
    if (m_settings.savePassword)
        saveLoginSettings();
    foundation::Log(foundation::LogLevel::Info, QStringLiteral("login: %1 logged in").arg(m_loginUserName));
    emit webLoginSucceeded();
}

void LoginController::fail(LoginFailure failure, const QString& report)
{
    setState(LoginState::Failed);
    emit loginFailed(failure, report);
}

void LoginController::setState(LoginState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void LoginController::saveLoginSettings()
{
    m_settings.userName = m_webLogin.userName;
    m_settings.password = m_webLogin.password;
    if (m_database)
        m_database->SaveLoginSettings(m_settings);
}

void LoginController::SetSavePassword(bool save)
{
    m_settings.savePassword = save ? 1 : 0;
    if (!save && m_database)
        m_database->SaveLoginSettings(m_settings);
}

bool LoginController::savePassword() const
{
    return m_settings.savePassword != 0;
}

bool LoginController::SetAutostart(bool enable)
{
    if (!platform::setAutostart(enable, m_appDir))
        foundation::Log(foundation::LogLevel::Info,
                        QStringLiteral("login: the autostart entry cannot be written"));
    const bool present = platform::isAutostartEnabled();
    if (int(present) != m_settings.autoStart) {
        m_settings.autoStart = present ? 1 : 0;
        if (m_database)
            m_database->SaveLoginSettings(m_settings);
    }
    return present;
}

bool LoginController::AutostartEnabled()
{
    return platform::isAutostartEnabled();
}

void LoginController::LogoutAtExit()
{
    if (!m_accountLoggedIn || m_loggedOut)
        return;
    m_loggedOut = true;
    m_connection.logoutAnswered().Reset();
    protocol::SendLogout(m_connection);
    platform::ThreadWaitScope scope;
    if (!m_connection.logoutAnswered().Wait(std::chrono::milliseconds(m_timings.logoutWaitMs)))
        foundation::Log(foundation::LogLevel::Info, QStringLiteral("logout: no answer in time"));
}

} // namespace shell
