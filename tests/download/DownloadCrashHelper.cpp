// A client that logs in to the quote server given, loads the security lists and runs the whole
// history download into Stock.DB of the folder given, printing "running" once it started. The
// crash test kills it with SIGKILL in the middle of the run.

#include "cli/CliSession.h"
#include "download/DataDownLoadThread.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString appDir = QString::fromLocal8Bit(argv[1]);
    cli::CliSession session(appDir);
    session.SetServer(QStringLiteral("127.0.0.1"), QString::fromLocal8Bit(argv[2]).toInt());
    QString error;
    if (!session.Connect(error) || !session.Login(QStringLiteral("demo"), QStringLiteral("demo123"), error) ||
        !session.LoadBasics(error)) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 1;
    }
    download::DownloadOptions options;
    options.appDir = appDir;
    download::CDataDownLoadThread thread(options, session.sender(), session.store());
    thread.StartAndWait();
    session.connection().targets().set(protocol::ProtocolTargets::DownloadManager, thread.handle());
    if (thread.Start(download::kTaskKLine | download::kTaskAbnormal, false) != 1)
        return 1;
    std::puts("running");
    std::fflush(stdout);
    session.WaitFor([] { return false; }, std::chrono::hours(1));
    return 0;
}
