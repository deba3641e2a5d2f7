// The client program itself, copied into a folder of its own with the app files, run with
// -screenshot against the in-process market simulator: it logs in with the user named in its
// environment, reaches the home window with index figures and the main window with quotes and
// writes the picture, or says in one sentence why not.

#include "foundation/CorvaneApp.h"
#include "platform/InstanceChannel.h"
#include "protocol/Records.h"
#include "simulator/Universe.h"
#include "tests/simulator/SimTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Copies the files below one folder to the same relative places below another: from/a/b.so becomes
// to/a/b.so. Folders are made only for files that are copied, so empty ones do not appear.
void copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // The Stock.DB and Log tests look at the start of this path and so apply only at the top
        // level, while the .txt test applies at any depth.
        const QString relative = QDir(from).relativeFilePath(source);
        // Runtime files of other runs stay behind.
        if (relative.startsWith(QStringLiteral("Stock.DB")) || relative.endsWith(QStringLiteral(".txt")) ||
            relative.startsWith(QStringLiteral("Log")))
            continue;
        const QString target = to + u'/' + relative;
        // QFile::copy creates no folders, so the target's folder has to exist first.
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(source, target);
        // Carries over the execute bit, which run() needs to start the copied program.
        QFile::setPermissions(target, QFile::permissions(source));
    }
}

// What one run of the program left behind. Check finished before exitCode: after a timeout the
// process was killed and its exit code says nothing about the client.
struct RunResult
{
    int exitCode = -1;
    bool finished = false;
    QString errorText;
};

// Gives each test a simulator and its own copy of the app folder, so settings, logs and pictures
// of one test never meet those of another.
class AppRunTest : public simtest::SimFixture
{
protected:
    void SetUp() override
    {
        // Has to come first: the ports written into Settings.ini below are those of the server it
        // starts.
        SimFixture::SetUp();
        // The two ini files are written after this copy, so that they replace any the built folder
        // brought along.
        copyTree(testsupport::builtAppDir(), app.path());
        const QString web = QStringLiteral("http://127.0.0.1:%1").arg(server->webPort());
        // The first arg() fills every %1 with the web address; %2 is then the lowest marker left
        // and takes the quote port.
        app.write(
            QStringLiteral("Settings.ini"),
            QStringLiteral("[Server]\nUrl1=%1\nUrl2=%1/Ashx/Login.ashx\nUrl3=%1/Register/Register.aspx\n"
                           "Url4=%1/Register/FindPwd.aspx\nServerIP1=127.0.0.1:%2\n")
                .arg(web)
                .arg(server->quotePort())
                .toUtf8());
        app.write(QStringLiteral("Config.ini"),
                  "[Server]\nPreferServer=\n[Config]\nColorSchema=0\nLogLevel=5\n");
    }

    // Starts the copied program with the given credentials and waits until it ends or the time is
    // up. The picture path directly follows -screenshot as its value, and extra arguments come
    // last.
    RunResult run(const QString& user, const QString& password, const QString& picture,
                  const QStringList& extra = {})
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Lets Qt draw without a display, so the test also runs on a machine that has no screen.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Keeps the configuration of the user who runs the tests out of the run, and the run out
        // of theirs.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), app.file(QStringLiteral("config")));
        // The single-instance channel lives in the temporary folder: one of its own per test, so
        // that parallel runs are not taken for second instances.
        QDir().mkpath(app.file(QStringLiteral("tmp")));
        env.insert(QStringLiteral("TMPDIR"), app.file(QStringLiteral("tmp")));
        // Empty strings are set too, so they override credentials that the calling environment may
        // hold.
        env.insert(QStringLiteral("TULVE_LOGIN_USER"), user);
        env.insert(QStringLiteral("TULVE_LOGIN_PASSWORD"), password);
        process.setProcessEnvironment(env);
        process.setProgram(app.file(QStringLiteral("TULVE")));
        process.setArguments(
            QStringList{QStringLiteral("-noupdate"), QStringLiteral("-screenshot"), picture} + extra);
        process.start();
        RunResult result;
        // The simulator runs on this thread: wait while serving it.
        result.finished = testsupport::waitFor([&] { return process.state() == QProcess::NotRunning; },
                                               std::chrono::seconds(150));
        if (!result.finished) {
            // After 150 seconds the program is ended by force, with up to 5 more seconds for it to
            // go, so that the QProcess is not destroyed while it still runs.
            process.kill();
            process.waitForFinished(5000);
        }
        result.exitCode = process.exitCode();
        result.errorText = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // The client's own account of a run that went wrong.
    QString runLog() const
    {
        // Added to failure messages, so a log that cannot be opened yields a placeholder instead
        // of empty text.
        QFile log(app.file(QStringLiteral("RuntimeLog.txt")));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QStringLiteral("(no log)");
    }

