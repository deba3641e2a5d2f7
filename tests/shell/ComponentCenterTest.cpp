// The component centre: loading only the app folder's Components/libVintor.so, libraries without
// an entry or a component, the sample component's menu item (its request and notice), the
// messages it counts against the in-process marketsim, a component that asks for no messages, a
// disabled type never sent, and the requests a component must not get through.

#include "ui/shell/ComponentCenter.h"

#include "foundation/AppSettings.h"
#include "foundation/RuntimeLog.h"
#include "messages/WndPopPush.h"
#include "protocol/Requests.h"
#include "protocol/SocketHandler.h"
#include "store/MarketStore.h"
#include "store/handlers/MarketHandlers.h"
#include "tests/quotes/QuoteTestSupport.h"
#include "tests/simulator/SimTestSupport.h"
#include "tests/support/TestSupport.h"
#include "ui/quotes/KeyWizard.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace shell;

namespace {

// The sample component that comes with the built app. kComponentLibrary is a path relative to an
// app folder, which is why install() can use it as well.
QString sampleLibrary()
{
    return QDir(testsupport::builtAppDir()).filePath(QString::fromLatin1(kComponentLibrary));
}
// The test components share one file name and are told apart by folder, for example
// "quiet/libVintor.so".
QString testLibrary(const char* variant)
{
    return QStringLiteral(TEST_COMPONENTS_DIR "/%1/libVintor.so").arg(QString::fromLatin1(variant));
}

// Puts a library into an app folder as its component.
QString install(const testsupport::TempDir& app, const QString& library)
{
    // QFile::copy does not create the folder. The path returned at the end lets a test open the
    // very file that the centre loads.
    QDir(app.path()).mkpath(QStringLiteral("Components"));
    const QString target = app.file(QString::fromLatin1(kComponentLibrary));
    // An ASSERT cannot be used in a function that returns a value, so a failed copy is reported
    // and the test goes on.
    EXPECT_TRUE(QFile::copy(library, target)) << library.toStdString();
    return target;
}

// A message in memory from malloc, as a component hands it over.
std::uintptr_t mallocCopy(const QByteArray& bytes)
{
    // At least one byte is requested, because malloc(0) may return null and an empty message would
    // then look like no memory at all. The tests do not free the block: it is handed over with the
    // request.
    void* memory = std::malloc(std::size_t(std::max<qsizetype>(bytes.size(), 1)));
    std::memcpy(memory, bytes.constData(), std::size_t(bytes.size()));
    return reinterpret_cast<std::uintptr_t>(memory);
}

// Stands in for the window that asks for the wizard and keeps the entries chosen for it.
class OwnerWindow : public platform::MessageTarget
{
public:
    std::vector<quotes::WizardEntry> chosen;

protected:
    platform::LResult onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam,
                                platform::Payload&) override
    {
        // wParam carries a pointer to the entry. It is copied here, so the test does not depend on
        // how long the sender keeps it.
        if (message == quotes::UM_WIZARD_CHOSEN)
            chosen.push_back(*reinterpret_cast<const quotes::WizardEntry*>(wParam));
        return 1;
    }
};

// Runs the centre without a connection: requests end in a capturing sender, and refusals are read
// back from a log file of the test's own.
class ComponentCenterTest : public ::testing::Test
{
protected:
    // The installed log is global, so the destructor takes it out again; its body runs before the
    // member log is destroyed, which leaves no pointer to a dead object.
    ComponentCenterTest() : log(logDir.path(), 5) { foundation::RuntimeLog::install(&log); }
    ~ComponentCenterTest() override { foundation::RuntimeLog::install(nullptr); }

    // Returns the whole file, so counts taken from it add up over the entire test, not since the
    // last call.
    QString logText() { return QString::fromUtf8(testsupport::readAll(log.path())); }
    int visibleNotices()
    {
        int n = 0;
        // A closed pop-up may still be a child of the window until it is deleted, so only visible
        // ones count.
        for (messages::CWndPopPush* p : mainWindow.findChildren<messages::CWndPopPush*>())
            n += p->isVisible() ? 1 : 0;
        return n;
    }

