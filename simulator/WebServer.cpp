/*
 * Runs an HTTP server on its own thread, serving login, HTML pages, update files and a control
 * interface for tests. The constructor settles whether the bind address is loopback, start binds
 * the port, registers the routes and waits for the loop, and stop ends and joins it. A request is
 * matched against the route table, passes the access check if it is a control route, and reaches a
 * free function that gets the services through a WebContext. Pages read an engine snapshot or the
 * feed, while control handlers change shared switches or the clock, or call the hooks supplied by
 * the owner.
 */
#include "simulator/WebServer.h"

#include "platform/Gbk.h"
#include "protocol/Framing.h"
#include "protocol/ProtocolConstants.h"
#include "simulator/Answers.h"
#include "simulator/Calendar.h"
#include "simulator/Wire.h"

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace sim {

namespace {

std::string utf8(const QString& s)
{
    const QByteArray b = s.toUtf8();
    // The size is passed along, so a zero character inside the text does not cut it short.
    return std::string(b.constData(), std::size_t(b.size()));
}

QString qstr(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QString esc(const QString& s)
{
    return s.toHtmlEscaped();
}

QString param(const httplib::Request& req, const char* name)
{
    // A missing parameter and an empty one look the same to callers; those that must tell them
    // apart ask has_param themselves.
    return req.has_param(name) ? qstr(req.get_param_value(name)) : QString();
}

bool isLoopback(const std::string& addr)
{
    QHostAddress a(qstr(addr));
    // Text that is not an IP address, a host name included, gives a null address and counts as not
    // loopback.
    if (a.isNull())
        return false;
    bool ok = false;
    const QHostAddress v4(a.toIPv4Address(&ok));
    return a.isLoopback() || (ok && v4.isLoopback());
}

// Equal in constant time, so a token cannot be guessed byte by byte.
bool sameToken(const std::string& a, const QString& b)
{
    const QByteArray bb = b.toUtf8();
    // An empty token never matches, so a request that sends none is refused here without a
    // separate test.
    if (a.size() != std::size_t(bb.size()) || a.empty())
        return false;
    unsigned char diff = 0;
    // Differences are gathered with OR and tested once after the loop, so the loop runs over the
    // full length wherever the first mismatch lies. Leaving early would bring back the timing
    // difference.
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ bb[qsizetype(i)]);
    return diff == 0;
}

const char* const kStyle =
    "body{font-family:sans-serif;margin:0;background:#f4f6f8;color:#222}"
    "header{background:#b5121b;color:#fff;padding:10px 24px;font-size:20px}"
    "nav{background:#2d3339;padding:6px 24px}nav a{color:#ddd;margin-right:18px;text-decoration:none}"
    "main{padding:16px 24px}table{border-collapse:collapse;background:#fff}"
    "td,th{border:1px solid #ccd;padding:4px 10px;text-align:right}th{background:#e8ecf0}"
    "td.l{text-align:left}.up{color:#c00}.down{color:#070}"
    "form{background:#fff;padding:16px;display:inline-block}label{display:block;margin:8px 0}"
    "footer{color:#888;font-size:12px;padding:12px 24px}";

// Wraps a body in the common frame of header, navigation and footer. The title is escaped here,
// but the body is inserted as it is, so callers must escape any text in it that comes from users
// or data.
std::string page(const QString& title, const QString& body)
{
    // The three values go in with one arg call, which replaces all markers in a single pass. With
    // chained calls, a "%2" or "%3" inside an inserted text would be taken for a marker.
    const QString html =
        QStringLiteral(
            "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>%1</title>"
            "<style>%2</style></head><body><header>Marvix研报分析系统 · %1</header>"
            "<nav><a href=\"/\">首页</a><a href=\"/market\">行情</a><a href=\"/news\">资讯</a>"
            "<a href=\"/research\">研报</a><a href=\"/account\">账户</a><a href=\"/help\">帮助</a></nav>"
            "<main>%3</main><footer>模拟服务器 marketsim · 数据为模拟数据，仅供演示</footer></body></html>\n")
            .arg(esc(title), QLatin1String(kStyle), body);
    return utf8(html);
}

QString codeText(std::int32_t code)
{
    // Pads with zeros to six digits: code 1 becomes "000001".
    return QStringLiteral("%1").arg(code, 6, 10, QLatin1Char('0'));
}

QString signClass(double v)
{
    // Zero gives an empty class, so an unchanged price keeps the normal text colour.
    return v > 0 ? QStringLiteral("up") : v < 0 ? QStringLiteral("down") : QString();
}

} // namespace

WebServer::WebServer(Services& services, WebOptions options, AdminHooks hooks)
    : m_services(services), m_options(std::move(options)), m_hooks(std::move(hooks))
{
    // Only a literal address can be recognised as loopback. A name such as "localhost" does not
    // parse and leaves m_loopback false, and the control interface then needs a token.
    const QHostAddress bind(m_options.bind);
    m_loopback = bind.isLoopback();
}

WebServer::~WebServer()
{
    stop();
}

bool WebServer::adminEnabled() const
{
    // Mirrors adminAllowed: without a token, a server bound to another address refuses every
    // control request.
    return m_loopback || !m_options.adminToken.isEmpty();
}

// Turns the hex text of the login parameter into its list of values. Any malformed part gives an
// empty list rather than the values read so far, so callers need only check the count.
std::vector<QString> WebServer::decodeLoginParameter(const QByteArray& hex)
{
    if (hex.isEmpty() || hex.size() % 2 != 0 || hex.size() > 2048)
        return {};
    for (char c : hex) {
        // QByteArray::fromHex silently skips characters that are not hex digits, so they must be
        // refused first or a damaged parameter would decode to something else. The cast keeps
        // isxdigit within its allowed range when char is signed.
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
    }
    const QByteArray scrambled = QByteArray::fromHex(hex);
    const QString text = platform::fromGbk(protocol::UnscramblePassword(scrambled));
    // "%d,%s" pairs: a length in characters, a comma, then that many characters.
    std::vector<QString> values;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype comma = text.indexOf(u',', pos);
        // Refuses both a missing comma, where indexOf gives -1, and a missing length, where the
        // comma stands right at pos.
        if (comma <= pos)
            return {};
        bool ok = false;
        const int length = text.mid(pos, comma - pos).toInt(&ok);
        // The length comes from the client, so it is checked against the text that is left; mid
        // would otherwise quietly return a shorter value.
        if (!ok || length < 0 || comma + 1 + length > text.size())
            return {};
        values.push_back(text.mid(comma + 1, length));
        // No separator follows a value. In "3,abc2,xy" the first comma is at 1, the value is "abc"
        // and pos becomes 5; the next comma is at 6 and the value is "xy".
        pos = comma + 1 + length;
    }
    return values;
}

