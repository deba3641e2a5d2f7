// The quote main window with its real views against the in-process simulator when every quote
// connection is dropped: the client reconnects and logs in again, and no list it refills (the
// store's securities, sectors and members, the stock list, the chart's bars, the sector menus)
// holds a row twice.

#include "tests/shell/MainTestSupport.h"
#include "ui/quotes/WndQuotation.h"
#include "ui/quotes/WndStockList.h"
#include "ui/shell/LoginController.h"

#include <QMenu>

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace {

class ReconnectFault : public maintest::MainFixture
{
protected:
    struct Counts
    {
        std::size_t securities[2]{};
        std::size_t sectors[3]{};
        std::size_t members = 0;
        std::size_t listRows = 0;
        qsizetype menuItems[3]{};
        bool operator==(const Counts&) const = default;
    };
    // What the lists hold, failing the test where one holds an entry twice.
    Counts counts()
    {
        Counts c;
        for (std::uint8_t market = 0; market < 2; ++market) {
            store::SecuritySeries& series = store.Securities(market);
            std::lock_guard lock(series);
            std::set<std::int32_t> codes;
            const std::int32_t n = std::max(series.Count(), series.KeyCount());
            for (std::int32_t i = 0; i < n; ++i) {
                const protocol::SecurityRecord& r = *series.At(i);
                const std::int32_t code = r.base.code; // a copy: the records are packed
                if (code != 0) {
                    EXPECT_TRUE(codes.insert(code).second) << "security " << code << " twice";
                }
            }
            c.securities[market] = codes.size();
        }
        store::ClientDataArea& area = store.area();
        for (int kind = 0; kind < 3; ++kind) {
            std::set<std::int16_t> ids;
            for (const protocol::BoardRecord& b : area.sectorLists[std::size_t(kind)]) {
                const std::int16_t id = b.sectorId;
                EXPECT_TRUE(ids.insert(id).second) << "sector " << id << " twice";
            }
            c.sectors[kind] = ids.size();
            c.menuItems[kind] = window->sectorMenu(kind)->actions().size();
        }
        std::set<std::tuple<std::int16_t, int, std::int32_t>> members;
        for (const protocol::BoardMember& m : area.sectorMembers) {
            // Values read out first: the records are packed, so no reference may bind to them.
            const std::int16_t sector = m.sectorId;
            const int market = m.market;
            const std::int32_t code = m.code;
            const std::tuple<std::int16_t, int, std::int32_t> key{sector, market, code};
            EXPECT_TRUE(members.insert(key).second) << "member " << std::get<2>(key) << " twice";
        }
        c.members = members.size();
        std::set<std::pair<int, std::int32_t>> rows;
        for (const store::QuoteLine& line : area.quoteRows) {
            const int market = line.record.market;
            const std::int32_t code = line.record.base.code;
            const std::pair<int, std::int32_t> key{market, code};
            EXPECT_TRUE(rows.insert(key).second) << "list row " << key.second << " twice";
        }
        c.listRows = rows.size();
        EXPECT_EQ(area.quoteOrder.size(), area.quoteRows.size());
        return c;
    }
    // The client as the application builds it after a login through the login dialog's
    // controller: the web login delivers the first login result to the window, and the
    // controller sends the key login on each new connection.
    void startWithController()
    {
        sim::SimulatorOptions options = smallOptions(usersFile());
        options.speed = 30;
        server.reset();
        server = startSim(options);
        ASSERT_TRUE(server);
        webUrl = QStringLiteral("http://127.0.0.1:%1/Ashx/Login.ashx").arg(server->webPort());
        startServices(server->quotePort(), webUrl);
        controller =
            std::make_unique<shell::LoginController>(*settings, database.get(), *connection, app.path());
        controller->LoadLoginSettings();
        controller->Start();
        shell::MainDlgContext context{scheme.scheme,  store,     *connection,
                                      database.get(), *settings, app.path()};
        context.login.sendKeyLogin = [this] { controller->SendKeyLoginOnce(); };
        window = std::make_unique<shell::CMainDlg>(context);
        window->setModalRunner([this](QDialog& dialog) { modals.push_back(dialog.windowTitle()); });
        window->setMessageHandler([this](const QString& text) { messages.push_back(text); });
        window->InitDialog();
        QObject::connect(
            controller.get(), &shell::LoginController::webLoginSucceeded, controller.get(), [this] {
                platform::MessageTarget::postTo(window->handle(), shell::UM_LOGIN_RESULT, 0,
                                                shell::CMainWatch::kFirstLogin,
                                                platform::makePayload(controller->webLogin().answerHead));
            });
        ASSERT_TRUE(testsupport::waitFor([&] { return connection->state() == protocol::CONN_READY; }));
        ASSERT_TRUE(controller->Login(QStringLiteral("demo"), QStringLiteral("demo123")));
    }
    void stop() override
    {
        // The window stops calling into the controller; the controller goes while the connection
        // it unregisters from lives; the fixture ends the rest.
        if (window)
            window->Shutdown();
        controller.reset();
        MainFixture::stop();
    }

    // The chart's bars, each date (and time) once.
    std::size_t chartBars()
    {
        store::DataSeries<protocol::ChartBar>& bars = store.area().chartBars;
        std::lock_guard lock(bars);
        std::set<std::pair<std::int32_t, std::int16_t>> keys;
        for (const protocol::ChartBar& bar : bars.Items()) {
            const std::int32_t date = bar.kline.date;
            const std::int16_t time = bar.time;
            if (date != 0) {
                EXPECT_TRUE(keys.insert({date, time}).second) << "bar " << date << " " << time << " twice";
            }
        }
        return keys.size();
    }

    std::unique_ptr<shell::LoginController> controller;
};

TEST_F(ReconnectFault, EveryConnectionDroppedRefillsTheViewsWithoutDuplicates)
{
    startWithController();
    ASSERT_TRUE(waitForQuotes());
    ASSERT_TRUE(testsupport::waitFor([&] { return !window->sectorMenu(2)->actions().isEmpty(); }));
    // A chart open on a security, as the user left it.
    ASSERT_FALSE(store.area().quoteRows.empty());
    const protocol::SecurityRecord first = store.area().quoteRows.front().record;
    ASSERT_TRUE(window->OpenSecurity(first.market, first.base.code));
    window->quotation().ShowKLineSet(store::kPeriodDay);
    ASSERT_TRUE(testsupport::waitFor([&] { return chartBars() > 0; }, std::chrono::seconds(30)));
    const Counts before = counts();
    const std::size_t barsBefore = chartBars();
    ASSERT_GT(before.listRows, 0u);

    const std::uint64_t keyLogins = requests(protocol::MSG_KEY_LOGIN);
    ASSERT_EQ(admin(QStringLiteral("/admin/drop")).first, 200);
    ASSERT_TRUE(testsupport::waitFor([&] { return requests(protocol::MSG_KEY_LOGIN) > keyLogins; }));
    ASSERT_TRUE(
        testsupport::waitFor([&] { return window->watch().loggedIn() == shell::CMainWatch::kLoggedIn; }));
    // The chart keeps asking on the new connection; back on the list, its lines are asked again.
    const std::uint64_t snapshots = requests(protocol::MSG_SNAPSHOT);
    ASSERT_TRUE(testsupport::waitFor([&] { return requests(protocol::MSG_SNAPSHOT) > snapshots; }));
    EXPECT_EQ(chartBars(), barsBefore);
    const std::uint64_t quotes = requests(protocol::MSG_QUOTES);
    window->ShowView(shell::kViewStockList, 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return requests(protocol::MSG_QUOTES) > quotes; }));
    ASSERT_TRUE(waitForQuotes());
    EXPECT_EQ(counts(), before) << "the lists changed across the reconnect";
    EXPECT_EQ(requests(protocol::MSG_KEY_LOGIN), keyLogins + 1);
    EXPECT_EQ(server->services().control.loginsRefused.load(), 0u);
    EXPECT_TRUE(messages.empty());
}

} // namespace
