// The web host in a real Qt WebEngine: the script bridge, the version marker, the right-button
// filter, the navigation strip, the home window's routing and the pop-out windows.

#include "database/StockDatabase.h"
#include "foundation/AppSettings.h"
#include "messages/ShellHooks.h"
#include "messages/StatusBarWnd.h"
#include "messages/WebBrowser.h"
#include "messages/WebClientDlg.h"
#include "messages/WebHomeDlg.h"
#include "messages/WebWindowDlg.h"
#include "messages/WebWindows.h"
#include "platform/Clock.h"
#include "protocol/MessageSender.h"
#include "protocol/Requests.h"
#include "store/MarketStore.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

// Readable failures: gtest prints QString as the text.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using namespace messages;
using testsupport::waitFor;

// Runs a script in the page's main world and waits for its result.
QVariant evalJs(QWebEnginePage* page, const QString& script)
{
    // The callback shares ownership of the result, because it can still fire after waitFor has
    // given up and this function has returned. The optional tells "no answer yet" from an answer
    // that is itself undefined. After a timeout the caller gets an invalid QVariant, which reads
    // as an empty string or 0.
    auto result = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(script, [result](const QVariant& v) { *result = v; });
    waitFor([&] { return result->has_value(); });
    return result->value_or(QVariant());
}

// Runs action and waits for the load it starts to finish; false when it failed or took too long.
bool waitLoad(QWebEngineView* browser, const std::function<void()>& action)
{
    auto done = std::make_shared<std::optional<bool>>();
    // The connection has to exist before the action runs, or a load that finishes quickly would be
    // missed. Shared ownership of the flag has the same reason as in evalJs.
    auto connection =
        QObject::connect(browser, &QWebEngineView::loadFinished, browser, [done](bool ok) { *done = ok; });
    action();
    waitFor([&] { return done->has_value(); });
    // Without this, each call on the same browser would leave one more handler connected for as
    // long as the browser lives.
    QObject::disconnect(connection);
    return done->value_or(false);
}

bool loadAndWait(CWebBrowser* browser, const QUrl& url)
{
    return waitLoad(browser, [&] { browser->Navigate(url); });
}

// Stands in for the shell: it supplies the parent widget for the windows under test and keeps the
// tray state as a plain flag that tests set and read.
class FakeShell final : public ShellHooks
{
public:
    QWidget* MainWindow() override { return &main; }
    bool TrayBlinking() const override { return blinking; }
    void StartTrayBlink() override { blinking = true; }
    void StopTrayBlink() override
    {
        blinking = false;
        ++stops;
    }
    void PostSystemMessagesCommand() override {}

    // The message centre and the help window become children of this widget, so tests count them
    // with findChildren to prove that there is just one of each.
    QWidget main;
    bool blinking = false;
    int stops = 0;
};

