// The login dialog offscreen against the in-process market simulator on loopback: its controls,
// skin, links and tray icon, and how it shows what its login controller reports. The flow itself
// is tested without a window in LoginControllerTest.

#include "ui/shell/LoginDlg.h"
#include "messages/MessageIds.h"
#include "messages/PopMessages.h"
#include "messages/WndPopMsg.h"
#include "platform/Autostart.h"
#include "protocol/MessageTypes.h"
#include "simulator/PushFeed.h"
#include "store/MarketStore.h"
#include "store/handlers/MarketHandlers.h"
#include "tests/shell/LoginTestSupport.h"
#include "tests/shell/MessageBoxSupport.h"
#include "ui/shell/LoginIds.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>

namespace {

using shell::CLoginDlg;

// Finds a control by its controlId property among all descendants of the type W, and returns the
// first match or null. A widget without the property reads as 0, so it does not match a non-zero
// id. Asking for a base class such as QWidget or QAbstractButton finds controls of any derived
// type. Many callers use the result at once and so rely on the control being there.
template <class W> W* control(QWidget& dialog, int id)
{
    for (W* w : dialog.findChildren<W*>()) {
        if (w->property("controlId").toInt() == id)
            return w;
    }
    return nullptr;
}

using logintest::messageBoxShown;
using logintest::takeMessageBox;

// Runs the real dialog on the base fixture's services and adds a market store, whose handlers take
// the server's pushes from the connection. The tests work through the controls where a user would,
// and read the result from the dialog, the database and the simulator's counters.
class LoginDlgTest : public logintest::LoginFixture
{
protected:
    // Goes from user to used: the dialog refers to the settings and the connection, and the
    // connection's handlers refer to the store. Releasing the store earlier would leave those
    // handlers with a dangling reference.
    void stop() override
    {
        dialog.reset();
        stopServices();
        store.reset();
    }
    void registerHandlers(protocol::CSocketHandler& c) override
    {
        // The handlers keep working on this store, so it is replaced only together with the
        // connection they are registered on.
        store = std::make_unique<store::MarketStore>();
        store::handlers::RegisterMarketHandlers(c.handlers(), *store, c.targets());
    }
    // Builds the services and the dialog, and initialises it.
    void start(int quotePort, const QString& loginUrl, bool autoLogin = false,
               shell::LoginTimings timings = {}, bool seedSettings = false)
    {
        // The services come first because the dialog's constructor takes references to them. With
        // seedSettings the stored login is in the database before the dialog loads it.
        startServices(quotePort, loginUrl, seedSettings);
        dialog = std::make_unique<CLoginDlg>(*settings, database.get(), *connection, autoLogin, app.path(),
                                             platform::systemClock(), timings);
        dialog->InitDialog();
    }
    // Enters the login as a user would. click() does nothing on a disabled button, so this works
    // only while the controls are enabled.
    void login(const QString& user, const QString& password)
    {
        control<QLineEdit>(*dialog, shell::IDC_LOGIN_USER)->setText(user);
        control<QLineEdit>(*dialog, shell::IDC_LOGIN_PASSWORD)->setText(password);
        control<QPushButton>(*dialog, shell::IDC_LOGIN_OK)->click();
    }
    // True only if all three are enabled. A false result therefore shows that at least one is
    // disabled, not that all of them are.
    bool controlsEnabled()
    {
        return control<QPushButton>(*dialog, shell::IDC_LOGIN_OK)->isEnabled() &&
               control<QLineEdit>(*dialog, shell::IDC_LOGIN_USER)->isEnabled() &&
               control<QLineEdit>(*dialog, shell::IDC_LOGIN_PASSWORD)->isEnabled();
    }

