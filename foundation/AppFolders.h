#pragma once
// AppFolders: where a client run keeps its files. Beside the program when its folder is writable;
// otherwise (an installed package) in the user's XDG folders, laid out as a per-user app folder
// that every subsystem is handed in place of the program's. Decided once by main(), before the
// application object exists; any thread may read the result.

#include <QString>
#include <QStringList>

#include <functional>

namespace foundation {

// The user's base folders of the XDG rules. A variable that is unset, empty or relative falls
// back to its default under home.
struct XdgHomes
{
    QString dataHome;   // $XDG_DATA_HOME, else ~/.local/share
    QString configHome; // $XDG_CONFIG_HOME, else ~/.config
    QString stateHome;  // $XDG_STATE_HOME, else ~/.local/state

    // lookup(name) gives the variable's value (empty when unset); home is the user's home folder.
    static XdgHomes From(const std::function<QString(const char*)>& lookup, const QString& home);
    static XdgHomes FromEnvironment();
};

struct AppFolders
{
    QString programDir; // executables and the shipped defaults; never written when perUser
    QString appDir;     // the folder the subsystems are handed (configuration, log, Stock.DB, ...)
    bool perUser = false;
    // Only when perUser: the user's folders behind appDir.
    QString dataDir;   // Stock.DB, Formulas/, tmp/, UpdateList.db: appDir itself
    QString configDir; // Config.ini (and a user's own Settings.ini or App.ini)
    QString stateDir;  // RuntimeLog.txt
    // The layout could not be made (a folder or link failed); the run still goes on in appDir
    // with what exists, and the text says what failed.
    QString problem;

    // The client's own update check runs only where it can install: the package manager
    // updates a packaged client.
    bool updateCheckEnabled() const { return !perUser; }
    // The folders the formula tabs come from, a later folder's file replacing an earlier one's of
    // the same name: the app folder's Formulas/; for a per-user run the program's shipped
    // Formulas/ first (so that formulas a package upgrade brings show up), then the user's.
    QStringList formulaFolders() const;
};

// The text the client logs once at start-up when its update check stays off.
extern const char kUpdateCheckOffText[];

// True when the current user may create files in the folder.
bool IsFolderWritable(const QString& folder);

// Chooses the folders: the program's own when writable is true, else the per-user app folder
// dataHome/tulve, made or repaired as needed:
// - the INI files the client writes (Config.ini) are copied from the program's defaults into
//   configHome/tulve on first start and linked from the app folder; Settings.ini and App.ini are
//   linked to the user's copy in configHome/tulve when there is one, else to the defaults, so
//   that a package upgrade reaches them;
// - RuntimeLog.txt is a link to stateHome/tulve/RuntimeLog.txt;
// - Formulas/ is copied from the defaults on first start; tmp/ is made;
// - the read-only parts (WebUI, ColorSchema, Components, publisher.key and the programs) are
//   links to the program folder.
// A file the user put in place of a link is kept. Safe to run while another client runs.
AppFolders PrepareAppFolders(const QString& programDir, bool writable, const XdgHomes& homes);
// The same, deciding by the program folder's writability and the environment.
AppFolders PrepareAppFolders(const QString& programDir);

} // namespace foundation
