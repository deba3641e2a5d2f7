// One whole update with the built programs: marketsim publishes an archive packed and signed
// with its own commands, the running client downloads and records it, a restart hands over to
// Updater, which installs it and starts the client again with -noupdate.

#include "foundation/CorvaneApp.h"
#include "platform/InstanceChannel.h"
#include "tests/simulator/SimTestSupport.h"
#include "tests/support/TestSupport.h"
#include "update/UpdateList.h"
#include "updater/ClientStop.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <json/json.h>

#include <gtest/gtest.h>

#include <csignal>

using testsupport::waitFor;

namespace {

// The built app folder without what earlier runs left there, and without the build's keys.
void copyApp(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString relative = QDir(from).relativeFilePath(source);
        if (relative.startsWith(QStringLiteral("Stock.DB")) || relative.endsWith(QStringLiteral(".txt")) ||
            relative == QStringLiteral("UpdateList.db") || relative.startsWith(QStringLiteral("tmp/")) ||
            relative.startsWith(QStringLiteral("publisher.key")) ||
            relative.startsWith(QStringLiteral("marketsim")))
            continue;
        const QString target = to + u'/' + relative;
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(source, target);
        QFile::setPermissions(target, QFile::permissions(source));
    }
}

class UpdateEndToEnd : public simtest::SimFixture
{
protected:
    void SetUp() override
    {
        QDir().mkpath(updates());
        QDir().mkpath(publisher());
        QDir().mkpath(run());
        auto o = smallOptions(usersFile());
        o.updatesDir = updates();
        server = startSim(o);

        copyApp(testsupport::builtAppDir(), app());
        const QString web = QStringLiteral("http://127.0.0.1:%1").arg(server->webPort());
        root.write(QStringLiteral("app/Settings.ini"),
                   QStringLiteral("[Server]\nUrl1=%1\nUrl2=%1/Ashx/Login.ashx\nServerIP1=127.0.0.1:%2\n")
                       .arg(web)
                       .arg(server->quotePort())
                       .toUtf8());
        // Preferred, so that the client's built-in server is not tried first.
        root.write(
            QStringLiteral("app/Config.ini"),
            QStringLiteral("[Server]\nPreferServer=127.0.0.1:%1\n[Config]\nColorSchema=0\nLogLevel=5\n")
                .arg(server->quotePort())
                .toUtf8());
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.file(QStringLiteral("config")));
        // The instance channel of these clients and their Updater, apart from other tests.
        env.insert(QStringLiteral("TMPDIR"), run());
    }
    void TearDown() override
    {
        // A client the test could not stop must not outlive it.
        for (qint64 pid : clientPids())
            if (!updater::ProcessEnded(pid))
                ::kill(pid_t(pid), SIGKILL);
    }

    QString app() const { return root.file(QStringLiteral("app")); }
    QString updates() const { return root.file(QStringLiteral("updates")); }
    QString publisher() const { return root.file(QStringLiteral("publisher")); }
    QString run() const { return root.file(QStringLiteral("run")); }
    QString channel() const { return run() + u'/' + platform::instanceChannelName(); }
    QString log() const
    {
        return QString::fromUtf8(testsupport::readAll(app() + QStringLiteral("/RuntimeLog.txt")));
    }

    // The process ids of every client start the log tells of.
    std::vector<qint64> clientPids() const
    {
        std::vector<qint64> pids;
        static const QRegularExpression started(QStringLiteral("TULVE started \\(pid (\\d+)\\)"));
        for (const auto& m : started.globalMatch(log()))
            pids.push_back(m.captured(1).toLongLong());
        return pids;
    }

    // Runs a command of the publisher's copy of marketsim and waits for it while serving.
    bool publish(const QStringList& arguments)
    {
        QProcess p;
        p.start(publisher() + QStringLiteral("/marketsim"), arguments);
        const bool done = p.waitForFinished(30000);
        EXPECT_TRUE(done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            << arguments.join(u' ').toStdString() << ": " << p.readAllStandardError().toStdString();
        return done && p.exitCode() == 0;
    }

    QProcess* startClient(const QStringList& arguments)
    {
        auto* p = new QProcess;
        processes.emplace_back(p);
        p->setProcessEnvironment(env);
        p->setProgram(app() + QStringLiteral("/TULVE"));
        p->setArguments(arguments);
        p->setWorkingDirectory(root.path());
        // Pipes to this test: Updater, started by the second client, and the client it restarts
        // must not die writing to them once that client has ended.
        p->start();
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    int process(const char* name) const
    {
        Json::Value list;
        if (update::ReadUpdateList(app() + QStringLiteral("/UpdateList.db"), list) != 0 ||
            !list.isMember(name))
            return -1;
        return list[name]["Process"].asInt();
    }

    testsupport::TempDir root;
    QProcessEnvironment env;
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(UpdateEndToEnd, APublishedArchiveIsDownloadedInstalledAndTheClientRestarted)
{
    // The publisher: marketsim's own commands sign the program and pack the folder.
    ASSERT_TRUE(QFile::copy(testsupport::builtAppDir() + QStringLiteral("/marketsim"),
                            publisher() + QStringLiteral("/marketsim")));
    QFile::setPermissions(publisher() + QStringLiteral("/marketsim"), QFile::ReadOwner | QFile::ExeOwner);
    const QString content = root.file(QStringLiteral("content"));
    QDir().mkpath(content + QStringLiteral("/bin"));
    const QString script =
        root.write(QStringLiteral("content/bin/hello.sh"), "#!/bin/sh\necho hello from 2\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(content + QStringLiteral("/WebUI"));
    root.write(QStringLiteral("content/WebUI/update-note.htm"), "<p>version 2</p>");
    ASSERT_TRUE(publish({QStringLiteral("sign"), script}));
    ASSERT_TRUE(publish({QStringLiteral("pack"), updates() + QStringLiteral("/TULVE_2.rar"), content}));
    root.write(QStringLiteral("updates/Update.txt"), "TULVE_2.rar\n");
    ASSERT_TRUE(QFile::copy(publisher() + QStringLiteral("/publisher.key"),
                            app() + QStringLiteral("/publisher.key")));

    // The running client asks at its first ready connection, downloads and records the archive.
    QProcess* first = startClient({});
    ASSERT_TRUE(waitFor([&] { return process("TULVE_2.rar") == 0; }, std::chrono::seconds(90)))
        << log().toStdString();
    EXPECT_EQ(testsupport::readAll(app() + QStringLiteral("/tmp/TULVE_2.rar")),
              testsupport::readAll(updates() + QStringLiteral("/TULVE_2.rar")));
    EXPECT_FALSE(QFile::exists(app() + QStringLiteral("/bin/hello.sh")));

    // The user quits; the next start hands over to Updater.
    ASSERT_TRUE(platform::sendToRunningInstance(foundation::UM_CLOSE_INSTANCE, 5000, channel()));
    ASSERT_TRUE(waitFor([&] { return first->state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
    QProcess* second = startClient({});
    ASSERT_TRUE(waitFor([&] { return second->state() == QProcess::NotRunning; }, std::chrono::seconds(30)));

    ASSERT_TRUE(waitFor([&] { return log().contains(QStringLiteral("switches: -noupdate")); },
                        std::chrono::seconds(90)))
        << log().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("Updater: installed TULVE_2.rar"))) << log().toStdString();
    EXPECT_EQ(testsupport::readAll(app() + QStringLiteral("/bin/hello.sh")),
              "#!/bin/sh\necho hello from 2\n");
    EXPECT_TRUE(QFileInfo(app() + QStringLiteral("/bin/hello.sh")).isExecutable());
    EXPECT_EQ(testsupport::readAll(app() + QStringLiteral("/WebUI/update-note.htm")), "<p>version 2</p>");
    EXPECT_EQ(process("TULVE_2.rar"), 1);
    EXPECT_FALSE(QFile::exists(app() + QStringLiteral("/tmp/TULVE_2.rar")));
    EXPECT_FALSE(QFile::exists(app() + QStringLiteral("/tmp/TULVE_2")));

    // The restarted client runs with -noupdate; asked to quit, it ends.
    const std::vector<qint64> pids = clientPids();
    ASSERT_EQ(pids.size(), 2u) << "the first run and the restart";
    const QByteArray commandLine = testsupport::readAll(QStringLiteral("/proc/%1/cmdline").arg(pids.back()));
    EXPECT_TRUE(commandLine.endsWith(QByteArray("TULVE\0-noupdate\0", 16))) << commandLine.toStdString();
    const std::optional<qint64> restarted =
        platform::sendToRunningInstance(foundation::UM_CLOSE_INSTANCE, 5000, channel());
    ASSERT_TRUE(restarted);
    EXPECT_EQ(*restarted, pids.back());
    EXPECT_TRUE(waitFor([&] { return updater::ProcessEnded(pids.back()); }, std::chrono::seconds(30)));
}

} // namespace