QByteArray WebServer::garbageFrame()
{
    // Neither a zlib stream nor a message whose length field matches: the receiver drops it and
    // stays in step.
    QByteArray body(64, char(0xAB));
    QByteArray frame(4, '\0');
    // The header announces exactly the 64 bytes that follow, 68 in all, so a receiver that goes by
    // the length finds the next frame where it expects it.
    qToLittleEndian<std::uint32_t>(std::uint32_t(body.size()), frame.data());
    return frame + body;
}

// Each case writes the fixed part of one message type and then a single zeroed record, or three
// text bytes for MSG_POPMSG. The frame itself is encoded normally, so the mismatch shows only when
// the payload is parsed.
QByteArray WebServer::overrunFrame(std::uint8_t type)
{
    // A well-formed message whose count promises far more records than it carries.
    PayloadWriter w;
    switch (type) {
    case protocol::MSG_TICKS:
        w.u8(0).i32(600000).i16(400).i16(0).zeros(sizeof(protocol::TickRecord));
        break;
    case protocol::MSG_ABNORMAL:
        w.i32(20000101).i16(300).i16(0).zeros(sizeof(protocol::AbnormalEvent));
        break;
    case protocol::MSG_POPMSG:
        w.i16(3).i32(1).u8('A').i32(0).i32(0).i32(0).i16(900).i16(900).i16(900).raw("abc", 3);
        break;
    case protocol::MSG_SECURITY_LIST:
        w.u8(0).i32(0).i16(300).i16(0).zeros(sizeof(protocol::SecurityBase));
        break;
    default:
        // An unlisted type, including the 0 that a missing "type" parameter gives, becomes a
        // quotes message that announces 100 blocks and carries one.
        type = protocol::MSG_QUOTES;
        w.i16(100).zeros(sizeof(protocol::QuoteBlock));
        break;
    }
    return protocol::EncodeFrame(makeMessage(type, w.bytes()));
}

