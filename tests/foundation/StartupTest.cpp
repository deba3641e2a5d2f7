// Start-up of the built client, run as a real process in an app folder of its own.

#include "foundation/CorvaneApp.h"
#include "platform/InstanceChannel.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using testsupport::TempDir;
using testsupport::waitFor;

namespace {

// A private copy of the client with its own configuration, temporary folder and log, so that runs
// do not meet an instance or settings outside the test. It owns the processes it starts and ends
// them in its destructor, so a failed assertion leaves no client running.
class AppFolder
{
public:
    AppFolder()
    {
        const QString exe = dir.file(QStringLiteral("TULVE"));
        // EXPECT is used because ASSERT returns from the function, which a constructor does not
        // allow.
        EXPECT_TRUE(QFile::copy(testsupport::builtAppDir() + QStringLiteral("/TULVE"), exe));
        QFile::setPermissions(exe, QFile::permissions(exe) | QFile::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.file(QStringLiteral("config")));
        env.insert(QStringLiteral("TMPDIR"), dir.path()); // keeps the instance channel to this test
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    ~AppFolder()
    {
        // This runs before the members are destroyed, so the processes are ended while dir still
        // exists. Waiting after the kill lets QProcess see the exit before it is deleted.
        for (QProcess* p : processes) {
            p->kill();
            p->waitForFinished(5000);
            delete p;
        }
    }

    // No screen at all: a run that tried to open a window would fail.
    QProcessEnvironment noDisplay() const
    {
        QProcessEnvironment e = env;
        e.remove(QStringLiteral("DISPLAY"));
        e.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // The offscreen platform would let a window open without a screen; xcb needs a display.
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return e;
    }

    // The process is listed before it starts, so the destructor cleans it up even when starting
    // fails. The pointer stays owned by AppFolder; callers must not delete it.
    QProcess* start(const QStringList& arguments, const QProcessEnvironment& environment)
    {
        auto* p = new QProcess;
        processes.push_back(p);
        p->setProcessEnvironment(environment);
        p->setProgram(dir.file(QStringLiteral("TULVE")));
        p->setArguments(arguments);
        p->setWorkingDirectory(dir.path());
        p->start();
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }
    QProcess* start(const QStringList& arguments) { return start(arguments, env); }

    // False means that 20 seconds passed. A crashed process also counts as finished, which is why
    // the tests look at the exit code or exit status afterwards.
    static bool finished(QProcess* p)
    {
        return waitFor([p] { return p->state() == QProcess::NotRunning; }, std::chrono::seconds(20));
    }

    // Reads the file at each call, so a waiting test sees what the running client has added since.
    QString log() const
    {
        return QString::fromUtf8(testsupport::readAll(dir.file(QStringLiteral("RuntimeLog.txt"))));
    }

    TempDir dir;
    QProcessEnvironment env;
    std::vector<QProcess*> processes;
};

TEST(Startup, SetStartUpAddsAndRemovesTheEntryWithoutAWindow)
{
    AppFolder app;
    const QProcessEnvironment noDisplay = app.noDisplay();
    // XDG_CONFIG_HOME points at the config folder here, and desktop sessions look for autostart
    // entries in its autostart subfolder.
    const QString entry = app.dir.file(QStringLiteral("config/autostart/TULVE.desktop"));

    QProcess* on = app.start({QStringLiteral("-setStartUp"), QStringLiteral("1")}, noDisplay);
    ASSERT_TRUE(AppFolder::finished(on));
    EXPECT_EQ(on->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(on->exitCode(), 0);
    const QString desktop = QString::fromUtf8(testsupport::readAll(entry));
    // The entry has to name this very copy of the program, in quotes so that a path with spaces
    // still works.
    EXPECT_TRUE(desktop.contains(QStringLiteral("Exec=\"%1/TULVE\" -autoLogin").arg(app.dir.path())))
        << desktop.toStdString();
    // The switch is handled without a log file being created.
    EXPECT_FALSE(QFileInfo::exists(app.dir.file(QStringLiteral("RuntimeLog.txt"))));

    // Depends on the entry written by the first run; without it the final check would prove
    // nothing.
    QProcess* off = app.start({QStringLiteral("-setStartUp"), QStringLiteral("0")}, noDisplay);
    ASSERT_TRUE(AppFolder::finished(off));
    EXPECT_EQ(off->exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(entry));
}

TEST(Startup, SecondInstanceBringsTheFirstForwardAndExits)
{
    AppFolder app;
    app.start({QStringLiteral("-noupdate")});
    // The second process may start only once the first is up, or the two would race to be the
    // first instance.
    ASSERT_TRUE(waitFor([&] { return app.log().contains(QStringLiteral("TULVE started")); },
                        std::chrono::seconds(20)));

    QProcess* second = app.start({});
    ASSERT_TRUE(AppFolder::finished(second));
    EXPECT_EQ(second->exitCode(), 0);
    // The first client handles the message in its own time, so its log line may come after the
    // second process has ended.
    ASSERT_TRUE(waitFor([&] { return app.log().contains(QStringLiteral("UM_SHOW_INSTANCE")); }));
    // Both processes run in the same folder and would write to the same log, so a count of one
    // shows that the second did not start up fully.
    EXPECT_EQ(app.log().count(QStringLiteral("TULVE started")), 1);
}

TEST(Startup, AskedToQuitThroughTheInstanceChannelItEnds)
{
    AppFolder app;
    QProcess* client = app.start({QStringLiteral("-noupdate")});
    ASSERT_TRUE(waitFor([&] { return app.log().contains(QStringLiteral("TULVE started")); },
                        std::chrono::seconds(20)));
    // The channel lives in the client's temporary folder.
    const QString channel = app.dir.path() + u'/' + platform::instanceChannelName();
    // The call gives the process id of the instance that answered, or nothing. Comparing it with
    // the client's id proves that the message reached this client and no other.
    const std::optional<qint64> pid =
        platform::sendToRunningInstance(foundation::UM_CLOSE_INSTANCE, 5000, channel);
    // Must stay an ASSERT: the next line dereferences the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(pid);
    EXPECT_EQ(*pid, client->processId());
    ASSERT_TRUE(AppFolder::finished(client));
    EXPECT_EQ(client->exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(app.log().contains(QStringLiteral("TULVE exits")));
}

// An app folder with an update waiting: UpdateList.db names one file, and an Updater script sits
// beside the client. The script writes its arguments one per line to updater-args in its own
// folder, so a test can check both their values and their order.
class PendingUpdate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A stand-in Updater that records how it was called.
        const QString updater = app.dir.write(
            QStringLiteral("Updater"),
            "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$(dirname \"$0\")/updater-args\"\n");
        // The client can run the script only if it is executable.
        QFile::setPermissions(updater, QFile::permissions(updater) | QFile::ExeOwner);
        app.dir.write(QStringLiteral("UpdateList.db"), R"({"libVintor.so":{"Process":0}})");
    }
    AppFolder app;
};

TEST_F(PendingUpdate, HandsOffToUpdaterAndExits)
{
    QProcess* p = app.start({});
    ASSERT_TRUE(AppFolder::finished(p));
    EXPECT_EQ(p->exitCode(), 0);
    const QString argsFile = app.dir.file(QStringLiteral("updater-args"));
    // The updater is a process of its own and may still be working after the client has exited.
    // The shell creates the output file empty before filling it, so the test waits for content,
    // not for the file.
    ASSERT_TRUE(waitFor([&] { return !testsupport::readAll(argsFile).isEmpty(); }));
    // The update is taken from the tmp folder inside the app folder and goes to the app folder
    // itself. A single arg call fills both %1 places.
    EXPECT_EQ(QString::fromUtf8(testsupport::readAll(argsFile)),
              QStringLiteral("-src\n%1/tmp\n-dst\n%1\n").arg(app.dir.path()));
    EXPECT_FALSE(app.log().contains(QStringLiteral("TULVE started")));
}

TEST_F(PendingUpdate, NoupdateSkipsUpdaterAndStarts)
{
    app.start({QStringLiteral("-noupdate")});
    ASSERT_TRUE(waitFor([&] { return app.log().contains(QStringLiteral("TULVE started")); },
                        std::chrono::seconds(20)));
    EXPECT_FALSE(QFileInfo::exists(app.dir.file(QStringLiteral("updater-args"))));
}

TEST(Startup, InstallCompleteSendsTheNoticeAndExits)
{
    AppFolder app;
    QTcpServer web;
    // Port 0 lets the system pick a free port, which is then written into Settings.ini below.
    ASSERT_TRUE(web.listen(QHostAddress::LocalHost, 0));
    QByteArray request;
    // The server lives in the test's own process, so these handlers run while the test waits for
    // the client to finish.
    QObject::connect(&web, &QTcpServer::newConnection, &web, [&] {
        QTcpSocket* s = web.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [&request, s] {
            request += s->readAll();
            // A request can arrive in pieces, so the reply waits for the blank line that ends the
            // headers.
            if (request.contains("\r\n\r\n"))
                s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
        });
    });
    app.dir.write(QStringLiteral("Settings.ini"),
                  QStringLiteral("[Server]\nUrl2= http://127.0.0.1:%1/Ashx/Login.ashx\n")
                      .arg(web.serverPort())
                      .toUtf8());
    app.dir.write(QStringLiteral("App.ini"), "[Meta]\nProvider= P7\n");

    QProcess* p = app.start({QStringLiteral("-installComplete")}, app.noDisplay());
    ASSERT_TRUE(AppFolder::finished(p));
    EXPECT_EQ(p->exitCode(), 0);
    // The path comes from Url2 and the PR value from Provider in App.ini, with the space after '='
    // trimmed from both.
    EXPECT_TRUE(request.startsWith("GET /Ashx/Login.ashx?Method=CLIENTINSTALL&PR=P7 HTTP/1.1\r\n"))
        << request.toStdString();
}

} // namespace
