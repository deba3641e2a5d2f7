/*
 * Builds the login window and lets the user drive a LoginController through it. The constructor
 * creates the controls, places them on the skin picture or, without one, in a plain grid, and
 * connects clicks and controller signals. InitDialog must follow: it shows the window, fills in
 * the remembered settings, creates the tray icon, starts the controller and may press the login
 * button itself. While a login runs the input controls stay disabled; a failure report enables
 * them again, and a success hides the dialog and signals its owner. Tray clicks and menu commands
 * either act on the dialog or emit requests for windows that the owner opens.
 */
#include "ui/shell/LoginDlg.h"

#include "database/StockDatabase.h"
#include "foundation/AppSettings.h"
#include "messages/MessageIds.h"
#include "messages/PopMessages.h"
#include "protocol/ProtocolConstants.h"
#include "store/handlers/MarketHandlers.h"
#include "ui/shell/LoginIds.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>

namespace shell {

namespace {

// The skin's own close glyph.
const QRect kSkinCloseBox(QPoint(610, 10), QPoint(628, 28));
// Mouse messages of the tray notification 10045.
constexpr int kTrayClick = 513;
constexpr int kTrayDoubleClick = 515;

// The two-argument arg() fills both markers in one pass, so a "%2" inside the address is not taken
// for the text's marker. Only the address is escaped, which keeps a quote or an ampersand in it
// from ending the attribute; the text goes in as markup, so callers must pass plain words.
QLabel* makeLink(const QString& text, const QString& url, int id, QWidget* parent)
{
    auto* link = new QLabel(parent);
    link->setTextFormat(Qt::RichText);
    link->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), text));
    link->setProperty("controlId", id);
    return link;
}

} // namespace

