// marketsim: the quote server and the vendor's web server on loopback, with a simulated market.

#include "simulator/Calendar.h"
#include "simulator/PublisherKeys.h"
#include "simulator/RarWriter.h"
#include "simulator/Simulator.h"
#include "simulator/UserStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace {

// Runs either one publisher command on files or the simulator inside a Qt event loop. A first
// argument without a leading dash goes to runCommand, whose result ends the process; otherwise
// main parses and checks the options, gathers them in a SimulatorOptions and starts the Simulator
// from it. This socket pair carries SIGTERM and SIGINT into the loop: the handler writes a byte to
// end 1, a notifier on end 0 calls quit(), and main then stops the simulator in the normal way.
// Failed commands exit with 1, bad options or a failed start with 2.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write() are allowed, so no Qt
// call, allocation or printing may be added here.
void onSignal(int)
{
    const char c = 1;
    // The result is taken only to satisfy a must-use warning; a handler has no way to act on a
    // failed write.
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}

// Turns "H:M" or "H:M:S" into seconds since midnight: "9:30" gives 9 * 3600 + 30 * 60 = 34200,
// while "24:00" is refused because the hour ends at 23. On failure *seconds keeps its old value.
bool parseTime(const QString& text, int* seconds)
{
    const QStringList parts = text.split(u':');
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    // ok3 starts true because the seconds may be absent, and then no conversion sets it.
    bool ok1 = false, ok2 = false, ok3 = true;
    const int h = parts[0].toInt(&ok1);
    const int m = parts[1].toInt(&ok2);
    const int s = parts.size() == 3 ? parts[2].toInt(&ok3) : 0;
    if (!ok1 || !ok2 || !ok3 || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
        return false;
    *seconds = h * 3600 + m * 60 + s;
    return true;
}

// The flush matters when stdout is a pipe: it would be fully buffered, and a script waiting for
// the "ready" line would not see it while the server runs.
void out(const QString& line)
{
    const QByteArray b = (line + u'\n').toUtf8();
    std::fwrite(b.constData(), 1, std::size_t(b.size()), stdout);
    std::fflush(stdout);
}

// The publisher's commands: they work on files and exit, no server runs.
//   sign FILE...          writes FILE.sig with the secret key beside marketsim
//   pack ARCHIVE FOLDER   writes a stored RAR 5 archive of the folder's contents
//   publisher-key         makes the key pair when missing and writes publisher.key beside marketsim
int runCommand(const QString& appDir, const QStringList& args)
{
    auto fail = [](const QString& why) {
        std::fprintf(stderr, "marketsim: %s\n", why.toLocal8Bit().constData());
        return 1;
    };
    const QString command = args.value(0);
    // Handled before the key is loaded, since packing needs none.
    if (command == QLatin1String("pack")) {
        // The count includes the command word itself: pack, archive, folder.
        if (args.size() != 3)
            return fail(QStringLiteral("usage: marketsim pack ARCHIVE.rar FOLDER"));
        sim::RarWriter writer;
        // The tests short-circuit, so the archive is written only once the folder is known to
        // exist and its tree was added.
        if (!QFileInfo(args[2]).isDir() || !writer.addTree(args[2]) || !writer.write(args[1]))
            return fail(QStringLiteral("cannot pack %1 into %2").arg(args[2], args[1]));
        out(QStringLiteral("marketsim: packed %1").arg(args[1]));
        return 0;
    }
    // Refused before the secret is touched, so a mistyped command cannot create a key.
    if (command != QLatin1String("sign") && command != QLatin1String("publisher-key"))
        return fail(QStringLiteral("unknown command %1 (sign, pack, publisher-key)").arg(command));
    QString why;
    const QString secretPath = QDir(appDir).filePath(QLatin1String(sim::kPublisherSecretName));
    const std::optional<QByteArray> secret = sim::LoadOrCreateSecret(secretPath, &why);
    if (!secret)
        return fail(why);
    const QString publicPath = QDir(appDir).filePath(QStringLiteral("publisher.key"));
    // Written again on each sign as well as on publisher-key, so the public file matches the
    // secret the signatures are made with.
    if (!sim::WritePublicKey(publicPath, *secret))
        return fail(QStringLiteral("cannot write %1").arg(publicPath));
    if (command == QLatin1String("publisher-key")) {
        out(QStringLiteral("marketsim: publisher key %1").arg(publicPath));
        return 0;
    }
    if (args.size() < 2)
        return fail(QStringLiteral("usage: marketsim sign FILE..."));
    // Stops at the first failure. Files before it stay signed and have already been reported, so
    // the output shows how far the run got.
    for (const QString& file : args.mid(1)) {
        if (!sim::SignFile(file, *secret, &why))
            return fail(why);
        out(QStringLiteral("marketsim: signed %1").arg(file));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come first: the application path, the argument list, the notifier and the event loop
    // all depend on it.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("marketsim"));
    const QString appDir = QCoreApplication::applicationDirPath();
    // Only the first argument decides, so "marketsim pack a.rar dir" passes {pack, a.rar, dir} on,
    // while a command word placed after an option is not run as a command.
    if (const QStringList args = QCoreApplication::arguments(); args.size() >= 2 && !args[1].startsWith(u'-'))
        return runCommand(appDir, args.mid(1));

    // Defaults are given as text, so they pass through the same conversions and range checks below
    // as values typed by the user.
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Simulated quote server and web server for the TULVE client. On start it prints the ports it\n"
        "listens on (\"marketsim: quote port N\", \"marketsim: web port N\", then \"marketsim: ready\").\n"
        "Publishing updates: \"marketsim sign FILE...\" signs files with the secret key beside marketsim,\n"
        "\"marketsim pack ARCHIVE.rar FOLDER\" packs a folder, \"marketsim publisher-key\" writes "
        "publisher.key."));
    p.addHelpOption();
    const QCommandLineOption quotePort(QStringLiteral("quote-port"),
                                       QStringLiteral("TCP port of the quote protocol (0: any free port)."),
                                       QStringLiteral("port"), QStringLiteral("9980"));
    const QCommandLineOption webPort(QStringLiteral("web-port"),
                                     QStringLiteral("HTTP port of the web server (0: any free port)."),
                                     QStringLiteral("port"), QStringLiteral("8080"));
    const QCommandLineOption bind(
        QStringLiteral("bind"),
        QStringLiteral("Address to listen on. The control interface (/admin) is off on addresses other than "
                       "loopback unless --admin-token is given."),
        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption seed(
        QStringLiteral("seed"),
        QStringLiteral("Seed of the simulated market; the same seed gives the same market."),
        QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption securities(
        QStringLiteral("securities"),
        QStringLiteral(
            "Number of securities of both markets, indexes included (about 4/9 Shanghai, 5/9 Shenzhen)."),
        QStringLiteral("n"), QStringLiteral("4500"));
    const QCommandLineOption years(QStringLiteral("history-years"), QStringLiteral("Years of daily history."),
                                   QStringLiteral("n"), QStringLiteral("8"));
    const QCommandLineOption date(QStringLiteral("date"),
                                  QStringLiteral("Simulated calendar date YYYYMMDD (default: today; a "
                                                 "weekend or holiday shows the trading day before, closed)."),
                                  QStringLiteral("date"));
    const QCommandLineOption startTime(
        QStringLiteral("start-time"),
        QStringLiteral("Simulated time of day to start at, HH:MM[:SS], or \"now\". Default \"auto\": the "
                       "real time during trading hours, else 10:00 so that a session is running."),
        QStringLiteral("time"), QStringLiteral("auto"));
    const QCommandLineOption speed(
        QStringLiteral("speed"), QStringLiteral("Simulated seconds per real second (0 freezes the market)."),
        QStringLiteral("factor"), QStringLiteral("1"));
    const QCommandLineOption users(
        QStringLiteral("users"), QStringLiteral("Users file: lines \"name id hash\" (see --hash-password)."),
        QStringLiteral("file"), QDir(appDir).filePath(QStringLiteral("marketsim-users.txt")));
    const QCommandLineOption updates(
        QStringLiteral("updates"),
        QStringLiteral(
            "Folder of update files offered to the client's update check and under /Product/Update/."),
        QStringLiteral("folder"));
    const QCommandLineOption push(QStringLiteral("push-interval"),
                                  QStringLiteral("Seconds between pushed messages (0: none)."),
                                  QStringLiteral("seconds"), QStringLiteral("60"));
    const QCommandLineOption logLevel(
        QStringLiteral("log-level"),
        QStringLiteral("error, warn, info (connections, logins) or debug (every request)."),
        QStringLiteral("level"), QStringLiteral("info"));
    const QCommandLineOption token(
        QStringLiteral("admin-token"),
        QStringLiteral("Token that every control call must carry (header X-Admin-Token); needed to use "
                       "/admin when not bound to loopback."),
        QStringLiteral("token"));
    const QCommandLineOption hash(
        QStringLiteral("hash-password"),
        QStringLiteral("Read a password from standard input, print its hash for a users file, and exit."));
    // An option missing from this list is unknown to the parser, so a new one must be added here
    // too.
    for (const auto& o : {quotePort, webPort, bind, seed, securities, years, date, startTime, speed, users,
                          updates, push, logLevel, token, hash})
        p.addOption(o);
    // Ends the process itself on --help or an unknown option; the code below sees only arguments
    // that parsed.
    p.process(app);

    // Comes before the other values are checked, so it works without a valid server setup. Reading
    // standard input keeps the password out of the process list and the shell history.
    if (p.isSet(hash)) {
        std::string password;
        std::getline(std::cin, password);
        const QByteArray h = sim::UserStore::hashPassword(QByteArray::fromStdString(password));
        if (h.isEmpty())
            return 1;
        out(QString::fromLatin1(h));
        return 0;
    }

    sim::SimulatorOptions o;
    auto fail = [](const QString& why) {
        std::fprintf(stderr, "marketsim: %s\n", why.toLocal8Bit().constData());
        return 2;
    };
    bool ok = false;
    o.quotePort = quint16(p.value(quotePort).toUInt(&ok));
    // The cast to quint16 wraps, 70000 becoming 4464, so the range is tested on the full value.
    // Negative text already fails in toUInt.
    if (!ok || p.value(quotePort).toUInt() > 65535)
        return fail(QStringLiteral("bad --quote-port"));
    o.webPort = quint16(p.value(webPort).toUInt(&ok));
    if (!ok || p.value(webPort).toUInt() > 65535)
        return fail(QStringLiteral("bad --web-port"));
    o.bind = p.value(bind);
    // Only a literal IP address parses; a host name gives a null address and is refused.
    if (QHostAddress(o.bind).isNull())
        return fail(QStringLiteral("bad --bind address"));
    o.seed = p.value(seed).toULongLong(&ok);
    if (!ok)
        return fail(QStringLiteral("bad --seed"));
    o.securities = p.value(securities).toInt(&ok);
    if (!ok || o.securities < 40 || o.securities > 9000)
        return fail(QStringLiteral("--securities must be 40 to 9000"));
    o.historyYears = p.value(years).toInt(&ok);
    if (!ok || o.historyYears < 1 || o.historyYears > 20)
        return fail(QStringLiteral("--history-years must be 1 to 20"));
    const QDateTime now = QDateTime::currentDateTime();
    // Packs the date as decimal YYYYMMDD, 15 March 2024 becoming 20240315, the same form that
    // --date takes.
    const int today =
        sim::dayFromDate(now.date().year() * 10000 + now.date().month() * 100 + now.date().day());
    o.startDay = today;
    if (p.isSet(date)) {
        // Text that is not a number becomes 0 here, so rejecting it rests on dayFromDate answering
        // kNoDay.
        o.startDay = sim::dayFromDate(p.value(date).toInt());
        if (o.startDay == sim::kNoDay)
            return fail(QStringLiteral("bad --date (YYYYMMDD)"));
    }
    const QString st = p.value(startTime);
    const int realSeconds = now.time().msecsSinceStartOfDay() / 1000;
    if (st == QLatin1String("now")) {
        o.startSeconds = realSeconds;
    } else if (st == QLatin1String("auto")) {
        // Both sessions are half-open: the opening second counts as trading, the closing second
        // does not. The day tested is the simulated one, so a --date on a trading day follows the
        // real clock even at a weekend.
        const bool trading = sim::isTradingDay(o.startDay) &&
                             ((realSeconds >= sim::kOpenSeconds && realSeconds < sim::kNoonSeconds) ||
                              (realSeconds >= sim::kAfternoonSeconds && realSeconds < sim::kCloseSeconds));
        // Outside the sessions the start is 36000, which is 10:00. Only "auto" without --date then
        // moves the day back: on a Saturday at 10:30 the market starts at 10:00 on the last
        // trading day. An explicit --date stays where it was put.
        o.startSeconds = trading ? realSeconds : 10 * 3600;
        // A weekend or holiday demo shows the last session.
        if (!sim::isTradingDay(o.startDay) && !p.isSet(date))
            o.startDay = sim::tradingDayOnOrBefore(o.startDay);
    } else if (!parseTime(st, &o.startSeconds)) {
        return fail(QStringLiteral("bad --start-time (HH:MM[:SS], now or auto)"));
    }
    o.speed = p.value(speed).toDouble(&ok);
    if (!ok || o.speed < 0 || o.speed > 3600)
        return fail(QStringLiteral("--speed must be 0 to 3600"));
    o.usersFile = p.value(users);
    o.updatesDir = p.value(updates);
    o.pushIntervalSeconds = p.value(push).toDouble(&ok);
    if (!ok || o.pushIntervalSeconds < 0)
        return fail(QStringLiteral("bad --push-interval"));
    if (!sim::SimLog::parseLevel(p.value(logLevel), &o.logLevel))
        return fail(QStringLiteral("--log-level must be error, warn, info or debug"));
    o.adminToken = p.value(token);

    // The pair and its notifier exist before the handlers are installed, so onSignal never writes
    // to descriptor -1. If the pair cannot be made, both signals keep their default action and end
    // the process without stop(). A signal during start() is not lost: its byte waits in the
    // socket until exec() runs.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }

    // Declared after app, so it is destroyed while the application object still exists.
    sim::Simulator simulator(o);
    QString error;
    if (!simulator.start(&error))
        return fail(error);
    // The ports are asked of the running simulator, not taken from the options, because 0 there
    // means any free port. "ready" comes last, so a reader that has seen it already knows both
    // ports.
    out(QStringLiteral("marketsim: quote port %1").arg(simulator.quotePort()));
    out(QStringLiteral("marketsim: web port %1").arg(simulator.webPort()));
    out(QStringLiteral("marketsim: ready"));
    const int rc = app.exec();
    // Reached after quit() ends the loop, so shutdown runs here in ordinary code and not in the
    // signal handler.
    simulator.stop();
    return rc;
}
