// The client's login dialog and connection against the in-process simulator while its control
// interface misbehaves on purpose: frames that are garbage or whose counts overrun their payload,
// and a flood of pushed messages. Each checks what is stored and that the session stays up.

#include "database/StockDatabase.h"
#include "messages/PopMessages.h"
#include "messages/WndPopMsg.h"
#include "protocol/MessageTypes.h"
#include "store/MarketStore.h"
#include "store/handlers/MarketHandlers.h"
#include "tests/reliability/SwitchableWebPort.h"
#include "tests/shell/LoginTestSupport.h"
#include "tests/shell/MessageBoxSupport.h"
#include "ui/shell/LoginDlg.h"
#include "ui/shell/LoginIds.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>

namespace {

class FaultSuite : public logintest::LoginFixture
{
protected:
    void stop() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<messages::CWndPopMsg*>(w))
                delete w;
        dialog.reset();
        stopServices();
        store.reset();
    }
    void registerHandlers(protocol::CSocketHandler& c) override
    {
        store = std::make_unique<store::MarketStore>();
        store::handlers::RegisterMarketHandlers(c.handlers(), *store, c.targets());
    }
    // Starts the client (its web login going to loginUrl) and logs in through both steps.
    void loggedIn(const QString& loginUrl = {})
    {
        startClient(loginUrl.isEmpty() ? webUrl : loginUrl);
        clickLogin();
        ASSERT_TRUE(testsupport::waitFor([&] { return dialog->loginMode() == 1; }, std::chrono::seconds(20)));
    }
    void startClient(const QString& loginUrl)
    {
        startServices(server->quotePort(), loginUrl);
        dialog =
            std::make_unique<shell::CLoginDlg>(*settings, database.get(), *connection, false, app.path());
        dialog->InitDialog();
    }
    // The user types the demo account, asks to remember the password and presses the button.
    void clickLogin()
    {
        for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
            const int id = edit->property("controlId").toInt();
            if (id == shell::IDC_LOGIN_USER)
                edit->setText(QStringLiteral("demo"));
            else if (id == shell::IDC_LOGIN_PASSWORD)
                edit->setText(QStringLiteral("demo123"));
        }
        for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
            if (box->property("controlId").toInt() == shell::IDC_LOGIN_SAVE_PASSWORD)
                box->setChecked(true);
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->property("controlId").toInt() == shell::IDC_LOGIN_OK)
                button->click();
    }
    // The user name Stock.DB remembers for the next start.
    QString rememberedUser()
    {
        foundation::CAppSettings remembered(app.path());
        database->LoadLoginSettings(remembered);
        return remembered.userName;
    }
    int storedMessages(const QString& title = {})
    {
        const QString sql = title.isEmpty()
                                ? QStringLiteral("SELECT COUNT(*) FROM PopMsg;")
                                : QStringLiteral("SELECT COUNT(*) FROM PopMsg WHERE Title='%1';").arg(title);
        database::Statement s = database->Prepare(sql);
        return s && sqlite3_step(s.get()) == SQLITE_ROW ? sqlite3_column_int(s.get(), 0) : -1;
    }

    int storedMessagesOfKind(const QString& kind)
    {
        database::Statement s =
            database->Prepare(QStringLiteral("SELECT COUNT(*) FROM PopMsg WHERE MsgType='%1';").arg(kind));
        return s && sqlite3_step(s.get()) == SQLITE_ROW ? sqlite3_column_int(s.get(), 0) : -1;
    }

    std::unique_ptr<store::MarketStore> store;
    std::unique_ptr<shell::CLoginDlg> dialog;
};

TEST_F(FaultSuite, MalformedFramesAreIgnoredAndTheSessionStaysUp)
{
    loggedIn();
    const std::uint64_t logins = requests(protocol::MSG_LOGIN);
    const std::vector<QString> faults = {
        QStringLiteral("fault=garbage"),         QStringLiteral("fault=overrun&type=20"),
        QStringLiteral("fault=overrun&type=21"), QStringLiteral("fault=overrun&type=22"),
        QStringLiteral("fault=overrun&type=30"), QStringLiteral("fault=overrun&type=34"),
        QStringLiteral("fault=garbage"),
    };
    int n = 0;
    for (const QString& fault : faults) {
        SCOPED_TRACE(fault.toStdString());
        ASSERT_EQ(admin(QStringLiteral("/admin/inject?") + fault).first, 200);
        // A message pushed after the bad frame still arrives whole on the same connection.
        const QString title = QStringLiteral("after%1").arg(++n);
        ASSERT_EQ(admin(QStringLiteral("/admin/push?kind=N&title=%1&body=x").arg(title)).first, 200);
        ASSERT_TRUE(testsupport::waitFor([&] { return storedMessages(title) == 1; })) << storedMessages();
        EXPECT_EQ(connection->state(), protocol::CONN_READY);
    }
    EXPECT_EQ(storedMessages(), n);
    EXPECT_EQ(requests(protocol::MSG_LOGIN), logins) << "the session was logged in again";
    EXPECT_EQ(dialog->loginMode(), 1);
}