    // Referred to by the registered handlers, so it has to outlive the connection.
    std::unique_ptr<store::MarketStore> store;
    std::unique_ptr<CLoginDlg> dialog;
};

// The dialog over its skin: the picture of the built app folder.
class SkinnedLoginDlgTest : public LoginDlgTest
{
protected:
    void SetUp() override
    {
        // The picture has to be in place before start(), because the dialog is given the app
        // folder when it is built.
        LoginDlgTest::SetUp();
        // QFile::copy does not create missing folders, so the path is made first.
        QDir().mkpath(app.file(QStringLiteral("WebUI/images")));
        // The copy fails if the source is missing or the target already exists. A fatal failure in
        // SetUp keeps the test body from running, so no test goes on without its skin.
        ASSERT_TRUE(QFile::copy(testsupport::builtAppDir() + QStringLiteral("/WebUI/images/login.png"),
                                app.file(QStringLiteral("WebUI/images/login.png"))));
    }
};

// A pushed-message packet as the server sends it.
QByteArray popMsgPacket(const std::vector<std::pair<char, QString>>& kindsAndTitles)
{
    std::vector<sim::PushMessage> messages;
    int id = 1;
    for (const auto& [kind, title] : kindsAndTitles) {
        sim::PushMessage m;
        // Numbers the messages from 1 in the order given.
        m.id = id++;
        m.kind = kind;
        m.date = 20241016;
        m.time = 103000;
        m.title = title;
        m.body = title + QStringLiteral("：正文");
        messages.push_back(m);
    }
    // Only the first packet is returned, so the caller has to pass at least one message, and few
    // enough to fit into one packet.
    return sim::PushFeed::packets(messages).front();
}

void closePopups()
{
    // The list is returned by value, so deleting a popup does not disturb the loop. A popup whose
    // parent is the dialog is listed too, because it is a window of its own.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<messages::CWndPopMsg*>(w))
            delete w;
    }
}

TEST_F(SkinnedLoginDlgTest, ShowsTheControlsWithTheirTexts)
{
    start(server->quotePort(), webUrl);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("系统登录"));
    EXPECT_TRUE(dialog->isVisible());

    const struct
    {
        int id;
        const char* text;
    } labels[] = {{shell::IDC_LOGIN_USER_LABEL, "用户名"}, {shell::IDC_LOGIN_PASSWORD_LABEL, "密    码"}};
    for (const auto& c : labels) {
        QLabel* label = control<QLabel>(*dialog, c.id);
        ASSERT_NE(label, nullptr) << c.id;
        EXPECT_EQ(label->text(), QString::fromUtf8(c.text));
    }
    const struct
    {
        int id;
        const char* text;
    } buttons[] = {{shell::IDC_LOGIN_AUTOSTART, "开机运行"},
                   {shell::IDC_LOGIN_SAVE_PASSWORD, "记住密码"},
                   {shell::IDC_LOGIN_OK, "登录"},
                   {shell::IDC_LOGIN_EXIT, "退出"}};
    for (const auto& c : buttons) {
        // Looked up by the common base class, because the table mixes check boxes and push
        // buttons.
        QAbstractButton* button = control<QAbstractButton>(*dialog, c.id);
        ASSERT_NE(button, nullptr) << c.id;
        EXPECT_EQ(button->text(), QString::fromUtf8(c.text));
    }
    // The labels hold markup, so the caption and the address are searched for inside the text and
    // not compared with the whole of it. For the same reason the ampersand in the register address
    // is expected in its escaped form.
    const struct
    {
        int id;
        const char* text;
        QString url;
    } links[] = {
        {shell::IDC_LINK_HOME, "访问官网", QStringLiteral("http://127.0.0.1:8080/?PR=test")},
        {shell::IDC_LINK_REGISTER, "免费注册",
         QStringLiteral("http://127.0.0.1:8080/Register/Register.aspx?provider=test&amp;cv=21")},
        {shell::IDC_LINK_FIND_PASSWORD, "忘记密码",
         QStringLiteral("http://127.0.0.1:8080/Register/FindPwd.aspx")},
    };
    for (const auto& c : links) {
        QLabel* link = control<QLabel>(*dialog, c.id);
        ASSERT_NE(link, nullptr) << c.id;
        EXPECT_TRUE(link->text().contains(QString::fromUtf8(c.text))) << link->text().toStdString();
        EXPECT_TRUE(link->text().contains(c.url)) << link->text().toStdString();
    }
    EXPECT_EQ(control<QLineEdit>(*dialog, shell::IDC_LOGIN_PASSWORD)->echoMode(), QLineEdit::Password);

    // Fresh database: remember-password starts checked, the edits empty.
    EXPECT_TRUE(control<QCheckBox>(*dialog, shell::IDC_LOGIN_SAVE_PASSWORD)->isChecked());
    EXPECT_FALSE(control<QCheckBox>(*dialog, shell::IDC_LOGIN_AUTOSTART)->isChecked());

    // Filled in so that the saved picture shows the dialog with text in both edits.
    control<QLineEdit>(*dialog, shell::IDC_LOGIN_USER)->setText(QStringLiteral("demo"));
    control<QLineEdit>(*dialog, shell::IDC_LOGIN_PASSWORD)->setText(QStringLiteral("demo123"));
    const QString png = QDir(testsupport::artifactsDir()).filePath(QStringLiteral("login-dialog.png"));
    // Saving fails when the folder is missing, so it is made before the picture is written.
    QDir().mkpath(testsupport::artifactsDir());
    EXPECT_TRUE(dialog->grab().save(png));
}