// The vendor's web server in miniature: every path answers a small page titled with the path;
// "/bridge" answers the bridge page.
class TinyWebServer
{
public:
    explicit TinyWebServer(QByteArray bridgePage) : m_bridgePage(std::move(bridgePage))
    {
        // Port 0 lets the system pick a free port, so test runs side by side don't collide; port()
        // tells which one it was.
        m_server.listen(QHostAddress::LocalHost, 0);
        // The server lives on the test's own thread, so it answers only while events are being
        // processed, which in these tests means inside waitFor.
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    void accept()
    {
        // One newConnection signal can stand for several waiting connections, hence the loop until
        // none is left.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            // The server object owns its sockets until it is destroyed; this frees each one as
            // soon as its connection ends.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }
    void answer(QTcpSocket* socket)
    {
        // A request may arrive in several pieces. Each socket collects its own bytes here, and
        // nothing is answered until the blank line that ends the headers has come.
        QByteArray& buffer = m_pending[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        // The second word of the request line is the target: "GET /news/1 HTTP/1.1" gives
        // "/news/1". A query stays part of it, so "/?PR=P01" would be the title of that page.
        const QByteArray path = buffer.split(' ').value(1);
        // buffer refers into the hash and is invalid from here on. The path was copied out before,
        // so it can still be used.
        m_pending.remove(socket);
        const QByteArray body = path == "/bridge" ? m_bridgePage
                                                  : "<!DOCTYPE html><html><head><title>" + path +
                                                        "</title></head><body>" + path + "</body></html>";
        // Content-Length counts the bytes of the UTF-8 body, not its characters, which matters for
        // bodies with Chinese text.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
                      "Content-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // This closes only after the bytes still waiting have been written, so the answer is not
        // cut short.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QByteArray m_bridgePage;
    QHash<QTcpSocket*, QByteArray> m_pending;
};

// The same bytes go to the dispatcher from C++ and into scripts between single quotes, so the text
// must hold no single quote. It must also stay above kBridgePage, which is built from it during
// static initialisation in order of definition.
const QByteArray kMessageRequest = R"({"action":"GetMessage","Page":1,"Count":10,"Type":"N"})";

// Calls the bridge while the page loads and writes the answers into the document.
const QByteArray kBridgePage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<pre id="get"></pre><pre id="other"></pre><pre id="get2"></pre><pre id="kinds"></pre>
<script>
var ext = window.external;
document.getElementById("get").textContent = ext.GetData(')" +
                               kMessageRequest + R"(');
document.getElementById("other").textContent = ext.GetData('{"action":"Other"}');
document.getElementById("get2").textContent = ext.GetData2('{"action":"GetMessage"}');
document.getElementById("kinds").textContent = [typeof ext.testfun, typeof ext.GetData, typeof ext.GetData2].join();
ext.testfun();
document.body.setAttribute("data-done", "1");
</script></body></html>)";

// Written out under two names, so that going from one to the other is a real change of document
// with equal content. Its explicit head gives the marker test a known place to look.
const QByteArray kPlainPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>plain</title>
<style>body{margin:0}</style></head><body><div style="width:100%;height:300px">plain</div></body></html>)";

// Records what the page receives of the mouse.
const QByteArray kMousePage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><style>
html,body{margin:0;width:100%;height:100%}</style></head><body><script>
window.seen = [];
["mousedown", "mouseup", "dblclick", "contextmenu", "auxclick", "click"].forEach(function (t) {
    document.addEventListener(t, function (e) { window.seen.push(t + ":" + e.button); });
});
</script></body></html>)";

// Each link is one routing case. The addresses are relative, so "?url=/market" resolves to the
// strip page's own address with that query, while "plain.htm" leads to another file without a
// query.
const QByteArray kStripPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<a id="plain" href="plain.htm">plain</a>
<a id="empty" href="?url=">empty</a>
<a id="noparam" href="?x=1">no parameter</a>
<a id="market" href="?url=/market">market</a>
<a id="multi" href="?x=1&url=/Api/Help&y=2">help</a>
</body></html>)";

// Each test gets a fresh fixture: its own directory, server, database and windows. The windows are
// real ones, wired to the fake shell and to files that SetUp writes.
class WebHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The client's own pages, then the test pages beside them.
        const QDir source(QStringLiteral(TULVE_WEBUI_DIR));
        // The shipped pages are copied into the temporary directory, so the tests run against the
        // real markup without touching the source tree.
        for (const QString& name : source.entryList({QStringLiteral("*.htm")}, QDir::Files))
            app.write(QStringLiteral("WebUI/") + name, testsupport::readAll(source.filePath(name)));
        const QDir images(source.filePath(QStringLiteral("images")));
        for (const QString& name : images.entryList({QStringLiteral("*.png")}, QDir::Files))
            app.write(QStringLiteral("WebUI/images/") + name, testsupport::readAll(images.filePath(name)));
        app.write(QStringLiteral("WebUI/bridge.htm"), kBridgePage);
        app.write(QStringLiteral("WebUI/plain.htm"), kPlainPage);
        app.write(QStringLiteral("WebUI/plain2.htm"), kPlainPage);
        app.write(QStringLiteral("WebUI/mouse.htm"), kMousePage);
        app.write(QStringLiteral("WebUI/strip.htm"), kStripPage);
        // This has the same content as WebUI/bridge.htm and differs only in its place, so a
        // different outcome can only come from where the page lies.
        app.write(QStringLiteral("outside.htm"), kBridgePage);
        // The port is known only at run time, so the server address has to be written into the
        // settings afresh for each test. The instant messaging host is a name under .invalid,
        // which is reserved and never resolves.
        app.write(QStringLiteral("Settings.ini"),
                  QStringLiteral("[Server]\nUrl1= %1\nImHost= im.example.invalid\n").arg(home()).toUtf8());
        // The provider turns up again in the home window's first address, which ends in
        // "/?PR=P01".
        app.write(QStringLiteral("App.ini"), "[Meta]\nProvider= P01\n");
        // The members, windows included, are built before SetUp runs. The ini files therefore have
        // to be on disk before this call, and the windows can't have seen these values in their
        // constructor.
        settings.Load();

