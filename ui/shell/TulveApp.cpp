#include "ui/shell/TulveApp.h"

#include "foundation/RuntimeLog.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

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