TEST_F(SkinnedLoginDlgTest, TheSkinSizesTheDialogAndPlacesTheControls)
{
    start(server->quotePort(), webUrl);
    // Fatal, because the size and the positions checked below hold only for the skinned dialog.
    ASSERT_TRUE(dialog->skinned());
    EXPECT_EQ(dialog->size(), QSize(640, 420));
    // Positions are relative to the control's parent, and each is its top left corner.
    const struct
    {
        int id;
        QPoint at;
    } places[] = {
        {shell::IDC_LOGIN_USER_LABEL, {320, 280}}, {shell::IDC_LOGIN_USER, {365, 277}},
        {shell::IDC_LINK_REGISTER, {520, 277}},    {shell::IDC_LOGIN_PASSWORD_LABEL, {320, 310}},
        {shell::IDC_LOGIN_PASSWORD, {365, 307}},   {shell::IDC_LINK_FIND_PASSWORD, {520, 307}},
        {shell::IDC_LOGIN_AUTOSTART, {365, 335}},  {shell::IDC_LOGIN_SAVE_PASSWORD, {445, 335}},
        {shell::IDC_LOGIN_OK, {365, 370}},         {shell::IDC_LOGIN_EXIT, {445, 370}},
        {shell::IDC_LINK_HOME, {89, 383}},
    };
    for (const auto& p : places) {
        QWidget* w = control<QWidget>(*dialog, p.id);
        ASSERT_NE(w, nullptr) << p.id;
        EXPECT_EQ(w->pos(), p.at) << p.id;
    }

    // The links of the two web pages ask for the client's own web window, with its size.
    QSignalSpy opened(dialog.get(), &CLoginDlg::webWindowRequested);
    // The signal is emitted directly, as a click on the link would do. The link text passed is
    // empty, so the request must not depend on it.
    emit control<QLabel>(*dialog, shell::IDC_LINK_FIND_PASSWORD)->linkActivated(QString());
    emit control<QLabel>(*dialog, shell::IDC_LINK_REGISTER)->linkActivated(QString());
    ASSERT_EQ(opened.size(), 2);
    // The second argument of the signal is the window's size. The requests come in the order of
    // the two emits above: find password first, then register.
    EXPECT_EQ(opened[0][1].toSize(), QSize(480, 230));
    EXPECT_EQ(opened[1][1].toSize(), QSize(1000, 430));

    // A press beside the skin's close glyph does nothing; on it, the dialog closes.
    int exits = 0;
    QObject::connect(dialog.get(), &CLoginDlg::exitRequested, dialog.get(), [&] { ++exits; });
    // Sends a complete click, press and release, at a point in the dialog's own coordinates.
    // sendEvent delivers at once, so the count can be checked right after the call. The release
    // carries no pressed buttons, because the left one is up by then.
    const auto press = [&](QPoint at) {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(at), dialog->mapToGlobal(QPointF(at)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dialog.get(), &event);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), dialog->mapToGlobal(QPointF(at)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(dialog.get(), &release);
    };
    // Close to the glyph but outside it, so a hit area that is too large would show up here.
    press({600, 40});
    EXPECT_EQ(exits, 0);
    press({619, 19});
    EXPECT_EQ(exits, 1);
}

