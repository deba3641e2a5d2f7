// Updater: installs the update archives a running client downloaded into its tmp folder and
// starts the client again. Started by the client as Updater -src "<download folder>" -dst
// "<client folder>".

#include "updater/UpdaterApp.h"

#include <QCoreApplication>

#include <clocale>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The client that started us exits at once; a pipe it was writing to may close, and a write to
// it would end Updater half-way, or the client it restarts. Its messages go to the run-time log.
void detachStandardStreams()
{
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0)
        return;
    for (int fd = 0; fd <= 2; ++fd)
        ::dup2(null, fd);
    ::close(null);
}

} // namespace

int main(int argc, char** argv)
{
    // RAR 4 names are converted through the locale's character set.
    std::setlocale(LC_ALL, "C.UTF-8");
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const auto parsed = updater::CUpdaterApp::ParseArguments(arguments);
    const auto given = [&parsed](const char* name) {
        const auto it = parsed.find(QLatin1String(name));
        return it != parsed.end() && !it->second.isEmpty();
    };
    if (!given("-src") || !given("-dst")) {
        std::fprintf(stderr, "usage: Updater -src \"<download folder>\" -dst \"<client folder>\"\n");
        return 2;
    }
    detachStandardStreams();
    QCoreApplication app(argc, argv);
    return updater::CUpdaterApp(arguments).InitInstance();
}