    testsupport::TempDir app;
};

// A run that failed: a non-zero status, the sentence on standard error and no picture.
void expectFailedWith(const RunResult& result, const QString& sentence, const QString& picture)
{
    ASSERT_TRUE(result.finished);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(result.errorText.contains(sentence)) << result.errorText.toStdString();
    EXPECT_FALSE(QFile::exists(picture));
}

TEST_F(AppRunTest, LogsInWithTheDemoUserAndPicturesTheMainWindow)
{
    const QString picture = app.file(QStringLiteral("main.png"));
    const RunResult result = run(QStringLiteral("demo"), QStringLiteral("demo123"), picture);
    // Stops here on a timeout, since the exit code and picture mean nothing without a finished
    // run.
    ASSERT_TRUE(result.finished) << runLog().toStdString();
    EXPECT_EQ(result.exitCode, 0) << result.errorText.toStdString();
    const QImage image(picture);
    ASSERT_FALSE(image.isNull());
    // The app folder is temporary; this copy outlives the test.
    image.save(testsupport::artifactsDir() + QStringLiteral("/main-window.png"));
    // Exactly one: a second web login during start-up would fail the test.
    EXPECT_EQ(server->services().control.webLoginsAccepted.load(), 1u);
    // The start-up time is in the log.
    EXPECT_TRUE(runLog().contains(QStringLiteral("启动耗时"))) << runLog().toStdString();
}

TEST_F(AppRunTest, ShowPicturesEachViewOfTheMainWindow)
{
    QString code;
    // Takes the first Shanghai security that is neither an index nor suspended. The code is padded
    // to six digits, so 1 would become 000001.
    for (const sim::SecurityProfile& p : server->engine().universe()->securities()) {
        if (p.market == protocol::kMarketShanghai && !p.index && !p.suspended) {
            code = QStringLiteral("%1").arg(p.code(), 6, 10, QLatin1Char('0'));
            break;
        }
    }
    ASSERT_FALSE(code.isEmpty());
    // Each pair is the -show value and the name of the picture it must produce.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("list"), QStringLiteral("show-list.png")},
        {QStringLiteral("rankings"), QStringLiteral("show-rankings.png")},
        {QStringLiteral("multi"), QStringLiteral("show-multi.png")},
        {QStringLiteral("detail:") + code, QStringLiteral("show-detail.png")},
        // Every view in turn, the list last: each must get its data before the next opens.
        {QStringLiteral("rankings,multi,detail:%1,%1:day,%1,list").arg(code), QStringLiteral("show-all.png")},
    };
    // Every case is a complete run with its own login. All share one app folder, so a later run
    // starts with whatever files the earlier ones left.
    for (const auto& [show, name] : cases) {
        // Names the -show value in any failure inside this pass, which otherwise would not tell
        // which case broke.
        SCOPED_TRACE(show.toStdString());
        const QString picture = app.file(name);
        const RunResult result =
            run(QStringLiteral("demo"), QStringLiteral("demo123"), picture, {QStringLiteral("-show"), show});
        ASSERT_TRUE(result.finished) << runLog().toStdString();
        EXPECT_EQ(result.exitCode, 0) << result.errorText.toStdString();
        const QImage image(picture);
        ASSERT_FALSE(image.isNull());
        image.save(testsupport::artifactsDir() + u'/' + name);
    }
}

