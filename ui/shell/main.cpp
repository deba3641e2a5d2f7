#include "foundation/AppFolders.h"
#include "foundation/Utils.h"
#include "messages/WebBrowser.h"
#include "ui/shell/ScreenshotRun.h"
#include "ui/shell/TulveApp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>

#include <memory>

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    // The one-shot switches run without a window system, so they work from a plain terminal.
    const auto switches = foundation::CCorvaneApp::ParseSwitches(arguments);
    std::unique_ptr<QCoreApplication> qtApp;
    if (foundation::CCorvaneApp::NeedsWindows(switches)) {
        messages::PrepareWebEngine();
        qtApp = std::make_unique<QApplication>(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        // Wayland and the docks match the windows to the installed desktop entry by this name.
        QGuiApplication::setDesktopFileName(QStringLiteral("tulve"));
    } else {
        qtApp = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("TULVE"));

    CTulveApp app(foundation::PrepareAppFolders(foundation::AppDir()), arguments);
    int status = 0;
    std::unique_ptr<shell::ScreenshotRun> screenshot;
    if (app.InitInstance() == 1) {
        const auto shot = switches.find(QStringLiteral("-screenshot"));
        if (shot != switches.end()) {
            const auto show = switches.find(QStringLiteral("-show"));
            // -stay SECONDS: the client goes on running after the picture (a long run watched from
            // outside), turning through the views of -show every SECONDS (0: staying on the last).
            const auto stayText = switches.find(QStringLiteral("-stay"));
            const bool stay = stayText != switches.end();
            screenshot = std::make_unique<shell::ScreenshotRun>(
                app, shot->second,
                [&status, stay](int s) {
                    status = s;
                    if (!stay || s != 0)
                        QCoreApplication::exit(s); // quit() would let a window refuse and the run hang
                },
                show == switches.end() ? std::nullopt : std::optional<QString>(show->second));
            if (stay)
                screenshot->setTurnMs(stayText->second.toInt() * 1000);
            // From the event loop, so that an early failure can end it.
            QMetaObject::invokeMethod(
                screenshot.get(), [&screenshot] { screenshot->Start(); }, Qt::QueuedConnection);
        }
        QCoreApplication::exec();
    } else if (switches.count(QStringLiteral("-screenshot"))) {
        // A second start or a hand-over to Updater exits cleanly, but a picture run without its
        // picture has failed.
        shell::SayWhyNoPicture(app.outcome());
        app.ExitInstance();
        return 1;
    }
    const int exitStatus = app.ExitInstance();
    return screenshot ? status : exitStatus;
}