    // Declared before log, which is built from its path, and separate from app, so that the app
    // folder holds only what a test puts there.
    testsupport::TempDir logDir;
    foundation::RuntimeLog log;
    testsupport::TempDir app;
    QWidget mainWindow;
    store::MarketStore store;
    quotetest::CaptureSender sender;
    // Short enough for a test to wait until a notice closes; the flood test uses 60000 so that
    // none closes while it counts.
    ComponentTiming fastNotices{150, 0};
};

TEST_F(ComponentCenterTest, LoadsTheSampleAndRunsItsMenu)
{
    install(app, sampleLibrary());
    ComponentCenter center(&mainWindow, &store, &sender, nullptr, fastNotices);
    // The null second argument means no message source: the sample loads and its menu works
    // without a connection.
    ASSERT_EQ(center.LoadComponents(app.path(), nullptr), 1);
    ASSERT_EQ(center.components().size(), 1u);
    EXPECT_EQ(center.components()[0].name, QStringLiteral("行情统计"));
    EXPECT_EQ(center.components()[0].flags, 1);

    // With one component, 0 is the only valid index. Both bad calls must also send nothing, since
    // exactly one request is expected after the good one.
    EXPECT_FALSE(center.RunMenu(1));
    EXPECT_FALSE(center.RunMenu(-1));
    ASSERT_TRUE(center.RunMenu(0));
    // Its request is the client's own market-summary request.
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0], protocol::BuildMarketSummaryRequest());
    // Its notice: one pop-up of 240 × 115 that closes by itself.
    const auto notices = mainWindow.findChildren<messages::CWndPopPush*>();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0]->title(), QStringLiteral("行情统计"));
    EXPECT_TRUE(notices[0]->text().startsWith(QStringLiteral("已收到服务器消息 ")))
        << notices[0]->text().toStdString();
    EXPECT_EQ(notices[0]->size(), QSize(240, 115));
    EXPECT_TRUE(testsupport::waitFor([&] { return center.openNotices() == 0; }));
}

TEST_F(ComponentCenterTest, LoadsOnlyTheAppFoldersLibrary)
{
    // A library in the working directory and beside the app folder is not the app's component.
    testsupport::TempDir elsewhere;
    // Two decoys: one in a Components folder below the working directory and one directly in it.
    // Both are loadable, so a search outside the app folder would find a component and return 1.
    install(elsewhere, sampleLibrary());
    QFile::copy(sampleLibrary(), elsewhere.file(QStringLiteral("libVintor.so")));
    const QString previous = QDir::currentPath();
    // The working directory belongs to the whole process and must be restored before other tests
    // run. Only EXPECTs stand in between, so the restoring line is reached even when a check
    // fails.
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    ComponentCenter center(&mainWindow, &store, &sender, nullptr);
    EXPECT_EQ(center.LoadComponents(app.path(), nullptr), 0);
    EXPECT_TRUE(center.components().empty());
    QDir::setCurrent(previous);
    EXPECT_TRUE(logText().contains(QStringLiteral("component: no library at ") + app.path()));
}

TEST_F(ComponentCenterTest, ALibraryWithoutEntryOrComponentIsLeftOut)
{
    const struct
    {
        // Names the folder of the test library; logged is the reason expected in the log.
        const char* variant;
        const char* logged;
    } cases[] = {
        {"noentry", "has no entry InitComponet; not loaded"},
        {"null", "returned no component; not loaded"},
    };
    // Each variant gets a new folder and a new centre. The log is shared, but the two expected
    // texts differ, so one case cannot satisfy the other's check.
    for (const auto& c : cases) {
        testsupport::TempDir folder;
        install(folder, testLibrary(c.variant));
        ComponentCenter center(&mainWindow, &store, &sender, nullptr);
        EXPECT_EQ(center.LoadComponents(folder.path(), nullptr), 0) << c.variant;
        EXPECT_TRUE(center.components().empty());
        EXPECT_FALSE(center.RunMenu(0));
        EXPECT_TRUE(logText().contains(QString::fromLatin1(c.logged))) << c.variant;
    }
    // Not a library at all.
    QDir(app.path()).mkpath(QStringLiteral("Components"));
    // The file exists but is no library, so the log must say that loading failed, not that there
    // is no library.
    app.write(QString::fromLatin1(kComponentLibrary), "not an ELF file");
    ComponentCenter center(&mainWindow, &store, &sender, nullptr);
    EXPECT_EQ(center.LoadComponents(app.path(), nullptr), 0);
    EXPECT_TRUE(logText().contains(QStringLiteral("component: cannot load ")));
}