// The whole login as the user sees it: the controls are locked while it runs, and on success the
// dialog hides without a message box. The order of the steps inside is the controller test's.
TEST_F(LoginDlgTest, LogsInThroughBothStepsRemembersAndLogsOut)
{
    start(server->quotePort(), webUrl);
    int succeeded = 0;
    QObject::connect(dialog.get(), &CLoginDlg::webLoginSucceeded, dialog.get(), [&] { ++succeeded; });
    // Pressed before the connection is ready: the account login follows CONN_READY.
    login(QStringLiteral("demo"), QStringLiteral("demo123"));
    // Checked right after the click, before any events are processed, so the controls have to be
    // locked by the click itself.
    EXPECT_FALSE(controlsEnabled());
    // loginMode() turns 1 when the web step has succeeded, so this one wait covers both logins.
    ASSERT_TRUE(testsupport::waitFor([&] { return dialog->loginMode() == 1; }));

    EXPECT_EQ(succeeded, 1);
    EXPECT_FALSE(dialog->isVisible());
    // Enabled again although the dialog is hidden, so that it can be used when a user switch
    // brings it back.
    EXPECT_TRUE(controlsEnabled());
    EXPECT_FALSE(messageBoxShown());
    EXPECT_EQ(server->services().control.loginsAccepted.load(), 1u);
    EXPECT_EQ(server->services().control.webLoginsAccepted.load(), 1u);
    EXPECT_EQ(dialog->LoggedInUser(), QStringLiteral("demo"));

    // Remember-password starts checked on a fresh database, so the login is remembered.
    foundation::CAppSettings reloaded(app.path());
    database->LoadLoginSettings(reloaded);
    EXPECT_EQ(reloaded.savePassword, 1);
    EXPECT_EQ(reloaded.userName, QStringLiteral("demo"));
    EXPECT_EQ(reloaded.password, QStringLiteral("demo123"));

    const auto logoutsBefore = server->services().control.requests[protocol::MSG_LOGOUT].load();
    // Returns with the answer already there, or after its wait, so the next line needs no wait of
    // its own.
    dialog->LogoutAtExit();
    EXPECT_TRUE(connection->logoutAnswered().isSet());
    EXPECT_EQ(server->services().control.requests[protocol::MSG_LOGOUT].load(), logoutsBefore + 1);
}

