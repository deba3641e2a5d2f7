#include "ui/shell/TulveApp.h"

#include "foundation/RuntimeLog.h"

#include <QDialog>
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
    auto* dialog = new QDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("系统登录"));
    auto* layout = new QVBoxLayout(dialog);
    auto* label = new QLabel(QStringLiteral("Marvix研报分析系统"), dialog);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSize(16);
    label->setFont(font);
    layout->addWidget(label);
    dialog->resize(420, 260);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        dialog->move(screen->availableGeometry().center() - dialog->rect().center());
    dialog->show();
    m_mainWindow = dialog;
    return true;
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