        // The messages are inserted from oldest to newest, with the clock moved before each one
        // because insert() sets no time itself. The message centre test relies on this order: it
        // expects the list exactly reversed, newest first.
        clock.setLocal(2026, 12, 14, 9, 30, 0);
        insert('N', QStringLiteral("要闻：浦发银行发布公告"),
               QStringLiteral("浦发银行(600000)今日发布经营情况公告，详情请查看链接。"),
               home() + QStringLiteral("/news/1"));
        clock.setLocal(2026, 12, 15, 10, 0, 0);
        insert('A', QStringLiteral("系统公告"), QStringLiteral("行情服务运行正常，祝您投资顺利。"),
               QString());
        clock.setLocal(2026, 12, 16, 14, 5, 0);
        insert('M', QStringLiteral("异动提醒：平安银行"),
               QStringLiteral("平安银行(000001)现涨幅5.21%，请关注。"), QString());
        clock.setLocal(2026, 12, 16, 15, 20, 0);
        insert('R', QStringLiteral("研报：贵州茅台(600519)"),
               QStringLiteral("机构发布贵州茅台研究报告，给予\"增持\"评级。"),
               home() + QStringLiteral("/news/4"));
        clock.setLocal(2026, 12, 16, 16, 0, 0);
        insert('N', QStringLiteral("要闻：万科A发布公告"),
               QStringLiteral("万科A(000002)今日发布经营情况公告。"), QString());
    }

    void insert(char kind, const QString& title, const QString& abstract, const QString& link)
    {
        // Only these four fields are filled in; the others keep the defaults of the struct.
        database::ST_PopMsg_Cache m;
        m.setKind(kind);
        m.title = title;
        m.abstract = abstract;
        m.link = link;
        db.InsertPopMessages(std::vector<database::ST_PopMsg_Cache>{m});
    }

    // There is no trailing slash, so callers append a path such as "/news/1". The numeric address
    // matters: "localhost" with the same port reaches the same server but is a different origin.
    QString home() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.port()); }
    QUrl webUi(const QString& name) const
    {
        return QUrl::fromLocalFile(app.file(QStringLiteral("WebUI/") + name));
    }

    // A bare browser on the windows' bridge, shown so that it renders and takes input.
    std::unique_ptr<CWebBrowser> browser()
    {
        // The browser uses the dispatcher and origins that belong to windows. The caller owns it
        // and must destroy it before the fixture goes, which a local variable in a test does.
        auto b = std::make_unique<CWebBrowser>(windows.dispatcher(), windows.origins());
        b->resize(400, 300);
        b->show();
        return b;
    }

    // The order of these members matters. Each may use those above it, and destruction runs
    // backwards, so windows goes first while the shell, settings and database it was given still
    // exist.
    TinyWebServer server{kBridgePage};
    testsupport::TempDir app;
    foundation::CAppSettings settings{app.path()};
    platform::ManualClock clock;
    database::StockDatabase db{app.path(), clock, app.file(QStringLiteral("key"))};
    FakeShell shell;
    CWebWindows windows{shell, settings, &db, nullptr, nullptr, app.path()};
};

// Runs the bridge page once from WebUI and once from the configured server, and compares what its
// script received with a direct call to the dispatcher.
TEST_F(WebHostTest, OurPagesCallTheBridgeSynchronously)
{
    const QString expected = windows.dispatcher().GetData(QString::fromUtf8(kMessageRequest));
    // Makes sure the reference answer holds real data; otherwise two empty strings would pass as
    // equal below.
    ASSERT_TRUE(expected.contains(QStringLiteral("万科A"))) << expected.toStdString();

    const std::vector<QUrl> ours = {webUi(QStringLiteral("bridge.htm")),
                                    QUrl(home() + QStringLiteral("/bridge"))};
    for (const QUrl& url : ours) {
        SCOPED_TRACE(url.toString().toStdString());
        auto b = browser();
        ASSERT_TRUE(loadAndWait(b.get(), url));
        QWebEnginePage* page = b->page();
        // The attribute is set by the last statement of the page's script, so "1" shows that no
        // earlier bridge call threw and stopped it.
        EXPECT_EQ(evalJs(page, QStringLiteral("document.body.getAttribute('data-done')")).toString(),
                  QStringLiteral("1"));
        EXPECT_EQ(evalJs(page, QStringLiteral("document.getElementById('get').textContent")).toString(),
                  expected);
        // An action other than GetMessage gets an empty answer, and so does GetData2 even for
        // GetMessage.
        EXPECT_EQ(evalJs(page, QStringLiteral("document.getElementById('other').textContent")).toString(),
                  QString());
        EXPECT_EQ(evalJs(page, QStringLiteral("document.getElementById('get2').textContent")).toString(),
                  QString());
        EXPECT_EQ(evalJs(page, QStringLiteral("document.getElementById('kinds').textContent")).toString(),
                  QStringLiteral("function,function,function"));
    }
}

// Loads the same bridge page from places that are not ours. The functions may be called there
// without an error, but they must hand out nothing.
TEST_F(WebHostTest, ForeignPagesCannotUseTheBridge)
{
    const std::vector<QUrl> foreign = {
        QUrl::fromLocalFile(app.file(QStringLiteral("outside.htm"))),          // a file beside WebUI
        QUrl::fromLocalFile(app.file(QStringLiteral("WebUI/../outside.htm"))), // climbing out of it
        QUrl(QStringLiteral("http://localhost:%1/bridge").arg(server.port())), // another origin
    };
    for (const QUrl& url : foreign) {
        SCOPED_TRACE(url.toString().toStdString());
        auto b = browser();
        ASSERT_TRUE(loadAndWait(b.get(), url));
        QWebEnginePage* page = b->page();
        // The script has to run to its end here too. If it had stopped early, the empty text
        // checked next would prove nothing.
        ASSERT_EQ(evalJs(page, QStringLiteral("document.body.getAttribute('data-done')")).toString(),
                  QStringLiteral("1"));
        EXPECT_EQ(evalJs(page, QStringLiteral("document.getElementById('get').textContent")).toString(),
                  QString());
    }

    // Knowing the tag does not help a foreign page either.
    auto b = browser();
    ASSERT_TRUE(loadAndWait(b.get(), QUrl(QStringLiteral("http://localhost:%1/x").arg(server.port()))));
    // The forged call is a prompt() with the tag and method name as its message and the request as
    // its default text. String() turns a refused prompt's null into the word "null", which can't
    // be confused with the empty text evalJs gives after a timeout.
    const QString forged = QStringLiteral("String(prompt('%1GetData', '%2'))")
                               .arg(CWebPage::BridgeTag(), QString::fromUtf8(kMessageRequest));
    EXPECT_EQ(evalJs(b->page(), forged).toString(), QStringLiteral("null"));
}