// Takes four messages of different kinds from the simulator through the socket to the popups and
// the database. Kind A has a popup of its own, and the other three kinds share one.
TEST_F(LoginDlgTest, PushedMessagesAreStoredAndPopUp)
{
    start(server->quotePort(), webUrl);
    login(QStringLiteral("demo"), QStringLiteral("demo123"));
    ASSERT_TRUE(testsupport::waitFor([&] { return dialog->loginMode() == 1; }));

    std::vector<sim::PushMessage> pushed;
    for (char kind : {'N', 'A', 'R', 'M'}) {
        sim::PushMessage m;
        // The size is read before the message is added, so the ids run from 1 to 4 and the times
        // from 103000 to 103003. The message of kind A is the second and is titled 消息2, which the
        // query below relies on.
        m.id = int(pushed.size()) + 1;
        m.kind = kind;
        m.date = 20241016;
        m.time = 103000 + int(pushed.size());
        m.title = QStringLiteral("消息%1").arg(pushed.size() + 1);
        m.body = QStringLiteral("正文");
        pushed.push_back(m);
    }
    server->push(pushed);
    // The messages come over the socket, so both popups and all three entries of the shared one
    // are waited for. The null checks stand first because no popup exists until a message has
    // arrived.
    ASSERT_TRUE(testsupport::waitFor([] {
        return messages::PopupForOtherKinds() && messages::PopupForKindA() &&
               messages::PopupForOtherKinds()->entries().size() == 3;
    }));
    // The first of three entries is shown, so later messages do not take the place of the one
    // being read.
    EXPECT_EQ(messages::PopupForOtherKinds()->counterText(), QStringLiteral("1/3"));
    EXPECT_EQ(messages::PopupForKindA()->counterText(), QStringLiteral("1/1"));
    EXPECT_EQ(messages::PopupForOtherKinds()->parentWidget(), dialog.get());

    database::PopMsgQuery query;
    query.page = 1;
    query.count = 10;
    query.type = QStringLiteral("A");
    const database::PopMsgPage page = database->QueryPopMessages(query);
    // The total counts all four stored messages although the query asks for kind A. Only the rows
    // are limited to that kind.
    EXPECT_EQ(page.totalCount, 4);
    ASSERT_EQ(page.rows.size(), 1u);
    EXPECT_EQ(page.rows[0].title, QStringLiteral("消息2"));
    // The popups are reached through global functions, and the next test expects both to be null,
    // so they must not outlive this one.
    closePopups();
}

// A packet that is cut short must have no partial effect: no popup and no stored row.
TEST_F(LoginDlgTest, AMalformedPushedPacketChangesNothing)
{
    start(server->quotePort(), webUrl);
    QByteArray packet = popMsgPacket({{'N', QStringLiteral("第一条")}});
    packet.chop(3); // the body runs past the end
    // Sent straight to the dialog's target, past the socket and the market handlers, so that the
    // dialog's own reading of the packet is what gets tested.
    connection->targets().send(protocol::ProtocolTargets::LoginDialog, protocol::UM_DATA_CHANGED,
                               store::handlers::kDataChangedPopMsg, 0, platform::makePayload(packet));
    // Lets a queued delivery arrive before the checks. Without it they could pass just because the
    // packet had not been handled yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(messages::PopupForOtherKinds(), nullptr);
    EXPECT_EQ(messages::PopupForKindA(), nullptr);
    database::PopMsgQuery query;
    query.page = 1;
    query.count = 10;
    EXPECT_EQ(database->QueryPopMessages(query).totalCount, 0);
}