TEST_F(FaultSuite, AFloodOfPushedMessagesIsStoredWhole)
{
    loggedIn();
    // A thousand messages in fifty pushes of twenty, as fast as the control interface takes them.
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(admin(QStringLiteral("/admin/push?kind=%1&count=20")
                            .arg(i % 5 == 0 ? QStringLiteral("A") : QStringLiteral("N")))
                      .first,
                  200);
    ASSERT_TRUE(testsupport::waitFor([&] { return storedMessages() == 1000; }, std::chrono::seconds(120)))
        << storedMessages() << " stored";
    EXPECT_EQ(storedMessagesOfKind(QStringLiteral("A")), 200);
    // The pop-up of ordinary messages kept every one of them (the announcement's shows only the
    // newest and closes on its own).
    ASSERT_NE(messages::PopupForOtherKinds(), nullptr);
    EXPECT_EQ(messages::PopupForOtherKinds()->entries().size(), 800u);
    EXPECT_EQ(connection->state(), protocol::CONN_READY);
}

TEST_F(FaultSuite, TheWebServerDownAtLoginIsSaidAndNothingIsKeptUntilItIsBack)
{
    faulttest::SwitchableWebPort web(server->webPort());
    web.down();
    startClient(web.loginUrl());
    clickLogin();
    // The account login went through on the quote server; the web login finds no server.
    ASSERT_TRUE(testsupport::waitFor([] { return logintest::takeMessageBox().has_value(); },
                                     std::chrono::seconds(20)))
        << "no message box";
    EXPECT_EQ(dialog->loginMode(), 0);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(webLogins(), 0u);
    EXPECT_TRUE(rememberedUser().isEmpty()) << "a login that failed was remembered";

    // The server is back: the same button logs in, over the same quote connection.
    const std::uint64_t opened = server->services().control.connectionsOpened.load();
    ASSERT_TRUE(web.up());
    clickLogin();
    ASSERT_TRUE(testsupport::waitFor([&] { return dialog->loginMode() == 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(server->services().control.webLoginsAccepted.load(), 1u);
    EXPECT_EQ(rememberedUser(), QStringLiteral("demo"));
    EXPECT_EQ(server->services().control.connectionsOpened.load(), opened);
    EXPECT_FALSE(logintest::takeMessageBox().has_value());
}

TEST_F(FaultSuite, TheWebServerDownDuringTheSessionLeavesTheQuotesAndTheReloginAlone)
{
    faulttest::SwitchableWebPort web(server->webPort());
    loggedIn(web.loginUrl());
    ASSERT_EQ(admin(QStringLiteral("/admin/push?kind=N&title=before&body=x")).first, 200);
    ASSERT_TRUE(testsupport::waitFor([&] { return storedMessages(QStringLiteral("before")) == 1; }));
    web.down();

    // Every quote connection dropped while the web server is gone: the client comes back with one
    // key login on the quote server alone, and the user is not asked anything.
    const std::uint64_t keyLogins = requests(protocol::MSG_KEY_LOGIN);
    const std::uint64_t accountLogins = requests(protocol::MSG_LOGIN);
    ASSERT_EQ(admin(QStringLiteral("/admin/drop")).first, 200);
    ASSERT_TRUE(testsupport::waitFor([&] { return requests(protocol::MSG_KEY_LOGIN) > keyLogins; }));
    ASSERT_TRUE(testsupport::waitFor([&] { return connection->state() == protocol::CONN_READY; }));
    ASSERT_EQ(admin(QStringLiteral("/admin/push?kind=N&title=after&body=x")).first, 200);
    ASSERT_TRUE(testsupport::waitFor([&] { return storedMessages(QStringLiteral("after")) == 1; }));
    EXPECT_EQ(requests(protocol::MSG_KEY_LOGIN), keyLogins + 1);
    EXPECT_EQ(requests(protocol::MSG_LOGIN), accountLogins);
    EXPECT_EQ(webLogins(), 1u);
    EXPECT_EQ(dialog->loginMode(), 1);
    EXPECT_FALSE(logintest::takeMessageBox().has_value());

    // Nothing stored twice across the reconnect.
    EXPECT_EQ(storedMessages(QStringLiteral("before")), 1);
    database::Statement dup =
        database->Prepare(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM PopMsg GROUP BY "
                                         "MsgType,SecCode,PublishDate,Title HAVING COUNT(*)>1);"));
    ASSERT_TRUE(dup && sqlite3_step(dup.get()) == SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(dup.get(), 0), 0);
    EXPECT_EQ(web.accepted(), 1) << "the session went back to the web server";
}

} // namespace
