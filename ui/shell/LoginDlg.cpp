#include "ui/shell/LoginDlg.h"

#include "database/StockDatabase.h"
#include "foundation/AppSettings.h"
#include "foundation/RuntimeLog.h"
#include "messages/MessageIds.h"
#include "messages/PopMessages.h"
#include "platform/Autostart.h"
#include "platform/Gbk.h"
#include "protocol/MessageTypes.h"
#include "protocol/ProtocolConstants.h"
#include "protocol/Requests.h"
#include "protocol/SessionAnswers.h"
#include "protocol/SocketHandler.h"
#include "store/handlers/MarketHandlers.h"
#include "ui/shell/LoginIds.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QUrl>

#include <chrono>

namespace shell {

namespace {

constexpr qsizetype kMaxScrambledBytes = 510;
constexpr qint64 kMaxWebAnswer = 512;
constexpr qsizetype kWebLoginHeadSize = 108;
// The skin's own close glyph.
const QRect kSkinCloseBox(QPoint(610, 10), QPoint(628, 28));
// Mouse messages of the tray notification 10045.
constexpr int kTrayClick = 513;
constexpr int kTrayDoubleClick = 515;

QLabel* makeLink(const QString& text, const QString& url, int id, QWidget* parent)
{
    auto* link = new QLabel(parent);
    link->setTextFormat(Qt::RichText);
    link->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), text));
    link->setProperty("controlId", id);
    return link;
}

} // namespace

class CLoginDlg::Target final : public platform::MessageTarget
{
public:
    explicit Target(CLoginDlg& dialog) : m_dialog(dialog) {}

protected:
    platform::LResult onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam lParam,
                                platform::Payload& payload) override
    {
        return m_dialog.onMessage(message, wParam, lParam, payload);
    }

private:
    CLoginDlg& m_dialog;
};