// Walks through the tray's behavior in the order of a session: before the login, logged in,
// blinking, after a user switch and at exit. The steps build on each other, and the spies keep
// counting, so each expected size includes the earlier requests.
TEST_F(LoginDlgTest, TrayCommandsAndTheBlink)
{
    start(server->quotePort(), webUrl);
    QSignalSpy sysMsg(dialog.get(), &CLoginDlg::systemMessagesRequested);
    QSignalSpy home(dialog.get(), &CLoginDlg::homeWindowRequested);
    QSignalSpy hideHome(dialog.get(), &CLoginDlg::homeWindowHideRequested);
    QSignalSpy help(dialog.get(), &CLoginDlg::helpRequested);

    // Menu 165 with its four commands in order.
    ASSERT_NE(dialog->trayMenu(), nullptr);
    EXPECT_EQ(dialog->trayMenu()->title(), QStringLiteral("系统菜单"));
    // Each action becomes "text=id" in one list, so a single comparison covers the texts, the
    // command ids, the order and the absence of further entries.
    QStringList texts;
    for (QAction* a : dialog->trayMenu()->actions())
        texts << a->text() + u'=' + QString::number(a->data().toInt());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("系统消息=32900"), QStringLiteral("帮助=32903"),
                                  QStringLiteral("切换用户=32897"), QStringLiteral("退出=32901")}));

    // Before the web login: system messages are not offered, a tray click brings up the dialog.
    dialog->OnCommand(messages::ID_TRAY_SYSMSG);
    EXPECT_EQ(sysMsg.size(), 0);
    // Hidden first, because the dialog is visible after start() and the check below would
    // otherwise pass without the click doing anything.
    dialog->hide();
    dialog->OnTrayNotify(513);
    EXPECT_TRUE(dialog->isVisible());
    dialog->OnCommand(messages::ID_TRAY_HELP);
    EXPECT_EQ(help.size(), 1);

    login(QStringLiteral("demo"), QStringLiteral("demo123"));
    ASSERT_TRUE(testsupport::waitFor([&] { return dialog->loginMode() == 1; }));

    // The blink: started once, toggling on its timer, and a click then opens the messages.
    dialog->StartTrayBlink();
    EXPECT_TRUE(dialog->TrayBlinking());
    // The mark is 1 or 0 for the two phases of the blink and -1 when it is off. The icon index is
    // 0 both in the second phase and when it is off, so it cannot tell these two apart.
    EXPECT_EQ(dialog->blinkMark(), 1);
    EXPECT_EQ(dialog->trayIconIndex(), 1);
    ASSERT_TRUE(testsupport::waitFor([&] { return dialog->trayIconIndex() == 0; }));
    EXPECT_EQ(dialog->blinkMark(), 0);
    // The icon is in its plain phase here, but the blink is still running, and that decides what a
    // click opens.
    dialog->OnTrayNotify(515);
    EXPECT_EQ(sysMsg.size(), 1);
    dialog->StopTrayBlink();
    EXPECT_FALSE(dialog->TrayBlinking());
    EXPECT_EQ(dialog->blinkMark(), -1);
    EXPECT_EQ(dialog->trayIconIndex(), 0);
    // The same notification that brought up the dialog before the login now asks for the home
    // window, because the user is logged in and nothing blinks.
    dialog->OnTrayNotify(513);
    EXPECT_EQ(home.size(), 1);
    dialog->OnCommand(messages::ID_TRAY_SYSMSG);
    // The second request, after the one from the click. The same command gave none before the
    // login.
    EXPECT_EQ(sysMsg.size(), 2);

    // Switching the user goes back to the dialog, logged out of the web side.
    dialog->StartTrayBlink();
    dialog->OnCommand(messages::ID_TRAY_SWITCH_USER);
    EXPECT_EQ(hideHome.size(), 1);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(controlsEnabled());
    EXPECT_EQ(dialog->loginMode(), 0);
    EXPECT_FALSE(dialog->loginRequested());
    EXPECT_FALSE(dialog->TrayBlinking());
    EXPECT_EQ(dialog->blinkMark(), -1);

    int exits = 0;
    QObject::connect(dialog.get(), &CLoginDlg::exitRequested, dialog.get(), [&] { ++exits; });
    dialog->OnCommand(messages::ID_TRAY_EXIT);
    EXPECT_EQ(exits, 1);
}