int markers(QWebEnginePage* page)
{
    return evalJs(page, QStringLiteral("document.getElementsByTagName('clientscript').length")).toInt();
}

// Walks one browser through blank, local and server pages and counts the marker element after each
// step, so both a missing marker and a doubled one are noticed.
TEST_F(WebHostTest, EveryDocumentButAboutBlankGetsOneVersionMarker)
{
    auto b = browser();
    QWebEnginePage* page = b->page();
    ASSERT_TRUE(loadAndWait(b.get(), QUrl(QStringLiteral("about:blank"))));
    EXPECT_EQ(markers(page), 0);

    ASSERT_TRUE(loadAndWait(b.get(), webUi(QStringLiteral("plain.htm"))));
    EXPECT_EQ(markers(page), 1);
    // The marker must be the last element in the head. tagName is upper case in an HTML document,
    // hence "CLIENTSCRIPT".
    EXPECT_EQ(evalJs(page, QStringLiteral("var h = document.getElementsByTagName('head')[0];"
                                          "h.lastElementChild.tagName + '|' + h.lastElementChild.innerHTML"))
                  .toString(),
              QStringLiteral("CLIENTSCRIPT|") + kClientVersionMarker);

    // A jump inside the document is no new document; a reload and another page are.
    QUrl part = webUi(QStringLiteral("plain.htm"));
    part.setFragment(QStringLiteral("part"));
    b->Navigate(part);
    // Waits for the address rather than a finished load, since a jump to a fragment loads no
    // document.
    ASSERT_TRUE(waitFor([&] { return b->url() == part; }));
    EXPECT_EQ(markers(page), 1);
    ASSERT_TRUE(waitLoad(b.get(), [&] { b->reload(); }));
    EXPECT_EQ(markers(page), 1);
    ASSERT_TRUE(loadAndWait(b.get(), webUi(QStringLiteral("plain2.htm"))));
    EXPECT_EQ(markers(page), 1);
    ASSERT_TRUE(loadAndWait(b.get(), QUrl(home() + QStringLiteral("/news"))));
    EXPECT_EQ(markers(page), 1);
    ASSERT_TRUE(loadAndWait(b.get(), QUrl(QStringLiteral("about:blank"))));
    EXPECT_EQ(markers(page), 0);
}

// Sends mouse events straight to the engine's input widget and reads back what the page's
// listeners recorded.
TEST_F(WebHostTest, RightButtonNeverReachesThePage)
{
    auto b = browser();
    ASSERT_TRUE(loadAndWait(b.get(), webUi(QStringLiteral("mouse.htm"))));
    // Input goes to the view's focus proxy and not to the view itself. The proxy may not exist the
    // moment the load ends, so the test waits for it.
    ASSERT_TRUE(waitFor([&] { return b->focusProxy() != nullptr; }));
    QWidget* target = b->focusProxy();
    const QPointF at(50, 50);
    const QPointF global = target->mapToGlobal(at);
    // The last argument is the set of buttons down after the event, so a release passes NoButton.
    // sendEvent delivers at once, which keeps the events in the order written.
    auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, at, global, button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &e);
    };
    // Press, release, double click, release is the sequence Qt delivers for a real double click.
    send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton);
    send(QEvent::MouseButtonDblClick, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton);
    // The left button passes: once it has arrived, anything of the right button would have too.
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(waitFor([&] {
        return evalJs(b->page(), QStringLiteral("window.seen.join()"))
            .toString()
            .contains(QStringLiteral("click:0"));
    }));
    // The comparison is exact, so a single leaked event would fail it: a right press, for example,
    // would add "mousedown:2", and a context menu its own entry.
    EXPECT_EQ(evalJs(b->page(), QStringLiteral("window.seen.join()")).toString(),
              QStringLiteral("mousedown:0,mouseup:0,click:0"));
}