CLoginDlg::CLoginDlg(foundation::CAppSettings& settings, database::StockDatabase* database,
                     protocol::CSocketHandler& connection, bool autoLogin, const QString& appDir,
                     const platform::Clock& clock, LoginTimings timings, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_database(database), m_connection(connection),
      m_autoLogin(autoLogin), m_appDir(appDir), m_clock(clock), m_timings(timings),
      m_target(std::make_unique<Target>(*this)), m_network(new QNetworkAccessManager(this))
{
    setWindowTitle(QStringLiteral("系统登录"));
    setProperty("controlId", IDD_LOGIN);

    auto* userLabel = new QLabel(QStringLiteral("用户名"), this);
    userLabel->setProperty("controlId", IDC_LOGIN_USER_LABEL);
    auto* passwordLabel = new QLabel(QStringLiteral("密    码"), this);
    passwordLabel->setProperty("controlId", IDC_LOGIN_PASSWORD_LABEL);
    m_userEdit = new QLineEdit(this);
    m_userEdit->setProperty("controlId", IDC_LOGIN_USER);
    m_passwordEdit = new QLineEdit(this);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_passwordEdit->setProperty("controlId", IDC_LOGIN_PASSWORD);
    m_autostartCheck = new QCheckBox(QStringLiteral("开机运行"), this);
    m_autostartCheck->setProperty("controlId", IDC_LOGIN_AUTOSTART);
    m_savePasswordCheck = new QCheckBox(QStringLiteral("记住密码"), this);
    m_savePasswordCheck->setProperty("controlId", IDC_LOGIN_SAVE_PASSWORD);
    m_loginButton = new QPushButton(QStringLiteral("登录"), this);
    m_loginButton->setProperty("controlId", IDC_LOGIN_OK);
    m_loginButton->setDefault(true);
    m_exitButton = new QPushButton(QStringLiteral("退出"), this);
    m_exitButton->setProperty("controlId", IDC_LOGIN_EXIT);
    m_exitButton->setAutoDefault(false);

    const QString registerUrl = QStringLiteral("%1?provider=%2&cv=%3")
                                    .arg(settings.registerUrl(), settings.provider())
                                    .arg(int(protocol::kClientVersion));
    const QString findPasswordUrl = settings.findPasswordUrl();
    QLabel* registerLink = makeLink(QStringLiteral("免费注册"), registerUrl, IDC_LINK_REGISTER, this);
    QLabel* findLink = makeLink(QStringLiteral("忘记密码"), findPasswordUrl, IDC_LINK_FIND_PASSWORD, this);
    QLabel* homeLink =
        makeLink(QStringLiteral("访问官网"),
                 settings.homeUrl() + QStringLiteral("/?PR=") + settings.provider(), IDC_LINK_HOME, this);
    // Registration and the password page open in the client's own web window; the home page goes
    // to the desktop's browser.
    homeLink->setOpenExternalLinks(true);
    connect(registerLink, &QLabel::linkActivated, this, [this, registerUrl] {
        emit webWindowRequested(registerUrl, QSize(1000, 430), QStringLiteral("免费注册"));
    });
    connect(findLink, &QLabel::linkActivated, this, [this, findPasswordUrl] {
        emit webWindowRequested(findPasswordUrl, QSize(480, 230), QStringLiteral("忘记密码"));
    });

    m_skin.load(appDir + QStringLiteral("/WebUI/images/login.png"));
    if (!m_skin.isNull())
        layoutOnSkin(registerLink, findLink, homeLink, userLabel, passwordLabel);
    else
        layoutInGrid(registerLink, findLink, homeLink, userLabel, passwordLabel);

    m_blinkTimer.setInterval(m_timings.trayBlinkMs);
    connect(&m_blinkTimer, &QTimer::timeout, this, [this] { onBlinkTimer(); });

    connect(m_loginButton, &QPushButton::clicked, this, [this] { OnLogin(); });
    connect(m_exitButton, &QPushButton::clicked, this, [this] { close(); });
    connect(m_savePasswordCheck, &QCheckBox::clicked, this, [this](bool on) { onSavePasswordToggled(on); });
    connect(m_autostartCheck, &QCheckBox::clicked, this, [this](bool on) { onAutostartToggled(on); });
}

CLoginDlg::~CLoginDlg()
{
    if (m_connection.targets().get(protocol::ProtocolTargets::LoginDialog) == m_target->handle())
        m_connection.targets().set(protocol::ProtocolTargets::LoginDialog, 0);
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void CLoginDlg::InitDialog()
{
    hide();
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();

    if (m_database)
        m_database->LoadLoginSettings(m_settings);
    if (m_settings.savePassword) {
        m_userEdit->setText(m_settings.userName);
        m_passwordEdit->setText(m_settings.password);
    }
    m_savePasswordCheck->setChecked(m_settings.savePassword != 0);
    m_autostartCheck->setChecked(platform::isAutostartEnabled());
    createTrayIcon();

    m_initDone = true;
    m_connection.targets().set(protocol::ProtocolTargets::LoginDialog, m_target->handle());

    if (m_autoLogin && m_settings.savePassword && !m_settings.userName.isEmpty() &&
        !m_settings.password.isEmpty())
        OnLogin();
}

void CLoginDlg::OnLogin()
{
    if (!m_loginButton->isEnabled())
        return;
    setControlsEnabled(false);
    m_loginRequested = true;
    m_settings.LoadServers();
    const int state = m_connection.state();
    if (state == protocol::CONN_CLOSED || state == protocol::CONN_NO_SERVER)
        m_connection.Reconnect();
    m_loginUserName = m_userEdit->text();
    m_loginPassword = m_passwordEdit->text();
    m_loginMode = 0;
    if (state == protocol::CONN_READY)
        sendAccountLogin();
}

void CLoginDlg::sendAccountLogin()
{
    m_accountLoginSent = true;
    protocol::SendLogin(m_connection, m_loginUserName, m_loginPassword);
}

platform::LResult CLoginDlg::onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam,
                                       platform::Payload& payload)
{
    switch (message) {
    case protocol::UM_CONN_STATE:
        onConnState(int(wParam));
        return 0;
    case protocol::UM_DATA_CHANGED:
        // Pushed messages, sent by a dispatch worker that waits until they are stored and shown.
        if (wParam == store::handlers::kDataChangedPopMsg && m_initDone) {
            if (const QByteArray* bytes = platform::payloadAs<QByteArray>(payload))
                onPushedMessages(*bytes);
        }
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

void CLoginDlg::onConnState(int state)
{
    if (state != protocol::CONN_READY)
        m_accountLoginSent = false;
    if (state == protocol::CONN_READY) {
        if (m_loginMode == 0 && m_loginRequested && !m_accountLoginSent)
            sendAccountLogin();
        else if (m_loginMode == 1)
            protocol::SendKeyLogin(m_connection, m_webLogin.userId, m_webLogin.password);
        if (const auto server = m_connection.currentServer())
            m_settings.SetPreferServer(QStringLiteral("%1:%2").arg(server->host).arg(server->port));
    } else if (state == protocol::CONN_NO_SERVER && !m_loginCompleted && m_loginRequested) {
        showMessage(QStringLiteral("无法连接到服务器"));
        setControlsEnabled(true);
        m_loginRequested = false;
    }
}

void CLoginDlg::onLoginAnswer(const QByteArray& payload)
{
    // A key login after a reconnect answers too; only a pending account login continues.
    if (m_loginMode != 0 || !m_loginRequested || m_reply)
        return;
    m_accountLoginSent = false;
    const std::optional<protocol::LoginAnswer> answer = protocol::ParseLoginAnswer(payload);
    if (!answer)
        return;
    if (answer->result != protocol::kLoginSucceeded) {
        showMessage(answer->errorText);
        setControlsEnabled(true);
        focusPassword(false);
        return;
    }
    m_loginCompleted = true;
    m_accountAnswer = payload;
    m_webLogin.userId = answer->userId;
    startWebLogin();
}

QString CLoginDlg::BuildWebLoginText(const QString& timeOfDay, const QString& userName,
                                     const QString& password, const QString& provider)
{
    QString text;
    for (const QString& value :
         {timeOfDay, userName, password, provider, QString::number(int(protocol::kClientVersion))})
        text += QString::number(value.size()) + u',' + value;
    return text;
}

QByteArray CLoginDlg::EncodeWebLoginText(const QString& text)
{
    const QByteArray scrambled = protocol::ScramblePassword(platform::toGbk(text).left(kMaxScrambledBytes));
    const qsizetype zero = scrambled.indexOf('\0');
    return (zero < 0 ? scrambled : scrambled.left(zero)).toHex().toUpper();
}

void CLoginDlg::startWebLogin()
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
}

void CLoginDlg::onWebLoginFinished()
{
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    if (!reply)
        return;
    reply->deleteLater();

    if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied) {
        // No HTTP exchange took place: the request itself could not be made.
        foundation::Log(foundation::LogLevel::Info,
                        QStringLiteral("web login: no answer (error %1)").arg(int(reply->error())));
        showMessage(QStringLiteral("*无法连接到服务器*"));
        setControlsEnabled(true);
        m_loginRequested = false;
        focusPassword(true);
        return;
    }
    const QByteArray body = reply->read(kMaxWebAnswer);
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (body.isEmpty() || parseError.error != QJsonParseError::NoError || !document.isArray()) {
        showMessage(QStringLiteral("连接到服务器时发生错误,请与我们联系"));
        setControlsEnabled(true);
        focusPassword(false);
        return;
    }
    const QJsonArray array = document.array();
    if (array.isEmpty() || array.at(0).toString() != QLatin1String("1")) {
        showMessage(QStringLiteral("*用户名或密码错误*"));
        setControlsEnabled(true);
        focusPassword(true);
        return;
    }

    m_loginMode = 1;
    m_webLogin.answerHead = m_accountAnswer.left(kWebLoginHeadSize);
    m_webLogin.answerFlag =
        m_accountAnswer.size() > kWebLoginHeadSize ? m_accountAnswer.at(kWebLoginHeadSize) : 0;
    m_webLogin.userName = m_loginUserName;
    m_webLogin.password = m_loginPassword;
    hide();
    setControlsEnabled(true);
    if (m_savePasswordCheck->isChecked())
        saveLoginSettings();
    foundation::Log(foundation::LogLevel::Info, QStringLiteral("login: %1 logged in").arg(m_loginUserName));
    emit webLoginSucceeded();
}

void CLoginDlg::saveLoginSettings()
{
    m_settings.userName = m_webLogin.userName.isEmpty() ? m_userEdit->text() : m_webLogin.userName;
    m_settings.password = m_webLogin.password.isEmpty() ? m_passwordEdit->text() : m_webLogin.password;
    m_settings.savePassword = m_savePasswordCheck->isChecked() ? 1 : 0;
    if (m_database)
        m_database->SaveLoginSettings(m_settings);
}

void CLoginDlg::onSavePasswordToggled(bool checked)
{
    m_settings.savePassword = checked ? 1 : 0;
    if (!checked && m_database)
        m_database->SaveLoginSettings(m_settings);
}

void CLoginDlg::onAutostartToggled(bool checked)
{
    if (!platform::setAutostart(checked, m_appDir))
        foundation::Log(foundation::LogLevel::Info,
                        QStringLiteral("login: the autostart entry cannot be written"));
    const bool present = platform::isAutostartEnabled();
    m_autostartCheck->setChecked(present);
    if (int(present) != m_settings.autoStart) {
        m_settings.autoStart = present ? 1 : 0;
        if (m_database)
            m_database->SaveLoginSettings(m_settings);
    }
}

void CLoginDlg::setControlsEnabled(bool enabled)
{
    m_loginButton->setEnabled(enabled);
    m_userEdit->setEnabled(enabled);
    m_passwordEdit->setEnabled(enabled);
}

void CLoginDlg::focusPassword(bool select)
{
    m_passwordEdit->setFocus();
    if (select)
        m_passwordEdit->selectAll();
}

void CLoginDlg::showMessage(const QString& text)
{
    // Window-modal and opened, not executed: the reports never run a nested event loop.
    auto* box = new QMessageBox(QMessageBox::Information, windowTitle(), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void CLoginDlg::LogoutAtExit()
{
    if (!m_loginCompleted || m_loggedOut)
        return;
    m_loggedOut = true;
    m_connection.logoutAnswered().Reset();
    protocol::SendLogout(m_connection);
    platform::ThreadWaitScope scope;
    if (!m_connection.logoutAnswered().Wait(std::chrono::milliseconds(m_timings.logoutWaitMs)))
        foundation::Log(foundation::LogLevel::Info, QStringLiteral("logout: no answer in time"));
}

void CLoginDlg::closeEvent(QCloseEvent* event)
{
    event->accept();
    emit exitRequested();
}

void CLoginDlg::reject()
{
    // Escape does not end the application; the exit button and the close box do.
}

void CLoginDlg::layoutOnSkin(QLabel* registerLink, QLabel* findLink, QLabel* homeLink, QWidget* userLabel,
                             QWidget* passwordLabel)
{
    // The skin is the whole window: its own close glyph replaces the frame.
    setWindowFlag(Qt::FramelessWindowHint);
    setFixedSize(m_skin.size());
    // Light texts on the skin's dark panel; the check boxes keep their own light box.
    for (QWidget* w : {userLabel, passwordLabel, static_cast<QWidget*>(m_autostartCheck),
                       static_cast<QWidget*>(m_savePasswordCheck)}) {
        QPalette palette = w->palette();
        palette.setColor(QPalette::WindowText, QColor(240, 244, 248));
        w->setPalette(palette);
    }
    // Link colours 15066597 and 16579836 of the skin.
    const auto colourLink = [](QLabel* link, const char* colour) {
        link->setText(link->text().replace(
            QStringLiteral("<a "), QStringLiteral("<a style=\"color:%1\" ").arg(QLatin1String(colour))));
    };
    colourLink(homeLink, "#e5e5e5");
    colourLink(registerLink, "#fcfcfc");
    colourLink(findLink, "#fcfcfc");

    const auto place = [](QWidget* w, int x, int y, int width, int height) {
        w->setGeometry(x, y, width, height);
    };
    place(userLabel, 320, 280, 44, 16);
    place(m_userEdit, 365, 277, 145, 22);
    place(registerLink, 520, 277, 80, 16);
    place(passwordLabel, 320, 310, 44, 16);
    place(m_passwordEdit, 365, 307, 145, 22);
    place(findLink, 520, 307, 80, 16);
    place(m_autostartCheck, 365, 335, 78, 20);
    place(m_savePasswordCheck, 445, 335, 78, 20);
    place(m_loginButton, 365, 370, 72, 26);
    place(m_exitButton, 445, 370, 72, 26);
    place(homeLink, 89, 383, 150, 16);
}

void CLoginDlg::layoutInGrid(QWidget* registerLink, QWidget* findLink, QWidget* homeLink, QWidget* userLabel,
                             QWidget* passwordLabel)
{
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    grid->setContentsMargins(24, 20, 24, 16);
    grid->addWidget(userLabel, 0, 0);
    grid->addWidget(m_userEdit, 0, 1, 1, 2);
    grid->addWidget(registerLink, 0, 3);
    grid->addWidget(passwordLabel, 1, 0);
    grid->addWidget(m_passwordEdit, 1, 1, 1, 2);
    grid->addWidget(findLink, 1, 3);
    grid->addWidget(m_autostartCheck, 2, 1);
    grid->addWidget(m_savePasswordCheck, 2, 2);
    grid->addWidget(m_loginButton, 3, 1);
    grid->addWidget(m_exitButton, 3, 2);
    grid->addWidget(homeLink, 4, 0, 1, 2);
    grid->setColumnMinimumWidth(1, 80);
    grid->setColumnMinimumWidth(2, 80);
}

void CLoginDlg::paintEvent(QPaintEvent* event)
{
    if (m_skin.isNull()) {
        QDialog::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_skin);
}

void CLoginDlg::mousePressEvent(QMouseEvent* event)
{
    if (m_skin.isNull() || event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    if (kSkinCloseBox.contains(event->position().toPoint())) {
        close();
        return;
    }
    // The skin has no title bar: the picture itself moves the window.
    m_dragging = true;
    m_dragFrom = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CLoginDlg::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_dragFrom);
    else
        QDialog::mouseMoveEvent(event);
}

void CLoginDlg::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

void CLoginDlg::createTrayIcon()
{
    m_trayIcons[0] = QIcon(m_appDir + QStringLiteral("/WebUI/images/tray.png"));
    m_trayIcons[1] = QIcon(m_appDir + QStringLiteral("/WebUI/images/tray_blink.png"));
    if (m_trayIcons[0].isNull())
        m_trayIcons[0] = QIcon(m_appDir + QStringLiteral("/WebUI/images/mainicon.png"));
    if (m_trayIcons[1].isNull())
        m_trayIcons[1] = m_trayIcons[0];
    setWindowIcon(m_trayIcons[0]);

    m_trayMenu = new QMenu(QStringLiteral("系统菜单"), this);
    m_trayMenu->setProperty("controlId", messages::IDR_TRAY_MENU);
    const std::pair<int, const char16_t*> items[] = {
        {messages::ID_TRAY_SYSMSG, u"系统消息"},
        {messages::ID_TRAY_HELP, u"帮助"},
        {messages::ID_TRAY_SWITCH_USER, u"切换用户"},
        {messages::ID_TRAY_EXIT, u"退出"},
    };
    for (const auto& [id, text] : items) {
        QAction* action = m_trayMenu->addAction(QString::fromUtf16(text));
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id = id] { OnCommand(id); });
    }

    // Without a tray on the desktop the client works without the icon.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_tray = new QSystemTrayIcon(m_trayIcons[0], this);
    m_tray->setToolTip(QStringLiteral("Marvix研报分析系统"));
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            OnTrayNotify(kTrayClick);
        else if (reason == QSystemTrayIcon::DoubleClick)
            OnTrayNotify(kTrayDoubleClick);
    });
    m_tray->show();
}

