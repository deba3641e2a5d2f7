// tulve-cli: the quote client on the command line. Logs in to a quote server with the desktop
// client's protocol and store code and prints what it asked for as CSV on standard output.

#include "cli/CliSession.h"
#include "cli/Commands.h"
#include "store/BarAssembly.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

// Turns the command line into a command with checked options, obtains a password, then opens one
// session and runs a single command function that writes CSV to standard output. Each stage
// returns from main at its first problem, so nothing is sent to the server until the command, its
// options and its security codes have passed their checks. Problems go to standard error, which
// keeps the CSV stream free of them. The exit status is 2 for a command line that cannot be used,
// 1 for other failures here, and otherwise whatever the command function returned.
const char* const kUsage =
    "usage: tulve-cli [--server HOST:PORT] --user NAME [--password-file FILE] COMMAND ...\n"
    "  list [--market sh|sz|all] [--category index|a|b|sme|growth]\n"
    "  quotes CODE...\n"
    "  kline CODE --period 1|5|15|30|60|day|week|month --count N [--adjust none|forward|backward]\n"
    "        [--indicators NAME[:P1,P2...],...]   further columns NAME.LINE, e.g. MACD,KDJ:9,3,3\n"
    "  formula FILE.lua CODE --period ... --count N [--adjust ...]   date, close and the outputs\n"
    "  ticks CODE\n"
    "  ranking [--market sh|sz|all] [--category index|a|b|sme|growth]   (default: all, a)\n"
    "  watchlist get\n"
    "  watchlist put CODE...\n"
    "CODE is 600000, sh600000 or sz000001. The password comes from TULVE_PASSWORD, --password-file\n"
    "or the terminal. Without --server the servers of Settings.ini beside the program are used.\n";

// Returns the code it was given, so that a caller can report and leave main in one statement.
int fail(const QString& sentence, int code = 1)
{
    std::fprintf(stderr, "tulve-cli: %s\n", sentence.toLocal8Bit().constData());
    return code;
}

int usage(const QString& problem)
{
    std::fprintf(stderr, "tulve-cli: %s\n%s", problem.toLocal8Bit().constData(), kUsage);
    return 2;
}

