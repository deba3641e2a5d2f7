#pragma once
// A logged-in connection to the in-process marketsim with the quote main window on it: the
// account login goes out by hand, then the window gets the first-login result as the
// application delivers it. Offscreen; the simulator runs on the test's thread.

#include "protocol/MessageTypes.h"
#include "protocol/Requests.h"
#include "protocol/SessionAnswers.h"
#include "store/MarketStore.h"
#include "store/handlers/MarketHandlers.h"
#include "tests/quotes/QuoteTestSupport.h"
#include "tests/shell/LoginTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/shell/MainDlg.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>

#include <algorithm>
#include <memory>

namespace maintest {

// A successful account-login answer for userId, as far as the window reads it.
inline QByteArray LoginAnswer(const QByteArray& userId, std::uint8_t result = protocol::kLoginSucceeded)
{
    QByteArray answer(int(protocol::kLoginErrorOffset) + 8, '\0');
    answer[0] = char(result);
    answer.replace(int(protocol::kLoginUserIdOffset), int(userId.size()), userId);
    return answer;
}

class MainFixture : public logintest::LoginFixture
{
protected:
    // speed: simulated seconds per real second.
    void startMain(int speed = 30, shell::MainDlgTimings timings = {})
    {
        sim::SimulatorOptions options = smallOptions(usersFile());
        options.speed = speed;
        server.reset();
        server = startSim(options);
        ASSERT_TRUE(server);
        startServices(server->quotePort(), webUrl);
        connection->targets().set(protocol::ProtocolTargets::LoginDialog, loginWindow.handle());
        ASSERT_TRUE(testsupport::waitFor([&] { return connection->state() == protocol::CONN_READY; }));
        protocol::SendLogin(*connection, QStringLiteral("demo"), QStringLiteral("demo123"));
        ASSERT_TRUE(testsupport::waitFor([&] {
            return std::any_of(
                loginWindow.received.begin(), loginWindow.received.end(),
                [](const quotetest::Received& r) { return r.message == protocol::UM_LOGIN_ANSWER; });
        }));
        shell::MainDlgContext context{scheme.scheme,  store,     *connection,
                                      database.get(), *settings, app.path()};
        context.workspaceFile = workspaceFile;
        window = std::make_unique<shell::CMainDlg>(context, timings);
        window->setModalRunner([this](QDialog& dialog) { modals.push_back(dialog.windowTitle()); });
        window->setMessageHandler([this](const QString& text) { messages.push_back(text); });
        window->InitDialog();
        platform::MessageTarget::postTo(window->handle(), shell::UM_LOGIN_RESULT, 0, 0,
                                        platform::makePayload(LoginAnswer("u1001")));
    }
    // The main window at a set size on screen, its stock list showing quotes (the live view tests).
    void startMainShown(int width = 1100, int height = 640)
    {
        startMain();
        ASSERT_TRUE(window);
        window->resize(width, height);
        window->show();
        ASSERT_TRUE(waitForQuotes()) << "the stock list showed no quotes";
    }
    // The stock list of the window shows quotes.
    bool waitForQuotes()
    {
        return testsupport::waitFor([&] { return window->ShowsQuotes(); }, std::chrono::seconds(60));
    }
    void registerHandlers(protocol::CSocketHandler& c) override
    {
        store::handlers::RegisterMarketHandlers(c.handlers(), store, c.targets());
    }
    void stop() override
    {
        // Unregistered while the connection lives; destroyed after it (its components).
        if (window)
            window->Shutdown();
        if (connection)
            connection->targets().set(protocol::ProtocolTargets::LoginDialog, 0);
        stopServices();
        window.reset();
    }
    void press(QWidget* target, int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               const QString& text = {})
    {
        QKeyEvent e(QEvent::KeyPress, qtKey, modifiers, text);
        QCoreApplication::sendEvent(target, &e);
        QCoreApplication::processEvents();
    }
    void picture(QWidget* widget, const QString& name)
    {
        QDir().mkpath(testsupport::artifactsDir());
        EXPECT_TRUE(widget->grab().save(testsupport::artifactsDir() + u'/' + name));
    }
    std::uint64_t requests(std::uint8_t type) const
    {
        return server->services().control.requests[type].load();
    }

    uitest::TestScheme scheme;
    store::MarketStore store;
    quotetest::RecordingWindow loginWindow;
    std::unique_ptr<shell::CMainDlg> window;
    QString workspaceFile;         // the window's saved workspace; none when empty
    std::vector<QString> modals;   // titles of the modal dialogs run
    std::vector<QString> messages; // texts shown to the user
};

} // namespace maintest