CLoginDlg::CLoginDlg(foundation::CAppSettings& settings, database::StockDatabase* database,
                     protocol::CSocketHandler& connection, bool autoLogin, const QString& appDir,
                     const platform::Clock& clock, LoginTimings timings, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_database(database), m_autoLogin(autoLogin), m_appDir(appDir),
      m_timings(timings), m_controller(settings, database, connection, appDir, clock, timings)
{
    // Everything created below has the dialog as its parent, which deletes it; the member pointers
    // only refer to the controls.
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

    // With base address B, provider P and version V this gives B?provider=P&cv=V. The cast to int
    // makes arg() write the version as a number whatever integer type the constant has.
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
    // The address is captured by value because the constructor's local is gone by the time the
    // link is clicked.
    connect(registerLink, &QLabel::linkActivated, this, [this, registerUrl] {
        emit webWindowRequested(registerUrl, QSize(1000, 430), QStringLiteral("免费注册"));
    });
    connect(findLink, &QLabel::linkActivated, this, [this, findPasswordUrl] {
        emit webWindowRequested(findPasswordUrl, QSize(480, 230), QStringLiteral("忘记密码"));
    });

    // A picture that fails to load leaves m_skin null. That one state then decides the layout, the
    // painting and the mouse handling, so the picture must not be replaced or cleared later on.
    m_skin.load(appDir + QStringLiteral("/WebUI/images/login.png"));
    if (!m_skin.isNull())
        layoutOnSkin(registerLink, findLink, homeLink, userLabel, passwordLabel);
    else
        layoutInGrid(registerLink, findLink, homeLink, userLabel, passwordLabel);

    // Only the interval is set here; the timer runs between StartTrayBlink and StopTrayBlink.
    m_blinkTimer.setInterval(m_timings.trayBlinkMs);
    connect(&m_blinkTimer, &QTimer::timeout, this, [this] { onBlinkTimer(); });

    connect(m_loginButton, &QPushButton::clicked, this, [this] { OnLogin(); });
    connect(m_exitButton, &QPushButton::clicked, this, [this] { close(); });
    // clicked, unlike toggled, is not emitted by setChecked. InitDialog can therefore set both
    // boxes without the values being sent back to the controller as if the user had chosen them.
    connect(m_savePasswordCheck, &QCheckBox::clicked, this,
            [this](bool on) { m_controller.SetSavePassword(on); });
    // The box shows what SetAutostart returns, not what was clicked: if the user ticks it and the
    // call returns false, the tick disappears again.
    connect(m_autostartCheck, &QCheckBox::clicked, this,
            [this](bool on) { m_autostartCheck->setChecked(m_controller.SetAutostart(on)); });

    connect(&m_controller, &LoginController::loginFailed, this,
            [this](LoginFailure failure, const QString& report) { onLoginFailed(failure, report); });
    connect(&m_controller, &LoginController::webLoginSucceeded, this, [this] { onWebLoginSucceeded(); });
    // Pushed messages, sent by a dispatch worker that waits until they are stored and shown.
    connect(&m_controller, &LoginController::dataChanged, this,
            [this](platform::WParam wParam, const QByteArray& payload) {
                if (wParam == store::handlers::kDataChangedPopMsg)
                    onPopMsgs(payload);
            });
}

CLoginDlg::~CLoginDlg() = default;

void CLoginDlg::InitDialog()
{
    // The size must be settled before the window is centred, and hiding it meanwhile keeps it from
    // jumping on screen. With an available area of 1920 x 1040 at the origin and a 400 x 300
    // dialog, the centres are (959, 519) and (199, 149), so the dialog goes to (760, 370).
    hide();
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();

    // Must run before m_settings is read below; the fields stay empty when no password is to be
    // remembered.
    m_controller.LoadLoginSettings();
    if (m_settings.savePassword) {
        m_userEdit->setText(m_settings.userName);
        m_passwordEdit->setText(m_settings.password);
    }
    m_savePasswordCheck->setChecked(m_controller.savePassword());
    m_autostartCheck->setChecked(LoginController::AutostartEnabled());
    createTrayIcon();

    // Comes after the fields, boxes and tray icon are set up, so that a report or pushed message
    // arriving from now on finds them ready.
    m_controller.Start();

    // Goes through the same path as a click, so the login uses the texts just put into the fields.
    if (m_autoLogin && m_controller.CanAutoLogin())
        OnLogin();
}

void CLoginDlg::OnLogin()
{
    // The disabled button doubles as the mark of a login in progress. The test matters because
    // InitDialog and outside callers reach this method without a click.
    if (!m_loginButton->isEnabled())
        return;
    // When Login returns false no login is under way and the fields stay open for correction. When
    // it returns true they stay locked until onLoginFailed, onWebLoginSucceeded or the switch-user
    // command opens them.
    if (m_controller.Login(m_userEdit->text(), m_passwordEdit->text()))
        setControlsEnabled(false);
}

void CLoginDlg::onLoginFailed(LoginFailure failure, const QString& report)
{
    // The message box does not block, so the controls are enabled and the focus is set while it is
    // still open.
    showMessage(report);
    // Must come before focusPassword, since a disabled field does not accept the focus.
    setControlsEnabled(true);
    switch (failure) {
    case LoginFailure::NoServer:
        break;
    // These two put the cursor into the password field without selecting its text; the two cases
    // after them select it, so that the next key typed replaces the old password.
    case LoginFailure::AccountRefused:
    case LoginFailure::WebBadAnswer:
        focusPassword(false);
        break;
    case LoginFailure::WebUnreachable:
    case LoginFailure::WebRefused:
        focusPassword(true);
        break;
    }
}

void CLoginDlg::onWebLoginSucceeded()
{
    // The dialog goes away before the signal, so the window that takes over does not appear beside
    // it. The controls are enabled while hidden because the tray can bring the dialog up again.
    hide();
    setControlsEnabled(true);
    emit webLoginSucceeded();
}

// The exit button and the check boxes are left out on purpose of this lock: the user can still
// leave while a login is running.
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
    // Nobody keeps a pointer to the box, so it has to delete itself when it is closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void CLoginDlg::LogoutAtExit()
{
    m_controller.LogoutAtExit();
}

void CLoginDlg::closeEvent(QCloseEvent* event)
{
    // QDialog's own handler closes through reject(), which is empty here, and would refuse the
    // close because the dialog stays visible. The event is therefore accepted directly. The exit
    // button, the skin's close box and the tray's exit entry all arrive here through close().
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
    // The positions below are pixels of the picture, so the window must keep exactly its size.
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
        // Relies on the "<a " that makeLink writes, and must run once per link, as a second run
        // would add a second style attribute.
        link->setText(link->text().replace(
            QStringLiteral("<a "), QStringLiteral("<a style=\"color:%1\" ").arg(QLatin1String(colour))));
    };
    colourLink(homeLink, "#e5e5e5");
    colourLink(registerLink, "#fcfcfc");
    colourLink(findLink, "#fcfcfc");

    const auto place = [](QWidget* w, int x, int y, int width, int height) {
        w->setGeometry(x, y, width, height);
    };
    // The labels sit 3 pixels below their fields so that the middles agree: 280 + 16 / 2 and 277 +
    // 22 / 2 are both 288. The second row repeats this 30 pixels lower.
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
    // The field spans columns 1 and 2, which the check boxes and the buttons below it occupy
    // singly.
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
    // The base class is not called: the picture covers the whole fixed-size window.
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_skin);
}

