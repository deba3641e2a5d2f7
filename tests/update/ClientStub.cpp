// A stand-in for a running client on the instance channel: it answers with its process id and
// quits when asked (UM_CLOSE_INSTANCE), or, with "stubborn", keeps running.
// Usage: update_client_stub CHANNEL [stubborn]

#include "foundation/CorvaneApp.h"
#include "platform/InstanceChannel.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2)
        return 2;
    const bool stubborn = args.value(2) == QLatin1String("stubborn");
    platform::InstanceServer server([stubborn](std::uint32_t message) {
        if (message == foundation::UM_CLOSE_INSTANCE && !stubborn)
            QCoreApplication::quit();
    });
    if (!server.listen(args[1]))
        return 1;
    std::printf("listening\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
