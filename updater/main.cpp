// Updater: installs the files a running client downloaded into tmp/ and restarts the client.
// For now it reads its command line and restarts the client with -noupdate, so that a pending
// update never keeps the client from starting.

#include "platform/Process.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString src, dst;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("-src") && i + 1 < args.size())
            src = args[++i];
        else if (args[i] == QStringLiteral("-dst") && i + 1 < args.size())
            dst = args[++i];
    }
    if (src.isEmpty() || dst.isEmpty()) {
        std::fprintf(stderr, "usage: Updater -src \"<download folder>\" -dst \"<client folder>\"\n");
        return 2;
    }
    const QString client = QDir(dst).filePath(QStringLiteral("TULVE"));
    return platform::startProgram(client, {QStringLiteral("-noupdate")}, dst) ? 0 : 1;
}