// Binds on the calling thread and only then starts the loop, so a bind failure can be returned
// with its reason and the port is known when this returns. False leaves no thread running.
bool WebServer::start(QString* error)
{
    m_server = std::make_unique<httplib::Server>();
    // Limits request bodies to 64 KiB; the only body the pages expect is the short registration
    // form.
    m_server->set_payload_max_length(64 * 1024);
    routes();
    const std::string host = utf8(m_options.bind);
    int port = m_options.port;
    // Port 0 lets the system choose a free port, which is kept in m_port below.
    if (port == 0) {
        port = m_server->bind_to_any_port(host);
        if (port <= 0) {
            if (error)
                *error = QStringLiteral("cannot bind the web port on %1").arg(m_options.bind);
            return false;
        }
    } else if (!m_server->bind_to_port(host, port)) {
        if (error)
            *error = QStringLiteral("cannot bind the web port %1 on %2").arg(port).arg(m_options.bind);
        return false;
    }
    m_port = quint16(port);
    // Shared by this function and the thread, so the flag still exists when the loop ends long
    // after start has returned.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // The thread gets the raw server pointer, so stop must join it before m_server is reset.
    m_thread = std::thread([server = m_server.get(), ended] {
        server->listen_after_bind();
        ended->store(true);
    });
    // httplib's stop() does nothing until the loop runs, and a later loop would then never end:
    // return only once it runs (or has already given up), so that stop() always ends it.
    while (!m_server->is_running() && !ended->load())
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    return true;
}

// Can be called again or after a failed start, since each step checks what exists. The order
// matters: stop makes the loop return, join waits for it, and only then is the server destroyed.
void WebServer::stop()
{
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
}