TEST_F(ComponentCenterTest, OnlyWellFormedDataRequestsReachTheServer)
{
    ComponentCenter center(&mainWindow, &store, &sender, nullptr);
    // The length field set to the size, so that only the size itself is wrong.
    const auto sized = [](QByteArray m) {
        // The first four bytes of a message hold its length. The lambda works on its own copy of
        // the message, so the original keeps its bytes.
        const std::uint32_t length = std::uint32_t(m.size());
        std::memcpy(m.data(), &length, 4);
        return m;
    };
    const QByteArray summary = protocol::BuildMarketSummaryRequest();
    QByteArray lengthLies = summary;
    // Changes the lowest byte of the length only: the message still has 7 bytes but claims 9, as
    // the log check below repeats.
    lengthLies[0] = 9;
    QByteArray unknownType = summary;
    // The type is the byte right after the four length bytes.
    unknownType[4] = char(99);
    const protocol::WatchItem items[] = {{0, 600000}, {1, 1}};
    const QByteArray quotes = protocol::BuildQuotesRequest(items);
    // One byte over the limit, with a matching length field and a permitted type, so that nothing
    // but the size can be the reason for refusing it.
    QByteArray oversize(int(protocol::kMaxMessageSize) + 1, '\0');
    const std::uint32_t oversizeLength = std::uint32_t(oversize.size());
    std::memcpy(oversize.data(), &oversizeLength, 4);
    oversize[4] = char(protocol::MSG_QUOTES);

    // The rejected messages each break one thing: the length field, the type, or the size that the
    // type requires. Login and logout are well formed but are not data requests, so a component
    // may not send them.
    const struct
    {
        const char* what;
        QByteArray message;
        bool passes;
    } cases[] = {
        {"market summary", summary, true},
        {"quotes of two", quotes, true},
        {"ranking", protocol::BuildRankingRequest('C', 255, 2, 10), true},
        {"length field lies", lengthLies, false},
        {"unknown type", unknownType, false},
        {"login", protocol::BuildLogin(QStringLiteral("u"), QStringLiteral("p")), false},
        {"logout", protocol::BuildLogout(), false},
        {"summary one byte long", sized(summary + '\0'), false},
        {"header only", sized(summary.left(int(protocol::kHeaderSize))), false},
        {"quotes without their head", sized(quotes.left(7)), false},
        {"shorter than a header", summary.left(3), false},
        {"larger than any message", oversize, false},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that the count below belongs to this message alone.
        sender.sent.clear();
        const QByteArray& message = c.message;
        // The answer is -1 whether the message was sent or refused. Only the captured messages and
        // the log tell the two apart.
        EXPECT_EQ(center.Notify(UM_COMPONENT_SEND, mallocCopy(message), message.size()), -1) << c.what;
        EXPECT_EQ(sender.sent.size(), c.passes ? 1u : 0u) << c.what;
        // The size check above does not stop the test, so this guards against reading the first
        // element of an empty list.
        if (c.passes && !sender.sent.empty()) {
            EXPECT_EQ(sender.sent[0], message) << c.what;
        }
    }
    // No memory, or a size that does not say how much there is.
    sender.sent.clear();
    // Three sizes or pointers that cannot be used: null memory, a negative size, and 1 << 30 bytes
    // claimed for a 7-byte block. They must be refused before anything is read from the block.
    EXPECT_EQ(center.Notify(UM_COMPONENT_SEND, 0, 7), -1);
    EXPECT_EQ(center.Notify(UM_COMPONENT_SEND, mallocCopy(summary), -1), -1);
    EXPECT_EQ(center.Notify(UM_COMPONENT_SEND, mallocCopy(summary), 1 << 30), -1);
    // Posted: the bytes are taken at the call.
    ASSERT_TRUE(center.PostNotify(UM_COMPONENT_SEND, mallocCopy(summary), summary.size()));
    // A posted request is carried out later, from the event loop, hence the wait.
    ASSERT_TRUE(testsupport::waitFor([&] { return sender.sent.size() == 1; }));
    EXPECT_EQ(sender.sent[0], summary);

    const QString logged = logText();
    EXPECT_TRUE(logged.contains(QStringLiteral("refused a message of 7 bytes whose length field says 9")));
    EXPECT_TRUE(logged.contains(QStringLiteral("refused a message of type 99, which is not a data request")));
    EXPECT_TRUE(logged.contains(QStringLiteral("refused a message of type 3, which is not a data request")));
    // The 7-byte summary with one byte added. Its length field also says 8, so it is refused for
    // the size its type must have.
    EXPECT_TRUE(logged.contains(QStringLiteral("refused a message of type 26 of 8 bytes")));
    // The three above and the one larger than any message.
    EXPECT_EQ(logged.count(QStringLiteral("refused a message to the server without memory")), 4);
    // A request number the centre does not know is answered with 0, unlike the -1 for known
    // requests, even refused ones.
    EXPECT_EQ(center.Notify(30010, 0, 0), 0);
    EXPECT_TRUE(logText().contains(QStringLiteral("component: unknown request 30010")));
}

