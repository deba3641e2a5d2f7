#pragma once
// The client's application object with its windows: the login dialog is the main window for the
// whole run. User-interface thread.

#include "database/StockDatabase.h"
#include "foundation/CorvaneApp.h"
#include "protocol/SocketHandler.h"
#include "ui/shell/LoginDlg.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class CTulveApp : public foundation::CCorvaneApp
{
public:
    using CCorvaneApp::CCorvaneApp;
    ~CTulveApp() override;
    QWidget* mainWindow() const { return m_mainWindow; }
    shell::CLoginDlg* loginDialog() const { return m_loginDlg; }
    // The quote connection; none before the services start.
    protocol::CSocketHandler* connection() const { return m_connection.get(); }
    // The shared Stock.DB connection; none before the services start.
    database::StockDatabase* database() const { return m_database.get(); }

    // Stops the services, then ends as the base does.
    int ExitInstance();

protected:
    void StartServices() override;
    bool CreateMainWindow() override;
    void ShowInstance() override;

private:
    void StopServices();
    void ShowHomeWindow();

    QPointer<QWidget> m_mainWindow;
    QPointer<shell::CLoginDlg> m_loginDlg;
    QPointer<QWidget> m_homeWindow;
    std::unique_ptr<database::StockDatabase> m_database;
    std::unique_ptr<protocol::CSocketHandler> m_connection;
};