namespace {

// What the routes work on; the references outlive the HTTP server.
struct WebContext
{
    Services& sv;
    const WebOptions& options;
    bool loopback;
    const AdminHooks& hooks;
};

using Request = httplib::Request;
using Response = httplib::Response;

void sendPage(Response& res, const QString& title, const QString& body)
{
    res.set_content(page(title, body), "text/html; charset=utf-8");
}

// The login and install notice, both under the login address.
void loginAshx(const WebContext& web, const Request& req, Response& res)
{
    Services& sv = web.sv;
    const QString method = param(req, "Method");
    // An install notice carries no login: it is counted, logged and acknowledged. The provider
    // text comes from the client, so only its first 40 characters reach the log.
    if (method == QLatin1String("CLIENTINSTALL")) {
        sv.control.installNotices.fetch_add(1);
        sv.log.info(QStringLiteral("web %1: install notice from provider \"%2\"")
                        .arg(qstr(req.remote_addr), param(req, "PR").left(40)));
        res.set_content("[\"1\"]", "application/json");
        return;
    }
    // This is the one case answered with an HTTP error. A refused login keeps status 200 and is
    // told apart by the "0" at the front of the array.
    if (method != QLatin1String("LoginIn")) {
        res.status = 400;
        res.set_content("[\"0\",\"unknown method\"]", "application/json");
        return;
    }
    const std::vector<QString> values = WebServer::decodeLoginParameter(param(req, "v").toLatin1());
    QJsonArray answer;
    // The name is the second value and the password the third. The first is not looked at, and
    // values after the third are ignored.
    if (values.size() < 3) {
        sv.control.webLoginsRefused.fetch_add(1);
        sv.log.info(
            QStringLiteral("web %1: login with a parameter that does not decode").arg(qstr(req.remote_addr)));
        answer = {QStringLiteral("0"), QString::fromUtf8("请求无效")};
    } else {
        const QString& name = values[1];
        std::optional<UserRecord> user;
        // With the switch on, the password is not checked at all, and the client gets the same
        // answer as for a wrong password.
        if (!sv.control.refuseLogins.load())
            user = sv.users.check(name, platform::toGbk(values[2]));
        if (user) {
            sv.control.webLoginsAccepted.fetch_add(1);
            sv.log.info(QStringLiteral("web %1: %2 logged in").arg(qstr(req.remote_addr), user->name));
            answer = {QStringLiteral("1"), QString::fromUtf8("登录成功"), user->id, user->name};
        } else {
            sv.control.webLoginsRefused.fetch_add(1);
            sv.log.info(
                QStringLiteral("web %1: login of %2 refused").arg(qstr(req.remote_addr), name.left(40)));
            answer = {QStringLiteral("0"), QString::fromUtf8("用户名或密码错误")};
        }
    }
    const QByteArray json = QJsonDocument(answer).toJson(QJsonDocument::Compact);
    res.set_content(json.constData(), std::size_t(json.size()), "application/json; charset=utf-8");
}

void homePage(const WebContext& web, const Request&, Response& res)
{
    // The whole page is built from this one snapshot, so its figures belong to the same moment
    // even if the engine moves on meanwhile.
    const auto snap = web.sv.engine.snapshot();
    const protocol::MarketSummary sum = summaryOf(*snap);
    QString rows;
    const char* const names[] = {"上证指数", "深证成指"};
    for (int m = 0; m < 2; ++m) {
        const protocol::MarketSummaryBlock& b = sum.markets[m];
        const double change = b.last - b.prevClose;
        rows += QStringLiteral("<tr><td class=\"l\">%1</td><td class=\"%2\">%3</td><td class=\"%2\">%4</td>"
                               "<td class=\"%2\">%5%</td><td>%6</td><td>%7</td></tr>")
                    .arg(QString::fromUtf8(names[m]), signClass(change))
                    .arg(double(b.last), 0, 'f', 2)
                    .arg(change, 0, 'f', 2)
                    .arg(b.prevClose > 0 ? change / b.prevClose * 100 : 0.0, 0, 'f', 2)
                    .arg(b.advancing)
                    .arg(b.declining);
    }
    const std::int32_t date = snap->tradingDate();
    // The date is split by division into year, month and day. The time comes from seconds of the
    // day: 34200 gives 34200 / 3600 = 9 and 34200 / 60 % 60 = 30, shown as 09:30.
    const QString body =
        QStringLiteral(
            "<h2>市场概况</h2><p>交易日 %1-%2-%3，模拟时间 %4</p>"
            "<table><tr><th>指数</th><th>最新</th><th>涨跌</th><th>涨幅</th><th>上涨家数</th>"
            "<th>下跌家数</th></tr>%5</table>"
            "<p>欢迎使用 Marvix 研报分析系统。请在客户端的行情窗口中查看实时行情、K线与资金流向。</p>")
            .arg(date / 10000)
            .arg(date / 100 % 100, 2, 10, QLatin1Char('0'))
            .arg(date % 100, 2, 10, QLatin1Char('0'))
            .arg(QStringLiteral("%1:%2")
                     .arg(snap->now.seconds / 3600, 2, 10, QLatin1Char('0'))
                     .arg(snap->now.seconds / 60 % 60, 2, 10, QLatin1Char('0')))
            .arg(rows);
    sendPage(res, QString::fromUtf8("首页"), body);
}

void marketPage(const WebContext& web, const Request&, Response& res)
{
    const auto snap = web.sv.engine.snapshot();
    const Universe& u = *snap->universe;
    std::vector<int> idx;
    for (int i = 0; i < u.size(); ++i) {
        // Indexes are left out, and so are securities without a tick in this snapshot, which have
        // no trade to rank by.
        if (!u.at(i).index && snap->totals[std::size_t(i)].ticks > 0)
            idx.push_back(i);
    }
    // The change as a fraction of the reference price: a last of 1050 against 1000 gives 0.05. The
    // rows multiply it by 100.
    auto change = [&](int i) {
        return double(snap->totals[std::size_t(i)].last - snap->ref(i)) / snap->ref(i);
    };
    // Largest gain first, so one sorted list serves both tables: gainers from its front, losers
    // from its back.
    std::sort(idx.begin(), idx.end(), [&](int a, int b) { return change(a) > change(b); });
    QString rows;
    auto row = [&](int i) {
        const protocol::QuoteBlock q = quoteOf(*snap, i);
        const double c = change(i) * 100;
        rows += QStringLiteral("<tr><td class=\"l\">%1</td><td class=\"l\">%2</td><td class=\"%3\">%4</td>"
                               "<td class=\"%3\">%5%</td><td>%6</td></tr>")
                    .arg(codeText(q.code), esc(platform::fromGbkField(u.at(i).base.name)), signClass(c))
                    .arg(double(q.last), 0, 'f', 2)
                    .arg(c, 0, 'f', 2)
                    .arg(double(q.amount) / 1e4, 0, 'f', 0);
    };
    // With fewer than ten entries all of them are shown, and with none the loop does not run.
    for (std::size_t k = 0; k < std::min<std::size_t>(10, idx.size()); ++k)
        row(idx[k]);
    rows += QStringLiteral("<tr><td colspan=\"5\"></td></tr>");
    // Walks backwards from the end, so the largest loss comes first. With fewer than 20 entries
    // some appear in both halves: 12 entries put 8 of them in the two lists.
    for (std::size_t k = 0; k < std::min<std::size_t>(10, idx.size()); ++k)
        row(idx[idx.size() - 1 - k]);
    const QString body =
        QStringLiteral("<h2>涨跌幅排行</h2><table><tr><th>代码</th><th>名称</th><th>最新</th>"
                       "<th>涨幅</th><th>成交额(万)</th></tr>%1</table>")
            .arg(rows);
    sendPage(res, QString::fromUtf8("行情"), body);
}

void newsPage(const WebContext& web, const Request&, Response& res)
{
    QString items;
    auto recent = web.sv.feed.recent();
    // Turns round a local copy, so the order inside the feed stays as it was.
    std::reverse(recent.begin(), recent.end());
    for (const PushMessage& m : recent) {
        items += QStringLiteral("<li><a href=\"/news/%1\">%2</a> <small>%3</small></li>")
                     .arg(m.id)
                     .arg(esc(m.title))
                     .arg(m.time, 6, 10, QLatin1Char(u'0'));
    }
    // An empty feed gets a line of its own instead of an empty list.
    if (items.isEmpty())
        items = QString::fromUtf8("<li>暂无消息</li>");
    sendPage(res, QString::fromUtf8("资讯"), QStringLiteral("<h2>最新消息</h2><ul>%1</ul>").arg(items));
}

void newsItemPage(const WebContext& web, const Request& req, Response& res)
{
    // The route lets only digits through, but a number too large for int still turns into 0 and is
    // looked up as that.
    const std::optional<PushMessage> m = web.sv.feed.find(qstr(req.matches[1]).toInt());
    if (!m) {
        res.status = 404;
        sendPage(res, QString::fromUtf8("资讯"), QString::fromUtf8("<p>消息不存在或已过期。</p>"));
        return;
    }
    // The title is passed unescaped as the page title because page escapes it; in the body it has
    // to be escaped here.
    sendPage(res, m->title, QStringLiteral("<h2>%1</h2><p>%2</p>").arg(esc(m->title), esc(m->body)));
}

void researchPage(const WebContext&, const Request&, Response& res)
{
    sendPage(
        res, QString::fromUtf8("研报"),
        QString::fromUtf8("<h2>研究报告</h2><p>研报摘要随推送消息发布，可在客户端的系统消息中查看。</p>"));
}

void accountPage(const WebContext&, const Request&, Response& res)
{
    sendPage(res, QString::fromUtf8("账户"),
             QString::fromUtf8(
                 "<h2>账户</h2><p>模拟服务器的账户由用户文件管理；"
                 "新账户可在<a href=\"/Register/Register.aspx\">注册页</a>创建（仅本次运行有效）。</p>"));
}

void helpPage(const WebContext&, const Request&, Response& res)
{
    sendPage(res, QString::fromUtf8("帮助"),
             QString::fromUtf8("<h2>帮助</h2><p>交易时间 9:30–11:30、13:00–15:00。行情每秒刷新；"
                               "K线支持日、周、月与1、5、15、30、60分钟周期。</p>"));
}

// The length limits in the form repeat those of UserStore::add so that a browser can warn early.
// The server checks again, so a change to one side needs the same change to the other.
void registerForm(const WebContext&, const Request&, Response& res)
{
    sendPage(res, QString::fromUtf8("免费注册"),
             QString::fromUtf8("<h2>免费注册</h2><form method=\"post\" action=\"/Register/Register.aspx\">"
                               "<label>用户名 <input name=\"name\" maxlength=\"32\" required></label>"
                               "<label>密码 <input name=\"password\" type=\"password\" minlength=\"6\" "
                               "maxlength=\"63\" required></label><button>注册</button></form>"
                               "<p>用户名只能包含字母、数字和下划线；密码至少6位。</p>"));
}

// Leaves the name and password rules to UserStore::add and turns its result into a page. The log
// line is written only on success and holds the name, not the password.
void registerUser(const WebContext& web, const Request& req, Response& res)
{
    const QString name = param(req, "name");
    QString error;
    const bool ok = web.sv.users.add(name, param(req, "password").toUtf8(), &error);
    if (ok)
        web.sv.log.info(QStringLiteral("web %1: registered user %2").arg(qstr(req.remote_addr), name));
    else
        res.status = 400;
    const QString body =
        ok ? QString::fromUtf8("<h2>注册成功</h2><p>用户 %1 已创建，可以登录了。</p>").arg(esc(name))
        : error == QLatin1String("taken")
            ? QString::fromUtf8("<h2>注册失败</h2><p>该用户名已被使用。</p>")
            : QString::fromUtf8("<h2>注册失败</h2><p>用户名或密码不符合要求。</p>");
    sendPage(res, QString::fromUtf8("免费注册"), body);
}

void findPasswordPage(const WebContext&, const Request&, Response& res)
{
    sendPage(res, QString::fromUtf8("忘记密码"),
             QString::fromUtf8("<h2>忘记密码</h2><p>请联系系统管理员重置密码。</p>"));
}

// The name from the address goes through UpdateFolder::filePath, which gives an empty path for a
// refused name, a missing file or a disabled folder. All of these, and a file that cannot be
// opened, end in the same 404.
void updateFile(const WebContext& web, const Request& req, Response& res)
{
    const QString path = web.sv.updates.filePath(qstr(req.matches[1]));
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        res.status = 404;
        return;
    }
    // The file is read into memory as a whole before it is sent, so each request needs memory for
    // its full size.
    const QByteArray content = f.readAll();
    web.sv.log.info(
        QStringLiteral("web %1: update file %2").arg(qstr(req.remote_addr), qstr(req.matches[1])));
    res.set_content(content.constData(), std::size_t(content.size()), "application/octet-stream");
}

