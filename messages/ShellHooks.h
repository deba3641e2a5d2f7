#pragma once
// What the pop-ups and web windows ask of the application's shell: the login dialog is the main
// window, owns the tray icon and opens the system message window. Implemented by the login
// dialog; user-interface thread only.

#include <QString>

class QWidget;

namespace messages {

class ShellHooks
{
public:
    virtual ~ShellHooks() = default;

    // The login dialog: owner of the sub-dialogs and parent of the message pop-ups.
    virtual QWidget* MainWindow() = 0;
    // The tray blink (timer 17000): running or not.
    virtual bool TrayBlinking() const = 0;
    // Starts the blink when it is not running: the second tray icon, the blink mark set to 1.
    virtual void StartTrayBlink() = 0;
    // Stops the blink: the normal tray icon, the blink mark set to -1.
    virtual void StopTrayBlink() = 0;
    // Posts command 32900 to the login dialog: it opens the system message window when a user is
    // logged in.
    virtual void PostSystemMessagesCommand() = 0;
    // The user of the completed web login; empty before it.
    virtual QString LoggedInUser() const { return {}; }
};

} // namespace messages