TEST(WebHostUrlParameter, TakesTheFirstUrlParameter)
{
    struct Case
    {
        const char* url;
        const char* value;
    };
    // The table fixes these rules: the value ends at the next "&"; the name must match whole, so
    // "myurl" is passed over; the first of two wins; a missing parameter and an empty one both
    // give an empty string; and percent escapes come back undecoded.
    const Case cases[] = {
        {"file:///a/headlogo.htm?url=/market", "/market"},
        {"file:///a/headlogo.htm?x=1&url=/Api/Help&y=2", "/Api/Help"},
        {"file:///a/headlogo.htm?url=", ""},
        {"file:///a/headlogo.htm?x=1", ""},
        {"file:///a/headlogo.htm?myurl=/a&url=/b", "/b"},
        {"file:///a/headlogo.htm?url=/a&url=/b", "/a"},
        {"http://h/p?url=%2Fnews%3Fid%3D3", "%2Fnews%3Fid%3D3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UrlParameter(QString::fromUtf8(c.url)), QString::fromUtf8(c.value)) << c.url;
}

// Collects the navigation commands the strip posts.
class CommandSink final : public platform::MessageTarget
{
public:
    std::vector<QString> values;

protected:
    platform::LResult onMessage(std::uint32_t message, platform::WParam, platform::LParam,
                                platform::Payload& payload) override
    {
        // Other messages are ignored. This one must carry a QString payload, because the pointer
        // is dereferenced straight away.
        if (message == UM_NAV_COMMAND)
            values.push_back(*platform::payloadAs<QString>(payload));
        return 0;
    }
};

TEST_F(WebHostTest, NavigationStripRoutesItsLinks)
{
    // Declared before the strip, so it is destroyed after it and the handle stays good for as long
    // as the strip can post.
    CommandSink sink;
    CNavWebDlg strip(windows, sink.handle());
    strip.resize(600, 80);
    strip.show();
    const QUrl stripUrl = webUi(QStringLiteral("strip.htm"));
    ASSERT_TRUE(loadAndWait(strip.browser(), stripUrl));
    QWebEnginePage* page = strip.browser()->page();
    auto click = [&](const char* id) {
        evalJs(page, QStringLiteral("document.getElementById('%1').click()").arg(QLatin1String(id)));
    };

    // An empty url parameter and a query without one are cancelled and post nothing.
    click("empty");
    click("noparam");
    click("market");
    // The two links that must post nothing were clicked first, so anything they posted would stand
    // ahead of "/market" and break the exact comparison below.
    ASSERT_TRUE(waitFor([&] { return !sink.values.empty(); }));
    click("multi");
    ASSERT_TRUE(waitFor([&] { return sink.values.size() >= 2; }));
    EXPECT_EQ(sink.values, (std::vector<QString>{QStringLiteral("/market"), QStringLiteral("/Api/Help")}));
    // The routed clicks were cancelled as navigations, so the strip still shows its own address
    // without a query.
    EXPECT_EQ(strip.browser()->url(), stripUrl);
    EXPECT_EQ(markers(page), 1); // still the first document

    // A link without "?" is an ordinary navigation.
    auto loaded = std::make_shared<bool>(false);
    // Connected just before the click, so the flag reports this navigation and not the strip's
    // first load.
    QObject::connect(strip.browser(), &QWebEngineView::loadFinished, &strip, [loaded] { *loaded = true; });
    click("plain");
    ASSERT_TRUE(waitFor([&] { return *loaded; }));
    EXPECT_EQ(strip.browser()->url(), webUi(QStringLiteral("plain.htm")));
    EXPECT_EQ(sink.values.size(), 2u);
}

// A script's window.close() has to take down the whole window around the page, not just the
// browser in it.
TEST_F(WebHostTest, WindowCloseClosesTheHostingWindow)
{
    // The window deletes itself, and a QPointer turns null when that happens, where a raw pointer
    // would dangle.
    QPointer<CWebWindowDlg> window = windows.OpenWebWindow(webUi(QStringLiteral("plain.htm")).toString());
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitFor(
        [&] { return window->browserDlg()->browser()->url() == webUi(QStringLiteral("plain.htm")); }));
    ASSERT_TRUE(waitFor([&] {
        return evalJs(window->browserDlg()->browser()->page(), QStringLiteral("document.readyState")) ==
               QStringLiteral("complete");
    }));
    evalJs(window->browserDlg()->browser()->page(), QStringLiteral("window.close()"));
    EXPECT_TRUE(waitFor([&] {
        // Deletions asked for with deleteLater can stay queued while events are processed from a
        // plain function such as a test body, so they are carried out here by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    }));
    EXPECT_TRUE(windows.webWindows().empty());
}

// Clicks the first element that matches selector in the page.
void click(QWebEnginePage* page, const QString& selector)
{
    // The selector is placed between single quotes, so callers may use only double quotes inside
    // it. If nothing matches, the script throws inside the page and the test fails later, where it
    // waits for the effect.
    evalJs(page, QStringLiteral("document.querySelector('%1').click()").arg(selector));
}

QWebEnginePage* pageOf(CWebClientDlg* dlg)
{
    return dlg->browser()->page();
}

bool pageComplete(CWebClientDlg* dlg, const QUrl& url)
{
    // Both halves are needed: the old page is also "complete" until the new one replaces it. The
    // address is compared first, so no script runs while the browser is still elsewhere.
    return dlg->browser()->url() == url &&
           evalJs(pageOf(dlg), QStringLiteral("document.readyState")).toString() ==
               QStringLiteral("complete");
}

// Follows the strip's links through the real home window: to the message centre, to help and to
// the main area, then to a window that a page opens itself.
TEST_F(WebHostTest, HomeWindowRoutesTheStripsLinks)
{
    CWebHomeDlg* homeDlg = windows.ShowHome();
    ASSERT_TRUE(homeDlg);
    EXPECT_EQ(homeDlg->title(), QStringLiteral("Marvix研报分析系统"));
    EXPECT_EQ(homeDlg->width(), kHomeWidth);
    EXPECT_EQ(homeDlg->frameFlags() & kFrameResizable, 0);
    const QRect inner = homeDlg->innerRect();
    EXPECT_EQ(homeDlg->navDlg()->geometry(), QRect(0, 0, inner.width(), 80));
    // The strip takes 80 pixels at the top and the status bar 19 at the bottom, so the main area
    // loses 99. With an inner height of 600 it would be 501 high, and the status bar would start
    // at 581.
    EXPECT_EQ(homeDlg->mainDlg()->geometry(), QRect(0, 80, inner.width(), inner.height() - 99));
    EXPECT_EQ(homeDlg->statusBar()->geometry(), QRect(0, inner.height() - 19, inner.width(), 19));

    CWebClientDlg* strip = homeDlg->navDlg();
    CWebClientDlg* main = homeDlg->mainDlg();
    ASSERT_TRUE(waitFor([&] { return pageComplete(strip, webUi(QStringLiteral("headlogo.htm"))); }));
    ASSERT_TRUE(waitFor([&] { return main->browser()->url() == QUrl(home() + QStringLiteral("/?PR=P01")); }));
    QImage shot;
    // A page can be loaded before it is painted, so the window is grabbed again until a point
    // inside the strip is clearly blue. White and grey have equal red and blue and don't pass.
    EXPECT_TRUE(waitFor([&] {
        shot = homeDlg->grab().toImage();
        const QColor strip = shot.pixelColor(inner.topLeft() + QPoint(8, 40));
        return strip.blue() > strip.red() + 40;
    }));
    EXPECT_TRUE(shot.save(testsupport::artifactsDir() + QStringLiteral("/web-home.png")));

    // "/Api/MessageBox": the message centre, owned by the shell's main window; the tray stops.
    shell.blinking = true;
    click(pageOf(strip), QStringLiteral("a[href=\"?url=/Api/MessageBox\"]"));
    ASSERT_TRUE(waitFor([&] { return windows.systemMessages() && windows.systemMessages()->isVisible(); }));
    EXPECT_FALSE(shell.blinking);
    EXPECT_EQ(windows.systemMessages()->parentWidget(), &shell.main);
    EXPECT_EQ(windows.systemMessages()->size(), kSubWebSize);
    shell.blinking = true; // a pop-up timed out while the window stayed open
    click(pageOf(strip), QStringLiteral("a[href=\"?url=/Api/MessageBox\"]"));
    ASSERT_TRUE(waitFor([&] { return !shell.blinking; }));
    // The second click must have used the window already there; a new one would be a second child.
    EXPECT_EQ(shell.main.findChildren<CSysMsgDlg*>().size(), 1);

    // "/Api/Help" twice: the second time the one help window comes back to the front.
    click(pageOf(strip), QStringLiteral("a[href=\"?url=/Api/Help\"]"));
    ASSERT_TRUE(waitFor([&] { return windows.help() && windows.help()->isVisible(); }));
    QPointer<CHelpDlg> help = windows.help();
    help->SysCommand(SC_CLOSE);
    // If closing had queued a deletion, it would happen here, so the check that follows really
    // proves that the help window was only hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(help);
    EXPECT_FALSE(help->isVisible());
    click(pageOf(strip), QStringLiteral("a[href=\"?url=/Api/Help\"]"));
    ASSERT_TRUE(waitFor([&] { return help->isVisible(); }));
    EXPECT_EQ(windows.help(), help.data());
    EXPECT_EQ(shell.main.findChildren<CHelpDlg*>().size(), 1);

    // Anything else: the web server's page in the main area.
    click(pageOf(strip), QStringLiteral("a[href=\"?url=/market\"]"));
    ASSERT_TRUE(waitFor([&] { return pageComplete(main, QUrl(home() + QStringLiteral("/market"))); }));
    EXPECT_EQ(evalJs(pageOf(main), QStringLiteral("document.title")).toString(), QStringLiteral("/market"));
    // The strip must stay on its own page while the main area changes.
    EXPECT_EQ(strip->browser()->url(), webUi(QStringLiteral("headlogo.htm")));

    // A page's new window opens as our web window over the home window's main area.
    const QRect homeRect = homeDlg->frameGeometry();
    evalJs(pageOf(main), QStringLiteral("window.open('/news/1')"));
    ASSERT_TRUE(waitFor([&] { return windows.webWindows().size() == 1; }));
    CWebWindowDlg* popup = windows.webWindows().front();
    // Only the top edge moves down, by the offset; left, right and bottom line up with the home
    // window.
    EXPECT_EQ(popup->frameGeometry(), homeRect.adjusted(0, kNewWindowTopOffset, 0, 0));
    EXPECT_TRUE(
        waitFor([&] { return pageComplete(popup->browserDlg(), QUrl(home() + QStringLiteral("/news/1"))); }));

    windows.HideHome();
    EXPECT_FALSE(homeDlg->isVisible());
    // The home window is hidden, not destroyed, so showing it again gives the same object.
    EXPECT_EQ(windows.ShowHome(), homeDlg);
}

// A link in the help page opens a separate window covering the work area, and the help window
// itself stays where it was.
TEST_F(WebHostTest, HelpLinksOpenTheServerPageMaximised)
{
    windows.ShowHelp();
    CHelpDlg* help = windows.help();
    ASSERT_TRUE(help);
    EXPECT_EQ(help->title(), QString());
    ASSERT_TRUE(waitFor([&] { return pageComplete(help->browserDlg(), webUi(QStringLiteral("help.htm"))); }));
    QImage shot;
    EXPECT_TRUE(waitFor([&] {
        shot = help->grab().toImage();
        const QColor header = shot.pixelColor(help->innerRect().topLeft() + QPoint(4, 8));
        return header.blue() > header.red() + 40;
    }));
    EXPECT_TRUE(shot.save(testsupport::artifactsDir() + QStringLiteral("/help-window.png")));
    click(pageOf(help->browserDlg()), QStringLiteral("a[href=\"?url=/help\"]"));
    ASSERT_TRUE(waitFor([&] { return windows.webWindows().size() == 1; }));
    CWebWindowDlg* window = windows.webWindows().front();
    EXPECT_TRUE(window->coversWorkArea());
    EXPECT_TRUE(
        waitFor([&] { return pageComplete(window->browserDlg(), QUrl(home() + QStringLiteral("/help"))); }));
    EXPECT_EQ(help->browserDlg()->browser()->url(), webUi(QStringLiteral("help.htm")));
}

TEST_F(WebHostTest, OpenWebWindowReusesAGivenWindow)
{
    // A null window asks for a new one. With no place given, the size and title passed here decide
    // how it looks.
    CWebWindowDlg* window = windows.OpenWebWindow(home() + QStringLiteral("/register"), nullptr, std::nullopt,
                                                  QSize(1000, 430), QStringLiteral("免费注册"));
    EXPECT_EQ(window->size(), QSize(1000, 430));
    EXPECT_EQ(window->title(), QStringLiteral("免费注册"));
    ASSERT_TRUE(waitFor(
        [&] { return pageComplete(window->browserDlg(), QUrl(home() + QStringLiteral("/register"))); }));

    const QRect place(40, 50, 480, 230);
    // Passing the window back in must return the same pointer and load the new address into it.
    // The place now applies to the outer frame and replaces the earlier 1000 by 430 size.
    EXPECT_EQ(windows.OpenWebWindow(home() + QStringLiteral("/forgot"), window, place), window);
    EXPECT_EQ(window->frameGeometry(), place);
    EXPECT_TRUE(waitFor(
        [&] { return pageComplete(window->browserDlg(), QUrl(home() + QStringLiteral("/forgot"))); }));
    EXPECT_EQ(windows.webWindows().size(), 1u);
}

TEST_F(WebHostTest, InstantMessagingPagesHideTheirWindow)
{
    CWebWindowDlg* window = windows.OpenWebWindow(webUi(QStringLiteral("plain.htm")).toString());
    ASSERT_TRUE(
        waitFor([&] { return pageComplete(window->browserDlg(), webUi(QStringLiteral("plain.htm"))); }));
    ASSERT_TRUE(window->isVisible());
    // The host equals ImHost from Settings.ini. No page can ever load from it, so the window has
    // to hide because of the address alone.
    window->browserDlg()->Navigate(QStringLiteral("http://im.example.invalid/chat?id=1"));
    EXPECT_TRUE(waitFor([&] { return !window->isVisible(); }));
}

class CaptureSender final : public protocol::MessageSender
{
public:
    void SendMessageToServer(const QByteArray& message) override { sent.push_back(message); }
    std::vector<QByteArray> sent;
};

bool showsCell(CStatusBarWnd* bar, const QString& text)
{
    const std::vector<StatusCell> cells = bar->cells();
    // Looks for the exact text in any cell, so the tests don't depend on the order of the cells.
    return std::any_of(cells.begin(), cells.end(), [&](const StatusCell& c) { return c.text == text; });
}

// Builds a home window directly, with sources the test controls, to follow its status timer from
// the first round to later ones.
TEST_F(WebHostTest, HomeStatusTimerAsksForTheSummaryAndFeedsTheStrip)
{
    CaptureSender sender;
    store::MarketStore store;
    bool connected = false;
    // The sources hold pointers and a reference to the locals above, so these must outlive the
    // home window, which is declared last and destroyed first.
    HomeStatusSources sources{&sender, [&] { return connected; }, &store,
                              [] { return QStringLiteral("张三"); }};
    CWebHomeDlg home(windows, settings, sources, 30);

    // Once at once, before the first interval.
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent.front(), protocol::BuildMarketSummaryRequest());
    EXPECT_EQ(home.statusBar()->userName(), QStringLiteral("张三"));
    EXPECT_FALSE(home.statusBar()->connected());
    EXPECT_TRUE(showsCell(home.statusBar(), QStringLiteral("已断开")));

    protocol::MarketSummary summary{};
    // The last price of the first market is what the strip should show, with two decimals: 3012.5
    // becomes "3012.50".
    summary.markets[0].prevClose = 3000.0f;
    summary.markets[0].last = 3012.5f;
    store.area().SetSummary(summary);
    connected = true;
    // One request was sent before the change. By the third, the second round has run to its end
    // with the new values, whatever order a round does its work in.
    ASSERT_TRUE(waitFor([&] { return sender.sent.size() >= 3; }));
    EXPECT_TRUE(home.statusBar()->connected());
    EXPECT_TRUE(showsCell(home.statusBar(), QStringLiteral("已连接")));
    EXPECT_TRUE(showsCell(home.statusBar(), QStringLiteral("3012.50")));
}

// Drives the real message page by script against the five stored messages. The bridge answers
// synchronously, so the list can be read right after each click without waiting.
TEST_F(WebHostTest, MessageCentrePagesFiltersAndDeletes)
{
    windows.ShowSystemMessages();
    CSysMsgDlg* dlg = windows.systemMessages();
    ASSERT_TRUE(dlg);
    // Sets a title that is plainly wrong before the page has run, so the right title further down
    // can only have come from the page.
    dlg->setTitle(QStringLiteral("x"));
    QWebEnginePage* page = pageOf(dlg->browserDlg());
    // Joins the visible titles in page order, so one comparison checks the filter, the count and
    // the sorting together.
    auto titles = [&] {
        return evalJs(page, QStringLiteral("Array.from(document.querySelectorAll('.msg .title'))"
                                           ".map(function (e) { return e.textContent; }).join('|')"))
            .toString();
    };
    ASSERT_TRUE(
        waitFor([&] { return pageComplete(dlg->browserDlg(), webUi(QStringLiteral("message.htm"))); }));
    EXPECT_EQ(titles(),
              QStringLiteral("要闻：万科A发布公告|研报：贵州茅台(600519)|异动提醒：平安银行|系统公告|"
                             "要闻：浦发银行发布公告"));
    EXPECT_EQ(dlg->title(), QStringLiteral("系统消息")); // the bridge retitled the window

    // The picture people look at: the message centre with a few messages, once the engine has
    // drawn them (dark text in the list's area).
    QImage shot;
    EXPECT_TRUE(waitFor([&] {
        shot = dlg->grab().toImage();
        // Cuts away the borders, the controls above and the area below, so that only text in the
        // list counts. Every second pixel is tested in both directions, about a quarter of them,
        // so 200 hits stand for roughly 800 dark pixels.
        const QRect list = dlg->innerRect().adjusted(10, 130, -20, -60);
        int dark = 0;
        for (int y = list.top(); y < list.bottom(); y += 2) {
            for (int x = list.left(); x < list.right(); x += 2)
                dark += qGray(shot.pixel(x, y)) < 100 ? 1 : 0;
        }
        return dark > 200;
    }));
    EXPECT_TRUE(shot.save(testsupport::artifactsDir() + QStringLiteral("/message-centre.png")));

    click(page, QStringLiteral("#kinds button[data-kind=\"N\"]"));
    EXPECT_EQ(titles(), QStringLiteral("要闻：万科A发布公告|要闻：浦发银行发布公告"));
    evalJs(page, QStringLiteral("document.getElementById('search').value = '公告'"));
    click(page, QStringLiteral("#find"));
    // The kind was still set to "N", yet the announcement of kind A is found as well: a search
    // goes across the kinds. The other two messages don't contain the word.
    EXPECT_EQ(titles(), QStringLiteral("要闻：万科A发布公告|系统公告|要闻：浦发银行发布公告"));
    // The reset and the button with an empty kind bring back the full list, so the first delete
    // button belongs to the newest message.
    click(page, QStringLiteral("#reset"));
    click(page, QStringLiteral("#kinds button[data-kind=\"\"]"));
    click(page, QStringLiteral(".msg .del"));
    EXPECT_EQ(titles(),
              QStringLiteral("研报：贵州茅台(600519)|异动提醒：平安银行|系统公告|要闻：浦发银行发布公告"));
    // Asks the database itself, to show that the message is gone from storage and not just from
    // the page. The query names kind N, of which one is left, but totalCount is expected to count
    // all four remaining messages.
    EXPECT_EQ(db.QueryPopMessages({1, 10, QStringLiteral("N"), std::nullopt}).totalCount, 4);
}

} // namespace