// ---------------------------------------------------------------------------------------------
// The control interface.

// Whether the caller may use the control interface; answers 403 when not.
bool adminAllowed(const WebContext& web, const Request& req, Response& res)
{
    bool ok = false;
    if (!web.options.adminToken.isEmpty()) {
        // The header wins over the query parameter when both are sent. If neither is there, the
        // token is empty and sameToken refuses it.
        const std::string token = req.has_header("X-Admin-Token") ? req.get_header_value("X-Admin-Token")
                                                                  : req.get_param_value("token");
        // A token does not replace the loopback rule: on a loopback bind the caller must meet
        // both. On any other bind the token alone decides.
        ok = sameToken(token, web.options.adminToken) && (web.loopback ? isLoopback(req.remote_addr) : true);
    } else {
        ok = web.loopback && isLoopback(req.remote_addr);
    }
    if (!ok) {
        res.status = 403;
        res.set_content("forbidden\n", "text/plain");
    }
    return ok;
}

void done(Response& res, const QByteArray& json = "{\"ok\":true}")
{
    res.set_content(json.constData(), std::size_t(json.size()), "application/json");
}

void setSwitch(const WebContext& web, const Request& req, Response& res, std::atomic<bool>& target,
               const char* what)
{
    // Only "0" switches off. A missing or empty parameter, or any other text, switches on, so a
    // bare POST enables the fault.
    const bool on = param(req, "on") != QLatin1String("0");
    target.store(on);
    web.sv.log.info(QStringLiteral("control: %1 %2")
                        .arg(QLatin1String(what), on ? QStringLiteral("on") : QStringLiteral("off")));
    done(res);
}

