#pragma once
// The client's application object with its windows: until the login dialog lands, the main
// window is a plain window titled "系统登录". User-interface thread.

#include "foundation/CorvaneApp.h"

#include <QPointer>
#include <QWidget>

class CTulveApp : public foundation::CCorvaneApp
{
public:
    using CCorvaneApp::CCorvaneApp;
    QWidget* mainWindow() const { return m_mainWindow; }

protected:
    bool CreateMainWindow() override;
    void ShowInstance() override;

private:
    QPointer<QWidget> m_mainWindow;
};
