#pragma once
// CAppSettings: the client's configuration from Config.ini, App.ini and Settings.ini in the app
// folder. Created once at start-up and handed to those who need it. Load on the user-interface
// thread; the server list is shared with the socket thread and guarded by its own lock.

#include <QString>

#include <mutex>
#include <vector>

namespace foundation {

// The built-in deployment values: the quote server that is always in the list, and the root of
// the vendor's web server (both the bundled simulator's defaults).
inline const QString kDefaultQuoteHost = QStringLiteral("127.0.0.1");
constexpr int kDefaultQuotePort = 9980;
inline const QString kDefaultWebRoot = QStringLiteral("http://127.0.0.1:8080");

struct ServerEntry
{
    QString host;
    int port = 0;
    int failures = 0;
    bool operator==(const ServerEntry&) const = default;
};

class CAppSettings
{
public:
    // builtInServer: the quote server always in the list (tests point it elsewhere).
    explicit CAppSettings(QString appDir,
                          ServerEntry builtInServer = {kDefaultQuoteHost, kDefaultQuotePort, 0});

    // Reads Config.ini, the server list and App.ini.
    void Load();
    // Re-reads Settings.ini: web addresses, timeout and the server list (failure counts restart at 0).
    void LoadServers();
    // Stores "host:port" and writes it to Config.ini [Server] PreferServer.
    void SetPreferServer(const QString& hostPort);
    // Writes one key of a file in the app folder ("Config.ini", ...); the value is written
    // preceded by one space.
    bool WriteValue(const QString& file, const QString& section, const QString& key, const QString& value);

    QString filePath(const QString& file) const { return m_appDir + u'/' + file; }

    QString appDir() const { return m_appDir; }
    QString provider() const { return m_provider; }
    // Replaced by LoadServers, which the socket thread may run: read under the lock.
    QString homeUrl() const { return locked(m_homeUrl); }
    QString loginUrl() const { return locked(m_loginUrl); }
    QString registerUrl() const { return locked(m_registerUrl); }
    QString findPasswordUrl() const { return locked(m_findPasswordUrl); }
    QString updateUrl() const { return locked(m_updateUrl); }
    // Settings.ini [Server] ImHost: pages on this host (the instant-messaging contact service)
    // hide the web window that opens them; empty hides nothing.
    QString imHost() const { return locked(m_imHost); }
    QString preferServer() const { return locked(m_preferServer); }
    int colorScheme() const { return m_colorScheme; }
    // The scheme chosen in the settings dialog, after it has written Config.ini.
    void SetColorScheme(int id) { m_colorScheme = id; }
    int logLevel() const { return m_logLevel; }
    int timeout() const { return locked(m_timeout); }
    const std::vector<int>& disabledCommands() const { return m_disabledCommands; }

    // A copy of the server list; WithServers runs f on the list itself under its lock.
    std::vector<ServerEntry> servers() const;
    template <class F> auto WithServers(F&& f)
    {
        std::lock_guard lock(m_lock);
        return f(m_servers);
    }

    // Copies of the last login, set by the login dialog.
    QString userName;
    QString password;
    int savePassword = 0;
    int autoStart = 0;

private:
    // A copy of a member guarded by m_lock.
    template <class T> T locked(const T& member) const
    {
        std::lock_guard lock(m_lock);
        return member;
    }
    QString read(const QString& file, const QString& section, const QString& key,
                 const QString& def = {}) const;

    const QString m_appDir;
    const ServerEntry m_builtInServer;
    QString m_provider;
    QString m_homeUrl, m_loginUrl, m_registerUrl, m_findPasswordUrl, m_updateUrl; // guarded by m_lock
    QString m_imHost;                                                             // guarded by m_lock
    int m_colorScheme = 0;
    int m_logLevel = 5;
    int m_timeout = 6; // guarded by m_lock
    std::vector<int> m_disabledCommands;

    mutable std::mutex m_lock;
    QString m_preferServer;             // guarded by m_lock
    std::vector<ServerEntry> m_servers; // guarded by m_lock
};

// The C library's atoi and wcstoul(…, 16) readings of a text: leading blanks skipped, then as
// many digits as there are; 0 when there are none.
int ParseDecimal(const QString& text);
unsigned ParseHex(const QString& text);

} // namespace foundation