// Reads a line from the terminal without echo. Nothing when there is no terminal.
std::optional<QString> askPassword()
{
    // The controlling terminal is opened directly, so the prompt works when standard input or
    // output is redirected and never lands in the CSV.
    FILE* tty = std::fopen("/dev/tty", "r+");
    if (!tty)
        return std::nullopt;
    const int fd = fileno(tty);
    termios saved{};
    // When the attributes cannot be read there is nothing valid to restore, so echo is then left
    // alone both here and after the read.
    const bool isTerminal = tcgetattr(fd, &saved) == 0;
    if (isTerminal) {
        termios quiet = saved;
        // Only ECHO is cleared. Line mode stays on, so backspace still works and the read ends at
        // Enter.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also discards input typed before the prompt that has not been read yet.
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    std::fputs("Password: ", tty);
    // The prompt has no newline to push it out, and a stream open for update needs a flush between
    // writing and reading.
    std::fflush(tty);
    char line[256] = {};
    // The result is kept rather than acted on, so that the echo is restored and the stream closed
    // on failure too. At most 255 bytes are taken, line end included.
    const bool read = std::fgets(line, sizeof line, tty) != nullptr;
    if (isTerminal)
        tcsetattr(fd, TCSAFLUSH, &saved);
    // The user's Enter was not echoed, so the cursor is still on the prompt's line.
    std::fputs("\n", tty);
    std::fclose(tty);
    // End of input gives nothing, while a bare Enter gives an empty string, which the caller
    // accepts as the password.
    if (!read)
        return std::nullopt;
    QString text = QString::fromLocal8Bit(line);
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    // Must exist before the session, which waits by running the event loop, and before
    // applicationDirPath is asked for.
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);

    QString server, user, passwordFile;
    QStringList rest;
    // First pass: the options common to all commands are taken wherever they stand, and everything
    // else keeps its order in rest for the command's own parsing. When such an option is repeated,
    // the last value wins.
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the following argument whatever it looks like and moves i onto it, so the loop's
        // own increment steps past the value.
        const auto value = [&](QString& into) {
            if (i + 1 >= args.size())
                return false;
            into = args[++i];
            return true;
        };
        if (a == u"--help" || a == u"-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == u"--server") {
            if (!value(server))
                return usage(QStringLiteral("--server needs HOST:PORT."));
        } else if (a == u"--user") {
            if (!value(user))
                return usage(QStringLiteral("--user needs a name."));
        } else if (a == u"--password-file") {
            if (!value(passwordFile))
                return usage(QStringLiteral("--password-file needs a file."));
        } else if (a == u"--password" || a.startsWith(u"--password=")) {
            return usage(QStringLiteral("there is no password option (the process list would show it); use "
                                        "TULVE_PASSWORD or --password-file."));
        } else {
            // Unknown options land here as well and are caught later as surplus arguments; "list
            // --foo" ends in "list takes no argument --foo".
            rest << a;
        }
    }
    if (rest.isEmpty())
        return usage(QStringLiteral("no command given."));
    if (user.isEmpty())
        return usage(QStringLiteral("--user is required."));

    // The command and its options, checked before anything goes over the network.
    const QString command = rest.takeFirst();
    cli::ListOptions listOptions;
    // The count of 0 is only a placeholder: kline and formula replace it with a checked value of 1
    // to 10000.
    cli::KLineOptions klineOptions{store::kPeriodDay, 0, store::kAdjustNone, {}};
    QStringList codes;
    QString formulaFile;
    // Takes one named option and its value out of rest. An absent option is a success that leaves
    // the caller's default; only a name without a value after it fails. For kline, rest "600000
    // --period day --count 5" shrinks to "600000", so the argument counts checked below see
    // positional arguments only. A second occurrence stays in rest and fails those checks.
    const auto option = [&](const QString& name, QString& into) {
        const qsizetype at = rest.indexOf(name);
        if (at < 0)
            return true;
        if (at + 1 >= rest.size())
            return false;
        into = rest[at + 1];
        rest.remove(at, 2);
        return true;
    };
    if (command == u"list" || command == u"ranking") {
        QString market = QStringLiteral("all"), category;
        if (!option(QStringLiteral("--market"), market) || !option(QStringLiteral("--category"), category))
            return usage(QStringLiteral("an option of %1 lacks its value.").arg(command));
        // "all" matches neither branch and leaves the market at -1, both.
        if (market == u"sh")
            listOptions.market = 0;
        else if (market == u"sz")
            listOptions.market = 1;
        else if (market != u"all")
            return usage(QStringLiteral("--market must be sh, sz or all."));
        const QStringList names{QStringLiteral("index"), QStringLiteral("a"), QStringLiteral("b"),
                                QStringLiteral("sme"), QStringLiteral("growth")};
        // Parallel to names, so the two must change together: "sme" is at index 3 and gives 0x80,
        // "growth" at index 4 gives 0x40.
        const std::uint8_t bits[] = {0x01, 0x02, 0x04, 0x80, 0x40};
        // Without a category the 0 stays, which list reads as any category and ranking as A
        // shares.
        if (!category.isEmpty()) {
            const qsizetype k = names.indexOf(category);
            if (k < 0)
                return usage(QStringLiteral("--category must be index, a, b, sme or growth."));
            listOptions.category = bits[k];
        }
        if (!rest.isEmpty())
            return usage(QStringLiteral("%1 takes no argument %2.").arg(command, rest.first()));
    } else if (command == u"kline" || command == u"formula") {
        // Period and count have no default: left empty, they fail the lookup and the number
        // conversion below.
        QString period, count, adjust = QStringLiteral("none"), indicators;
        // For formula, --indicators is deliberately not extracted here; it remains in rest and
        // breaks the two-argument check.
        if (!option(QStringLiteral("--period"), period) || !option(QStringLiteral("--count"), count) ||
            !option(QStringLiteral("--adjust"), adjust) ||
            (command == u"kline" && !option(QStringLiteral("--indicators"), indicators)))
            return usage(QStringLiteral("an option of %1 lacks its value.").arg(command));
        const QStringList periods{QStringLiteral("1"),    QStringLiteral("5"),    QStringLiteral("15"),
                                  QStringLiteral("30"),   QStringLiteral("60"),   QStringLiteral("day"),
                                  QStringLiteral("week"), QStringLiteral("month")};
        // Same order as periods; "week" at index 6 selects kPeriodWeek.
        const int commands[] = {store::kPeriod1Min,  store::kPeriod5Min,  store::kPeriod15Min,
                                store::kPeriod30Min, store::kPeriod60Min, store::kPeriodDay,
                                store::kPeriodWeek,  store::kPeriodMonth};
        const qsizetype p = periods.indexOf(period);
        if (p < 0)
            return usage(QStringLiteral("--period must be 1, 5, 15, 30, 60, day, week or month."));
        klineOptions.periodCommand = commands[p];
        bool ok = false;
        klineOptions.count = count.toInt(&ok);
        if (!ok || klineOptions.count < 1 || klineOptions.count > 10000)
            return usage(QStringLiteral("--count must be a number from 1 to 10000."));
        if (adjust == u"none")
            klineOptions.adjustCommand = store::kAdjustNone;
        else if (adjust == u"forward")
            klineOptions.adjustCommand = store::kAdjustForward;
        else if (adjust == u"backward")
            klineOptions.adjustCommand = store::kAdjustBackward;
        else
            return usage(QStringLiteral("--adjust must be none, forward or backward."));
        QString problem;
        if (!indicators.isEmpty() && !cli::ParseIndicators(indicators, klineOptions.indicators, problem))
            return usage(problem);
        if (command == u"formula") {
            if (rest.size() != 2)
                return usage(QStringLiteral("formula takes a formula file and one code."));
            // With the file taken off, rest holds just the code, as it does for kline.
            formulaFile = rest.takeFirst();
        } else if (rest.size() != 1) {
            return usage(QStringLiteral("kline takes one code."));
        }
        codes = rest;
    } else if (command == u"quotes" || command == u"ticks") {
        if (rest.isEmpty() || (command == u"ticks" && rest.size() != 1))
            return usage(QStringLiteral("%1 needs %2.")
                             .arg(command, command == u"ticks" ? QStringLiteral("one code")
                                                               : QStringLiteral("codes")));
        codes = rest;
    } else if (command == u"watchlist") {
        // The get or put word stays at the front of rest, where the code check and the final
        // dispatch look for it.
        if (rest.isEmpty() || (rest.first() != u"get" && rest.first() != u"put"))
            return usage(QStringLiteral("watchlist needs get or put."));
        if (rest.first() == u"get" && rest.size() != 1)
            return usage(QStringLiteral("watchlist get takes no code."));
        if (rest.first() == u"put" && rest.size() < 2)
            return usage(QStringLiteral("watchlist put needs codes."));
    } else {
        // Unknown names have to stop here, because the dispatch at the end treats whatever it does
        // not name as watchlist.
        return usage(QStringLiteral("unknown command %1.").arg(command));
    }
    // The parsed value is dropped; the commands receive the text. Checking now means a mistyped
    // code is reported before any password prompt.
    for (const QString& c : codes)
        if (!cli::ParseCode(c))
            return fail(QStringLiteral("Unknown security code: %1.").arg(c));
    if (command == u"watchlist")
        for (const QString& c : rest.mid(1))
            if (!cli::ParseCode(c))
                return fail(QStringLiteral("Unknown security code: %1.").arg(c));

    // The password: never an option, so that the process list does not show it.
    QString password;
    // The sources are tried in the order file, environment, terminal. A named file that cannot be
    // opened is an error and does not fall through to the next source.
    if (!passwordFile.isEmpty()) {
        QFile file(passwordFile);
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("Cannot read the password file %1.").arg(passwordFile));
        // Only the first line counts, and only line-end characters are trimmed, so spaces belong
        // to the password.
        password = QString::fromUtf8(file.readLine());
        while (password.endsWith(u'\n') || password.endsWith(u'\r'))
            password.chop(1);
    } else if (qEnvironmentVariableIsSet("TULVE_PASSWORD")) {
        // A variable that is set but empty still counts, giving an empty password without a
        // prompt.
        password = qEnvironmentVariable("TULVE_PASSWORD");
    } else if (const std::optional<QString> typed = askPassword()) {
        password = *typed;
    } else {
        return fail(QStringLiteral("No password: set TULVE_PASSWORD or use --password-file."));
    }

    // A local of main, so every return below runs its destructor, which logs out and closes.
    cli::CliSession session(QCoreApplication::applicationDirPath());
    if (!server.isEmpty()) {
        // The last colon separates the port, so the host may contain colons: "::1:9000" gives host
        // "::1" and port 9000. With no colon, or nothing before it, ok stays false and the text is
        // refused.
        const qsizetype colon = server.lastIndexOf(u':');
        bool ok = false;
        const int port = colon > 0 ? server.mid(colon + 1).toInt(&ok) : 0;
        if (!ok || port <= 0 || port > 65535)
            return usage(QStringLiteral("--server must be HOST:PORT."));
        session.SetServer(server.left(colon), port);
    }

    QString error;
    // The order matters, since each step needs the one before it; evaluation stops at the first
    // failure, whose sentence is then in error.
    if (!session.Connect(error) || !session.Login(user, password, error) || !session.LoadBasics(error))
        return fail(error);

    QTextStream out(stdout);
    // The CSV is UTF-8 whatever the locale, unlike the messages on standard error.
    out.setEncoding(QStringConverter::Utf8);
    int rc = 0;
    // The parsing above guarantees at least one code wherever codes.first() is used, and a
    // non-empty rest for watchlist.
    if (command == u"list")
        rc = cli::ListCommand(session, listOptions, out, error);
    else if (command == u"quotes")
        rc = cli::QuotesCommand(session, codes, out, error);
    else if (command == u"kline")
        rc = cli::KLineCommand(session, codes.first(), klineOptions, out, error);
    else if (command == u"formula")
        rc = cli::FormulaCommand(session, formulaFile, codes.first(), klineOptions, out, error);
    else if (command == u"ticks")
        rc = cli::TicksCommand(session, codes.first(), out, error);
    else if (command == u"ranking")
        rc = cli::RankingCommand(session, listOptions, out, error);
    else if (rest.first() == u"get")
        rc = cli::WatchlistGetCommand(session, out, error);
    else
        rc = cli::WatchlistPutCommand(session, rest.mid(1), out, error);
    // Flushed before the result is examined, so rows written before a failure come out ahead of
    // the error sentence.
    out.flush();
    if (rc != 0)
        return fail(error, rc);
    return 0;
}