void CLoginDlg::showTrayIcon(int index)
{
    m_trayIconIndex = index;
    if (m_tray)
        m_tray->setIcon(m_trayIcons[index]);
}

void CLoginDlg::StartTrayBlink()
{
    if (m_blinkTimer.isActive())
        return;
    m_blinkMark = 1;
    showTrayIcon(1);
    m_blinkTimer.start();
}

void CLoginDlg::StopTrayBlink()
{
    m_blinkTimer.stop();
    m_blinkMark = -1;
    showTrayIcon(0);
}

void CLoginDlg::onBlinkTimer()
{
    m_blinkMark = m_blinkMark == 1 ? 0 : 1;
    showTrayIcon(m_blinkMark);
}

void CLoginDlg::PostSystemMessagesCommand()
{
    QMetaObject::invokeMethod(
        this, [this] { OnCommand(messages::ID_TRAY_SYSMSG); }, Qt::QueuedConnection);
}

void CLoginDlg::bringUp()
{
    showNormal();
    raise();
    activateWindow();
}

void CLoginDlg::OnCommand(int id)
{
    switch (id) {
    case messages::ID_TRAY_SWITCH_USER:
        emit homeWindowHideRequested();
        bringUp();
        setControlsEnabled(true);
        m_loginRequested = false;
        m_loginMode = 0;
        StopTrayBlink();
        break;
    case messages::ID_TRAY_SYSMSG:
        if (m_loginMode == 1)
            emit systemMessagesRequested();
        break;
    case messages::ID_TRAY_HELP:
        emit helpRequested();
        break;
    case messages::ID_TRAY_EXIT:
        close();
        break;
    default:
        break;
    }
}

void CLoginDlg::OnTrayNotify(int mouseMessage)
{
    if (mouseMessage != kTrayClick && mouseMessage != kTrayDoubleClick)
        return;
    if (m_loginMode != 1)
        bringUp();
    else if (m_blinkMark != -1)
        emit systemMessagesRequested();
    else
        emit homeWindowRequested();
}

void CLoginDlg::onPushedMessages(const QByteArray& packet)
{
    const std::vector<database::ST_PopMsg_Cache> entries = messages::ParsePopMessages(packet);
    if (entries.empty())
        return;
    if (m_database)
        m_database->InsertPopMessages(entries);
    messages::ShowPopMessages(*this, entries);
}

} // namespace shell