TEST_F(AppRunTest, ShowPicturesTheQuotationScreenOnceItsChartHasData)
{
    // A Shanghai stock that trades in the simulated market.
    QString code;
    for (const sim::SecurityProfile& p : server->engine().universe()->securities()) {
        if (p.market == protocol::kMarketShanghai && !p.index && !p.suspended) {
            code = QStringLiteral("%1").arg(p.code(), 6, 10, QLatin1Char('0'));
            break;
        }
    }
    ASSERT_FALSE(code.isEmpty());
    // The bare code and the code with ":week" are two separate runs; the colon alone decides the
    // name of the picture.
    for (const QString& show : {code, code + QStringLiteral(":week")}) {
        SCOPED_TRACE(show.toStdString());
        const QString name =
            show.contains(u':') ? QStringLiteral("show-kline.png") : QStringLiteral("show-minute.png");
        const QString picture = app.file(name);
        const RunResult result =
            run(QStringLiteral("demo"), QStringLiteral("demo123"), picture, {QStringLiteral("-show"), show});
        ASSERT_TRUE(result.finished) << runLog().toStdString();
        EXPECT_EQ(result.exitCode, 0) << result.errorText.toStdString();
        const QImage image(picture);
        ASSERT_FALSE(image.isNull());
        image.save(testsupport::artifactsDir() + u'/' + name);
    }
}

TEST_F(AppRunTest, AnUnknownShowRequestEndsWithASentence)
{
    const QString picture = app.file(QStringLiteral("none.png"));
    const RunResult result = run(QStringLiteral("demo"), QStringLiteral("demo123"), picture,
                                 {QStringLiteral("-show"), QStringLiteral("list,600000:year")});
    ASSERT_NO_FATAL_FAILURE(expectFailedWith(result, QStringLiteral("-show needs"), picture));
}

TEST_F(AppRunTest, AWrongPasswordEndsWithTheServersSentence)
{
    const QString picture = app.file(QStringLiteral("none.png"));
    const RunResult result = run(QStringLiteral("demo"), QStringLiteral("wrong"), picture);
    ASSERT_NO_FATAL_FAILURE(expectFailedWith(result, QStringLiteral("The login failed: "), picture));
    EXPECT_EQ(server->services().control.webLoginsAccepted.load() +
                  server->services().control.webLoginsRefused.load(),
              0u);
}

TEST_F(AppRunTest, NoCredentialsIsACleanFailure)
{
    const QString picture = app.file(QStringLiteral("none.png"));
    const RunResult result = run(QString(), QString(), picture);
    ASSERT_NO_FATAL_FAILURE(expectFailedWith(result, QStringLiteral("TULVE_LOGIN_USER"), picture));
}

// A client of this user already runs: the second start brings it to the front, which for a
// picture run is a failure to say, not a clean exit.
TEST_F(AppRunTest, ARunningClientLeavesNoPictureAndIsAFailure)
{
    std::vector<std::uint32_t> received;
    platform::InstanceServer running([&](std::uint32_t message) { received.push_back(message); });
    // The run's TMPDIR, where its side looks for the channel.
    QDir().mkpath(app.file(QStringLiteral("tmp")));
    ASSERT_TRUE(running.listen(app.file(QStringLiteral("tmp/")) + platform::instanceChannelName()));

    const QString picture = app.file(QStringLiteral("none.png"));
    const RunResult result = run(QStringLiteral("demo"), QStringLiteral("demo123"), picture);
    ASSERT_NO_FATAL_FAILURE(
        expectFailedWith(result, QStringLiteral("Another TULVE of this user is running"), picture));
    EXPECT_TRUE(testsupport::waitFor([&] { return !received.empty(); }));
    EXPECT_EQ(received, std::vector<std::uint32_t>{foundation::UM_SHOW_INSTANCE});
    EXPECT_EQ(server->services().control.webLoginsAccepted.load(), 0u);
}

} // namespace