// The button only asks for the end: the dialog hides and emits exitRequested once, and whoever
// receives the signal closes the application.
TEST_F(LoginDlgTest, TheExitButtonEndsTheApplication)
{
    start(server->quotePort(), webUrl);
    int exits = 0;
    QObject::connect(dialog.get(), &CLoginDlg::exitRequested, dialog.get(), [&] { ++exits; });
    control<QPushButton>(*dialog, shell::IDC_LOGIN_EXIT)->click();
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(LoginDlgTest, RefusedAccountLoginShowsTheServersTextAndSkipsTheWeb)
{
    start(server->quotePort(), webUrl);
    // Waits for the ready connection, so the account login goes out at the press.
    ASSERT_TRUE(testsupport::waitFor([&] { return connection->state() == protocol::CONN_READY; }));
    login(QStringLiteral("demo"), QStringLiteral("wrong-password"));
    ASSERT_TRUE(testsupport::waitFor(messageBoxShown));
    EXPECT_EQ(takeMessageBox(), QStringLiteral("用户名或密码错误"));
    // The controls have to be usable again for the retry below, because a click on a disabled
    // button would do nothing.
    EXPECT_TRUE(controlsEnabled());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->loginCompleted());
    EXPECT_EQ(webLogins(), 0u);
    EXPECT_EQ(server->services().control.loginsRefused.load(), 1u);

    // No completed login: nothing to log out, and no wait.
    const auto logouts = server->services().control.requests[protocol::MSG_LOGOUT].load();
    dialog->LogoutAtExit();
    EXPECT_EQ(server->services().control.requests[protocol::MSG_LOGOUT].load(), logouts);

    // The user retries with the right password.
    login(QStringLiteral("demo"), QStringLiteral("demo123"));
    ASSERT_TRUE(testsupport::waitFor([&] { return dialog->loginMode() == 1; }));
}