void CLoginDlg::mousePressEvent(QMouseEvent* event)
{
    if (m_skin.isNull() || event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    // QRect counts both corners as inside, so the box takes x from 610 to 628 and y from 10 to 28.
    if (kSkinCloseBox.contains(event->position().toPoint())) {
        close();
        return;
    }
    // The skin has no title bar: the picture itself moves the window.
    m_dragging = true;
    // Keeps the distance from the window's corner to the cursor. A press at (500, 400) with the
    // window at (300, 200) stores (200, 200); moving the cursor to (510, 405) then puts the window
    // at (310, 205).
    m_dragFrom = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CLoginDlg::mouseMoveEvent(QMouseEvent* event)
{
    // The button state is tested as well, so a release that never reached the dialog does not
    // leave the window stuck to the cursor.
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
    // Without a blink picture both phases show the same icon, but the blink state is still kept
    // and OnTrayNotify still acts on it.
    if (m_trayIcons[1].isNull())
        m_trayIcons[1] = m_trayIcons[0];
    setWindowIcon(m_trayIcons[0]);

    // Built before the test for a tray, so trayMenu() has its entries even on a desktop without
    // one.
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
    // Qt's activation reasons are turned into mouse message numbers, the form OnTrayNotify takes;
    // other reasons are dropped.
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
    // Recorded even without a tray icon, so trayIconIndex() tells the state either way.
    m_trayIconIndex = index;
    if (m_tray)
        m_tray->setIcon(m_trayIcons[index]);
}

void CLoginDlg::StartTrayBlink()
{
    // A second message during a blink must not restart the interval or the phase.
    if (m_blinkTimer.isActive())
        return;
    m_blinkMark = 1;
    // Shows the blink icon at once instead of after the first interval.
    showTrayIcon(1);
    m_blinkTimer.start();
}

void CLoginDlg::StopTrayBlink()
{
    m_blinkTimer.stop();
    // 1 and 0 are the two phases of a running blink and also the icon's index; -1 means stopped
    // and is never used as an index, hence the literal 0 in the next call.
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
    // Queued, so the command runs from the event loop after the caller has returned, and is
    // dropped if the dialog is destroyed first.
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
        // The home window is asked to hide before the dialog comes up in its place. The controls
        // are enabled because a login still in progress would have left them locked.
        emit homeWindowHideRequested();
        bringUp();
        setControlsEnabled(true);
        m_controller.SwitchUser();
        StopTrayBlink();
        break;
    case messages::ID_TRAY_SYSMSG:
        if (m_controller.loggedIn())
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
    // Before a login either kind of click brings up the dialog. Afterwards a blink mark other than
    // -1 leads to the system messages, and -1 leads to the home window.
    if (!m_controller.loggedIn())
        bringUp();
    else if (m_blinkMark != -1)
        emit systemMessagesRequested();
    else
        emit homeWindowRequested();
}

void CLoginDlg::onPopMsgs(const QByteArray& packet)
{
    const std::vector<database::ST_PopMsg_Cache> entries = messages::ParsePopMessages(packet);
    if (entries.empty())
        return;
    // Stored before they are shown. Without a database the messages are still shown, just not
    // kept.
    if (m_database)
        m_database->InsertPopMessages(entries);
    messages::ShowPopMessages(*this, entries);
}

} // namespace shell
