// Updater: installs the update archives a running client downloaded into its tmp folder and
// starts the client again. Started by the client as Updater -src "<download folder>" -dst
// "<client folder>".

#include "updater/UpdaterApp.h"

#include <QCoreApplication>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv)
{
    // RAR 4 names are converted through the locale's character set.
    std::setlocale(LC_ALL, "C.UTF-8");
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    updater::CUpdaterApp updater(arguments);
    const int status = updater.InitInstance();
    if (updater.outcome() == updater::CUpdaterApp::Outcome::NoArguments)
        std::fprintf(stderr, "usage: Updater -src \"<download folder>\" -dst \"<client folder>\"\n");
    return status;
}