void adminStats(const WebContext& web, const Request&, Response& res)
{
    done(res, web.sv.control.statsJson());
}

void adminSilent(const WebContext& web, const Request& req, Response& res)
{
    setSwitch(web, req, res, web.sv.control.silent, "silent");
}

void adminRefuseLogins(const WebContext& web, const Request& req, Response& res)
{
    setSwitch(web, req, res, web.sv.control.refuseLogins, "refuse logins");
}

// The connections belong to the owner of the hooks, so this handler only asks for the drop and
// reports success once the hook has returned.
void adminDrop(const WebContext& web, const Request&, Response& res)
{
    web.sv.log.info(QStringLiteral("control: dropping every connection"));
    web.hooks.dropConnections();
    done(res);
}

// Sends one deliberately bad frame through the raw hook. An unknown fault name returns before the
// log line, so only injected frames are logged.
void adminInject(const WebContext& web, const Request& req, Response& res)
{
    const QString fault = param(req, "fault");
    if (fault == QLatin1String("garbage")) {
        web.hooks.sendRawToAll(WebServer::garbageFrame());
    } else if (fault == QLatin1String("overrun")) {
        web.hooks.sendRawToAll(WebServer::overrunFrame(std::uint8_t(param(req, "type").toInt())));
    } else {
        res.status = 400;
        res.set_content("fault must be garbage or overrun\n", "text/plain");
        return;
    }
    web.sv.log.info(QStringLiteral("control: injected a %1 frame").arg(fault));
    done(res);
}

