#include "foundation/Utils.h"
#include "ui/shell/TulveApp.h"

#include <QApplication>
#include <QCoreApplication>

#include <memory>

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    // The one-shot switches run without a window system, so they work from a plain terminal.
    std::unique_ptr<QCoreApplication> qtApp;
    if (foundation::CCorvaneApp::NeedsWindows(foundation::CCorvaneApp::ParseSwitches(arguments))) {
        qtApp = std::make_unique<QApplication>(argc, argv);
        QApplication::setQuitOnLastWindowClosed(true);
    } else {
        qtApp = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("TULVE"));

    CTulveApp app(foundation::AppDir(), arguments);
    if (app.InitInstance() == 1)
        QCoreApplication::exec();
    return app.ExitInstance();
}
