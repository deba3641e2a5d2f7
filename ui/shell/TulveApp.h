#pragma once
// The client's application object with its windows: the login dialog stays the application's
// window for the whole run; after the login the quote main window opens. User-interface thread.

#include "database/StockDatabase.h"
#include "foundation/CorvaneApp.h"
#include "messages/WebWindows.h"
#include "platform/MessageThread.h"
#include "protocol/SocketHandler.h"
#include "settings/ColorScheme.h"
#include "store/MarketStore.h"
#include "ui/shell/LoginDlg.h"
#include "ui/shell/MainDlg.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>

class CTulveApp : public foundation::CCorvaneApp
{
public:
    using CCorvaneApp::CCorvaneApp;
    ~CTulveApp() override;
    QWidget* mainWindow() const { return m_mainWindow; }
    // The home window once the web login has shown it.
    QWidget* homeWindow() const;
    // The home window is on screen and its status strip shows index figures.
    bool homeWindowReady() const;
    messages::CWebWindows* webWindows() const { return m_webWindows.get(); }
    shell::CLoginDlg* loginDialog() const { return m_loginDlg; }
    // The quote connection; none before the services start.
    protocol::CSocketHandler* connection() const { return m_connection.get(); }
    // The shared Stock.DB connection; none before the services start.
    database::StockDatabase* database() const { return m_database.get(); }
    store::MarketStore& store() { return m_store; }
    // The quote main window after the login; none before.
    shell::CMainDlg* quoteWindow() const { return m_quoteWindow; }

    // Stops the services, then ends as the base does.
    int ExitInstance() override;

protected:
    void StartServices() override;
    bool CreateMainWindow() override;
    void ShowInstance() override;

private:
    void StopServices();
    // The home window's placement beside the main window's, at exit.
    void saveHomePlacement();
    void ShowHomeWindow();
    void ShowQuoteWindow();
    // The saved workspace's file; empty for a picture run, which keeps none.
    QString workspaceFile() const;

    QPointer<QWidget> m_mainWindow;
    QPointer<shell::CLoginDlg> m_loginDlg;
    std::unique_ptr<messages::CWebWindows> m_webWindows;
    std::map<QString, QPointer<messages::CWebWindowDlg>> m_linkWindows; // by link text
    store::MarketStore m_store;
    std::unique_ptr<database::StockDatabase> m_database;
    std::unique_ptr<protocol::CSocketHandler> m_connection;
    std::unique_ptr<settings::CColorScheme> m_scheme;
    QPointer<shell::CMainDlg> m_quoteWindow;
    std::unique_ptr<platform::MessageThread> m_updateThread; // runs CAutoUpdateThread
};