void adminPush(const WebContext& web, const Request& req, Response& res)
{
    const QString kindText = param(req, "kind");
    // Takes the first character only. 0 means no kind was given: it is passed on to next as it is,
    // while make gets 'N' instead.
    const char kind = kindText.isEmpty() ? 0 : char(kindText[0].toLatin1());
    // A missing count means 1 and the rest is held to 1 to 20: 50 becomes 20, and text that is not
    // a number reads as 0 and becomes 1.
    const int count = std::clamp(param(req, "count").isEmpty() ? 1 : param(req, "count").toInt(), 1, 20);
    const auto snap = web.sv.engine.snapshot();
    std::vector<PushMessage> messages;
    for (int i = 0; i < count; ++i) {
        // A title makes every message in the batch carry the caller's own text, cut to 200 and
        // 1000 characters. Without one, the feed supplies each message.
        if (req.has_param("title"))
            messages.push_back(web.sv.feed.make(*snap, kind ? kind : 'N', param(req, "title").left(200),
                                                param(req, "body").left(1000)));
        else
            messages.push_back(web.sv.feed.next(*snap, kind));
    }
    // The batch goes to the hook in one call, after all its messages have been made from the same
    // snapshot.
    web.hooks.push(messages);
    done(res);
}

void adminTradingDate(const WebContext& web, const Request& req, Response& res)
{
    const int day = dayFromDate(param(req, "date").toInt());
    // Checked before the clock is touched, so a refused date leaves the simulation as it was.
    if (day == kNoDay || !isTradingDay(day)) {
        res.status = 400;
        res.set_content("date must be a trading day YYYYMMDD\n", "text/plain");
        return;
    }
    web.sv.engine.clock().setDay(day);
    // Follows the clock change so that the refresh already works with the new day.
    web.hooks.refreshMarket();
    web.sv.log.info(QStringLiteral("control: trading date set to %1").arg(dateFromDay(day)));
    done(res);
}

