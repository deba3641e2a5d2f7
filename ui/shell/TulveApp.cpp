#include "ui/shell/TulveApp.h"

#include "foundation/RuntimeLog.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

CTulveApp::~CTulveApp()
{
    StopServices();
}

void CTulveApp::StartServices()
{
    m_database = database::OpenSharedDatabase(appDir());
    // The connection connects on its own and performs the handshake; the login comes later.
    m_connection = std::make_unique<protocol::CSocketHandler>(*settings());
    m_connection->Start();
}

void CTulveApp::StopServices()
{
    // The logout needs the connection and the registered dialog; the dialog refers to the
    // connection, so it goes before it.
    if (m_loginDlg)
        m_loginDlg->LogoutAtExit();
    delete m_homeWindow;
    delete m_loginDlg;
    if (m_connection) {
        m_connection->Stop(); // waits up to 3 s for the socket thread, which waits 2 s for its workers
        m_connection.reset();
    }
}

int CTulveApp::ExitInstance()
{
    StopServices();
    return CCorvaneApp::ExitInstance();
}

bool CTulveApp::CreateMainWindow()
{
    if (!m_connection)
        return false;
    auto* dialog = new shell::CLoginDlg(*settings(), m_database.get(), *m_connection,
                                        hasSwitch(QStringLiteral("-autoLogin")), appDir());
    QObject::connect(dialog, &shell::CLoginDlg::exitRequested, qApp, [] { QCoreApplication::quit(); });
    QObject::connect(dialog, &shell::CLoginDlg::webLoginSucceeded, dialog, [this] { ShowHomeWindow(); });
    m_loginDlg = dialog;
    m_mainWindow = dialog;
    dialog->InitDialog();
    return true;
}

void CTulveApp::ShowHomeWindow()
{
    // Stands in for the web home window until it exists: closing it ends the run as the last
    // visible window.
    if (!m_homeWindow) {
        auto* window = new QWidget;
        window->setWindowTitle(QStringLiteral("Marvix研报分析系统"));
        auto* layout = new QVBoxLayout(window);
        auto* label = new QLabel(QStringLiteral("Marvix研报分析系统"), window);
        label->setAlignment(Qt::AlignCenter);
        QFont font = label->font();
        font.setPointSize(16);
        label->setFont(font);
        layout->addWidget(label);
        window->resize(640, 400);
        if (QScreen* screen = QGuiApplication::primaryScreen())
            window->move(screen->availableGeometry().center() - window->rect().center());
        m_homeWindow = window;
    }
    m_homeWindow->showNormal();
    m_homeWindow->raise();
    m_homeWindow->activateWindow();
    m_mainWindow = m_homeWindow;
}

void CTulveApp::ShowInstance()
{
    foundation::Log(QStringLiteral("UM_SHOW_INSTANCE: bringing the main window to the front"));
    if (!m_mainWindow)
        return;
    m_mainWindow->showNormal();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}