// How the dialog shows the outcome of the web step, one case for each kind of report; the answers
// that lead to each are the controller test's.
TEST_F(LoginDlgTest, WebAnswersGiveTheirReports)
{
    // In the three failing cases the password edit gets the focus, but its text is selected only
    // after a refusal or when the server cannot be reached. After an answer that cannot be read it
    // keeps the focus without a selection.
    const struct
    {
        const char* name;
        QByteArray body;
        bool silent;
        const char* report; // empty: success
        bool selected;      // the password's text is selected for retyping
    } cases[] = {
        {"accepted", R"(["1","ok","1001","demo"])", false, "", false},
        {"refused", R"(["0","用户名或密码错误"])", false, "*用户名或密码错误*", true},
        {"not json", "<html>busy</html>", false, "连接到服务器时发生错误,请与我们联系", false},
        {"silent", "", true, "*无法连接到服务器*", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logintest::ScriptedWebPeer peer(c.body, c.silent);
        // The silent case ends only when a time limit runs out, so the limits are set here to keep
        // that within the wait below.
        start(server->quotePort(), QStringLiteral("http://127.0.0.1:%1/Ashx/Login.ashx").arg(peer.port()),
              false, shell::LoginTimings{500, 3000});
        login(QStringLiteral("demo"), QStringLiteral("demo123"));
        // Two waits, first for the request to begin and then for it to end. With the second alone,
        // the test could go on before the web step had started.
        ASSERT_TRUE(testsupport::waitFor([&] { return dialog->webLoginPending(); }));
        EXPECT_FALSE(controlsEnabled());
        ASSERT_TRUE(testsupport::waitFor([&] { return !dialog->webLoginPending(); }));
        ASSERT_EQ(peer.requestLines().size(), 1);

        QLineEdit* password = control<QLineEdit>(*dialog, shell::IDC_LOGIN_PASSWORD);
        // The first character is the terminating zero only in an empty text, which marks the
        // successful case.
        if (*c.report == 0) {
            EXPECT_EQ(dialog->loginMode(), 1);
            EXPECT_FALSE(dialog->isVisible());
            EXPECT_FALSE(messageBoxShown());
        } else {
            EXPECT_EQ(takeMessageBox(), QString::fromUtf8(c.report));
            EXPECT_EQ(dialog->loginMode(), 0);
            EXPECT_TRUE(dialog->isVisible());
            // focusWidget() gives the dialog's own focus child even when its window is not the
            // active one, so the check does not depend on window activation.
            EXPECT_EQ(dialog->focusWidget(), password);
            EXPECT_EQ(password->hasSelectedText(), c.selected);
        }
        EXPECT_TRUE(controlsEnabled());
    }
}

TEST_F(LoginDlgTest, NoReachableServerIsReported)
{
    const quint16 port = logintest::closedPort();
    // The server that is always in the list must be unreachable too, whatever runs on this machine.
    builtInServer = {QStringLiteral("127.0.0.1"), port, 0};
    start(port, webUrl);
    login(QStringLiteral("demo"), QStringLiteral("demo123"));
    // The report comes only after the attempts to connect have failed, hence the longer limit.
    ASSERT_TRUE(testsupport::waitFor(messageBoxShown, std::chrono::seconds(30)));
    EXPECT_EQ(takeMessageBox(), QStringLiteral("无法连接到服务器"));
    EXPECT_TRUE(controlsEnabled());
    EXPECT_FALSE(dialog->loginRequested());
}

TEST_F(LoginDlgTest, AutoLoginNeedsARememberedPassword)
{
    // The user name is stored in both cases, so the password alone decides whether the login
    // starts by itself.
    const struct
    {
        const char* name;
        const char* password;
        bool loggedIn;
    } cases[] = {{"remembered", "demo123", true}, {"empty password", "", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seedPassword = QString::fromUtf8(c.password);
        // Asks for automatic login and for seeded settings: the first has nothing to work with
        // unless the second has stored a login.
        start(server->quotePort(), webUrl, true, {}, true);
        EXPECT_EQ(control<QLineEdit>(*dialog, shell::IDC_LOGIN_USER)->text(), QStringLiteral("demo"));
        EXPECT_EQ(control<QLineEdit>(*dialog, shell::IDC_LOGIN_PASSWORD)->text(), seedPassword);
        if (c.loggedIn) {
            // Nobody presses the button here: the login has to be started by the dialog itself.
            EXPECT_TRUE(testsupport::waitFor([&] { return dialog->loginMode() == 1; }));
        } else {
            // Without a stored password the dialog stays ready for input, with the user name
            // already filled in.
            EXPECT_FALSE(dialog->loginRequested());
            EXPECT_TRUE(controlsEnabled());
        }
    }
}

TEST_F(LoginDlgTest, ClearingRememberPasswordForgetsAtOnce)
{
    start(server->quotePort(), webUrl, false, {}, true);
    EXPECT_TRUE(control<QCheckBox>(*dialog, shell::IDC_LOGIN_SAVE_PASSWORD)->isChecked());
    EXPECT_EQ(control<QLineEdit>(*dialog, shell::IDC_LOGIN_PASSWORD)->text(), QStringLiteral("demo123"));
    // The box is checked at this point, so the click clears it. Its handler runs inside click(),
    // which is why the database can be read right away. No login or exit is needed for the
    // password to be forgotten.
    control<QCheckBox>(*dialog, shell::IDC_LOGIN_SAVE_PASSWORD)->click();

    foundation::CAppSettings reloaded(app.path());
    database->LoadLoginSettings(reloaded);
    EXPECT_EQ(reloaded.savePassword, 0);
    EXPECT_TRUE(reloaded.password.isEmpty());
}

// The check box has two effects, a desktop entry on disk and a stored setting. The first click
// creates the entry, the second removes it again.
TEST_F(LoginDlgTest, StartWithTheDesktopWritesAndRemovesTheEntry)
{
    start(server->quotePort(), webUrl);
    QCheckBox* box = control<QCheckBox>(*dialog, shell::IDC_LOGIN_AUTOSTART);
    box->click();
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(QFile::exists(platform::autostartEntryPath()));
    // The entry must lie inside the test's own app folder, so that the test leaves the desktop
    // settings of the user who runs it alone.
    EXPECT_TRUE(platform::autostartEntryPath().startsWith(app.path()));
    foundation::CAppSettings reloaded(app.path());
    database->LoadLoginSettings(reloaded);
    EXPECT_EQ(reloaded.autoStart, 1);

    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(QFile::exists(platform::autostartEntryPath()));
}

} // namespace