void adminClock(const WebContext& web, const Request& req, Response& res)
{
    SimClock& clock = web.sv.engine.clock();
    const SimClock::Now now = clock.now();
    const std::int32_t time = param(req, "time").toInt();
    // Without a speed parameter the current speed is kept, so setting only the time does not
    // disturb it.
    const double speed = req.has_param("speed") ? param(req, "speed").toDouble() : clock.speed();
    if (!req.has_param("time") || !validTime(time) || speed < 0) {
        res.status = 400;
        res.set_content("time must be HHMMSS, speed not negative\n", "text/plain");
        return;
    }
    // The day comes from the reading taken above; only the time and the speed change. A time of
    // 093000 is handed over as 34200 seconds.
    clock.set(now.day, secondsOfTime(time), speed);
    web.hooks.refreshMarket();
    web.sv.log.info(QStringLiteral("control: clock set to %1 at speed %2").arg(time).arg(speed));
    done(res);
}

// ---------------------------------------------------------------------------------------------

enum class Method
{
    Get,
    Post
};

enum class Access
{
    Anyone,
    Admin // the control interface: loopback only, or with the token
};

struct Route
{
    Method method;
    const char* pattern;
    // Checked centrally in routes before the handler runs, so a control handler has no test of its
    // own and depends on being marked Admin here.
    Access access;
    // A plain function pointer, which keeps the table constexpr; whatever a handler needs must
    // therefore come through the WebContext.
    void (*handle)(const WebContext&, const Request&, Response&);
};

// httplib tries patterns in the order they were added and each must match the whole path, so
// "/news" does not catch "/news/5". Parentheses capture what handlers read as matches[1], and
// [^/]+ keeps an update file name to one path segment.
constexpr Route kRoutes[] = {
    {Method::Get, "/Ashx/Login.ashx", Access::Anyone, loginAshx},
    {Method::Get, "/", Access::Anyone, homePage},
    {Method::Get, "/market", Access::Anyone, marketPage},
    {Method::Get, "/news", Access::Anyone, newsPage},
    {Method::Get, R"(/news/(\d+))", Access::Anyone, newsItemPage},
    {Method::Get, "/research", Access::Anyone, researchPage},
    {Method::Get, "/account", Access::Anyone, accountPage},
    {Method::Get, "/help", Access::Anyone, helpPage},
    {Method::Get, "/Register/Register.aspx", Access::Anyone, registerForm},
    {Method::Post, "/Register/Register.aspx", Access::Anyone, registerUser},
    {Method::Get, "/Register/FindPwd.aspx", Access::Anyone, findPasswordPage},
    {Method::Get, R"(/Product/Update/([^/]+))", Access::Anyone, updateFile},
    {Method::Get, "/admin/stats", Access::Admin, adminStats},
    {Method::Post, "/admin/silent", Access::Admin, adminSilent},
    {Method::Post, "/admin/refuse-logins", Access::Admin, adminRefuseLogins},
    {Method::Post, "/admin/drop", Access::Admin, adminDrop},
    {Method::Post, "/admin/inject", Access::Admin, adminInject},
    {Method::Post, "/admin/push", Access::Admin, adminPush},
    {Method::Post, "/admin/trading-date", Access::Admin, adminTradingDate},
    {Method::Post, "/admin/clock", Access::Admin, adminClock},
};

} // namespace

// Must run before the server starts listening, as start does, because handlers are added without
// any locking.
void WebServer::routes()
{
    httplib::Server& s = *m_server;
    Services& sv = m_services;

    s.set_logger([&sv](const httplib::Request& req, const httplib::Response& res) {
        // The login parameter carries the scrambled password: log the path only.
        sv.log.debug(QStringLiteral("web %1 %2 %3 -> %4")
                         .arg(qstr(req.remote_addr), qstr(req.method), qstr(req.path))
                         .arg(res.status));
    });

    // Holds references to members of this object, not to locals, so copies of it stay usable after
    // this function returns. stop joins the thread before those members go away.
    const WebContext web{m_services, m_options, m_loopback, m_hooks};
    for (const Route& route : kRoutes) {
        // The context is copied into the handler, since the local one ends with this function. The
        // route can be held by reference because kRoutes has static storage.
        auto handler = [web, &route](const Request& req, Response& res) {
            // adminAllowed has already filled in the 403 answer, so returning is enough.
            if (route.access == Access::Admin && !adminAllowed(web, req, res))
                return;
            route.handle(web, req, res);
        };
        if (route.method == Method::Get)
            s.Get(route.pattern, handler);
        else
            s.Post(route.pattern, handler);
    }
}

} // namespace sim