TEST_F(ComponentCenterTest, AFloodOfNoticesIsCutOff)
{
    // Notices stay for 60000, far longer than the test takes, so the number open changes only
    // through the calls made here.
    ComponentCenter center(&mainWindow, &store, &sender, nullptr, {60000, 0});
    const ComponentNotice notice{u"标题", u"正文"};
    // All 20 calls answer -1; those beyond kMaxOpenNotices open nothing and leave one log line
    // each, which is where the count 20 - kMaxOpenNotices comes from.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(center.Notify(UM_COMPONENT_NOTICE, reinterpret_cast<std::uintptr_t>(&notice), 0), -1);
    EXPECT_EQ(center.openNotices(), kMaxOpenNotices);
    EXPECT_EQ(visibleNotices(), kMaxOpenNotices);
    EXPECT_EQ(logText().count(QStringLiteral("refused the notice \"标题\"")), 20 - kMaxOpenNotices);

    // Without texts, or posted (its texts may be gone when it is handled).
    const ComponentNotice empty{nullptr, u"x"};
    // A notice with a null title and a null notice pointer are refused with the same text, so the
    // log must hold it twice.
    center.Notify(UM_COMPONENT_NOTICE, reinterpret_cast<std::uintptr_t>(&empty), 0);
    center.Notify(UM_COMPONENT_NOTICE, 0, 0);
    center.PostNotify(UM_COMPONENT_NOTICE, reinterpret_cast<std::uintptr_t>(&notice), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(logText().count(QStringLiteral("refused a notice without its texts")), 2);
    EXPECT_TRUE(logText().contains(QStringLiteral("refused a posted notice")));

    // Once one closes, the next is shown.
    mainWindow.findChildren<messages::CWndPopPush*>().first()->close();
    // The place of a closed notice may become free only after events have run, so the test waits
    // before asking for the next one.
    ASSERT_TRUE(testsupport::waitFor([&] { return center.openNotices() < kMaxOpenNotices; }));
    center.Notify(UM_COMPONENT_NOTICE, reinterpret_cast<std::uintptr_t>(&notice), 0);
    EXPECT_EQ(center.openNotices(), kMaxOpenNotices);
}

TEST_F(ComponentCenterTest, OpensTheWizardAtAPointForAWindow)
{
    // The only security in the store, so the letters typed below can lead to no other.
    quotetest::addSecurities(
        store, {quotetest::security(0, 600000, QStringLiteral("浦发银行"), "PFYH", protocol::kKindAShare)});
    quotes::CWndKeyWizard wizard(store);
    OwnerWindow owner;
    ComponentCenter center(&mainWindow, &store, &sender, &wizard);
    // The point is packed into the last argument, y above bit 16 and x below: (300 << 16) | 120
    // opens the wizard at x 120, y 300.
    EXPECT_EQ(center.Notify(UM_COMPONENT_WIZARD, owner.handle(), (300 << 16) | 120), -1);
    ASSERT_TRUE(wizard.isVisible());
    EXPECT_EQ(wizard.pos(), QPoint(120, 300));
    EXPECT_EQ(wizard.edit().text(), QString());
    EXPECT_EQ(wizard.owner(), owner.handle());
    // "pf" is the start of the key PFYH and Return takes the match. The entry must go to the
    // window named in the request, and it is there without waiting.
    QTest::keyClicks(&wizard.edit(), QStringLiteral("pf"));
    QTest::keyClick(&wizard.edit(), Qt::Key_Return);
    ASSERT_EQ(owner.chosen.size(), 1u);
    EXPECT_EQ(owner.chosen[0].code(), 600000);

    // A centre built without a wizard still answers -1 and notes its refusal in the log.
    ComponentCenter without(&mainWindow, &store, &sender, nullptr);
    EXPECT_EQ(without.Notify(UM_COMPONENT_WIZARD, owner.handle(), 0), -1);
    EXPECT_TRUE(logText().contains(QStringLiteral("refused to open the keyboard wizard")));
}

// A real connection to the simulator: messages flow to the components that ask for them.
class ComponentLive : public simtest::SimFixture
{
protected:
    // The order matters: the connection is stopped and destroyed while the log is still installed
    // and the simulator still runs, and only then do those two go. A test that failed early may
    // have no connection, hence the check.
    void TearDown() override
    {
        if (connection)
            connection->Stop();
        connection.reset();
        foundation::RuntimeLog::install(nullptr);
        SimFixture::TearDown();
    }
    // Text in config is appended after the [Server] section, so it must start with a section
    // header of its own.
    void startConnection(const QByteArray& config = {})
    {
        // Installed before the settings and the connection are made, so that their messages reach
        // this log too.
        log = std::make_unique<foundation::RuntimeLog>(app.path(), 5);
        foundation::RuntimeLog::install(log.get());
        const QByteArray address = "127.0.0.1:" + QByteArray::number(server->quotePort());
        app.write(QStringLiteral("Settings.ini"), "[Server]\nServerIP1=" + address + "\n");
        app.write(QStringLiteral("Config.ini"), "[Server]\nPreferServer=" + address + "\n" + config);
        app.write(QStringLiteral("App.ini"), "[Meta]\nProvider=test\n");
        settings = std::make_unique<foundation::CAppSettings>(app.path(), builtIn);
        settings->Load();
        protocol::ConnectionTimings fast;
        // A short tick keeps the tests from waiting long for the connection.
        fast.reconnectTickMs = 50;
        connection = std::make_unique<protocol::CSocketHandler>(*settings, platform::systemClock(), fast);
        // The client's own handlers are registered here, before a test loads components.
        store::handlers::RegisterMarketHandlers(connection->handlers(), store, connection->targets());
    }
    // Waits until the connection is ready and then sends the login, but does not wait for the
    // answer; a test that needs the answer waits for it itself.
    void login()
    {
        connection->Start();
        ASSERT_TRUE(testsupport::waitFor([&] { return connection->state() == protocol::CONN_READY; }));
        protocol::SendLogin(*connection, QStringLiteral("demo"), QStringLiteral("demo123"));
    }
    // How many requests of this type the simulator has received, which shows what really left the
    // client.
    std::uint64_t requests(std::uint8_t type) { return server->services().control.requests[type].load(); }

    testsupport::TempDir app;
    foundation::ServerEntry builtIn{foundation::kDefaultQuoteHost, foundation::kDefaultQuotePort, 0};
    std::unique_ptr<foundation::RuntimeLog> log;
    std::unique_ptr<foundation::CAppSettings> settings;
    std::unique_ptr<protocol::CSocketHandler> connection;
    store::MarketStore store;
    QWidget mainWindow;
};

TEST_F(ComponentLive, TheSampleCountsTheMessagesByTypeAndGetsItsSummary)
{
    startConnection();
    const QString path = install(app, sampleLibrary());
    ComponentCenter center(&mainWindow, &store, connection.get(), nullptr, {100, 0});
    // Passing the connection's component list is what lets messages from the server reach the
    // component.
    ASSERT_EQ(center.LoadComponents(app.path(), &connection->components()), 1);
    // Opening the same file again yields the copy already loaded in this process, so the function
    // reads the counters the centre's component updates. The path must be the installed one: the
    // file in the built folder would load as a second library with its own counters.
    QLibrary library(path);
    const auto received = reinterpret_cast<std::uint64_t (*)(int)>(library.resolve("VintorReceivedCount"));
    ASSERT_TRUE(received);
    login();
    ASSERT_TRUE(testsupport::waitFor([&] { return received(protocol::MSG_LOGIN) == 1; }));
    // Makes sure that the 1 awaited below is caused by the menu's request and was not there
    // before.
    EXPECT_EQ(received(protocol::MSG_MARKET_SUMMARY), 0u);

    ASSERT_TRUE(center.RunMenu(0));
    ASSERT_TRUE(testsupport::waitFor([&] { return received(protocol::MSG_MARKET_SUMMARY) == 1; }));
    EXPECT_EQ(requests(protocol::MSG_MARKET_SUMMARY), 1u);
    // Read as soon as the component has counted the answer; the store must already hold the
    // figures by then.
    EXPECT_GT(store.area().Summary().markets[0].last, 0.0f) << "the client's own handler ran first";
    // The second notice tells what was counted by then: its own request's answer may already be in.
    const std::uint64_t before = received(protocol::MSG_MARKET_SUMMARY);
    ASSERT_TRUE(center.RunMenu(0));
    const std::uint64_t after = received(protocol::MSG_MARKET_SUMMARY);
    const auto notices = mainWindow.findChildren<messages::CWndPopPush*>();
    ASSERT_FALSE(notices.isEmpty());
    const QString text = notices.last()->text();
    bool counted = false;
    // The notice may state any count from before to after the call, for example 1 or 2 if the
    // second answer came in meanwhile, so each is accepted.
    for (std::uint64_t n = before; n <= after; ++n)
        counted = counted || text.contains(QStringLiteral("其中市场概况 %1 条").arg(n));
    EXPECT_TRUE(counted) << text.toStdString() << " (counted " << before << " to " << after << ")";
    // -1 asks for the total over all types: at least the login answer and one summary.
    EXPECT_GE(received(-1), 2u);
}

TEST_F(ComponentLive, AComponentWithoutTheFlagGetsNoEvents)
{
    startConnection();
    // This variant reports flags 0, so it is loaded like any other but must receive no messages.
    const QString path = install(app, testLibrary("quiet"));
    ComponentCenter center(&mainWindow, &store, connection.get(), nullptr);
    ASSERT_EQ(center.LoadComponents(app.path(), &connection->components()), 1);
    EXPECT_EQ(center.components()[0].flags, 0);
    QLibrary library(path);
    const auto events = reinterpret_cast<int (*)()>(library.resolve("TestComponentEvents"));
    ASSERT_TRUE(events);
    login();
    protocol::RequestSecurityList(*connection, protocol::kMarketShanghai);
    // Waits until a security list has arrived in the store. That proves messages were flowing, so
    // the 0 below means they were withheld from the component, not that there were none.
    ASSERT_TRUE(testsupport::waitFor([&] {
        store::SecuritySeries& s = store.Securities(0);
        // Holds the series' lock while its keys are counted.
        std::lock_guard lock(s);
        return s.KeyCount() > 0;
    }));
    EXPECT_EQ(events(), 0);
}

TEST_F(ComponentLive, ADisabledTypeIsNeverSent)
{
    startConnection("[Config]\nDisableCmd= 1a\n"); // 26, the market summary
    install(app, sampleLibrary());
    ComponentCenter center(&mainWindow, &store, connection.get(), nullptr);
    ASSERT_EQ(center.LoadComponents(app.path(), &connection->components()), 1);
    login();
    // The menu item itself still succeeds; the request it makes is dropped on its way to the
    // server.
    ASSERT_TRUE(center.RunMenu(0));
    // Sent after it, answered after it.
    protocol::RequestTradingDate(*connection);
    // The trading-date request was made after the summary request. Once the simulator has counted
    // it, a summary that had been sent would have been counted too, so the 0 below is final and
    // not just early.
    ASSERT_TRUE(testsupport::waitFor([&] { return requests(protocol::MSG_TRADING_DATE) == 1; }));
    EXPECT_EQ(requests(protocol::MSG_MARKET_SUMMARY), 0u);
}

} // namespace
