/*
 * Turns three INI files into members and writes single keys back. Load reads the preferred server,
 * has LoadServers build the addresses, timeout and server list, then fills the members that have
 * no lock. LoadServers can also run alone on another thread, so what it replaces is guarded by
 * m_lock. A read goes to the file again through IniFile, with no cache between keys.
 */
#include "foundation/AppSettings.h"

#include "foundation/IniFile.h"
#include "foundation/Utils.h"

#include <algorithm>
#include <cstdlib>

namespace foundation {
namespace {
const QString kConfig = QStringLiteral("Config.ini");
const QString kApp = QStringLiteral("App.ini");
const QString kSettings = QStringLiteral("Settings.ini");
} // namespace

int ParseDecimal(const QString& text)
{
    // Named so that the bytes outlive the call: constData points into them.
    const QByteArray latin = text.toLatin1();
    return int(std::strtol(latin.constData(), nullptr, 10));
}

// Base 16 also takes a 0x prefix: "1F" and "0x1f" both give 31.
unsigned ParseHex(const QString& text)
{
    const QByteArray latin = text.toLatin1();
    return unsigned(std::strtoul(latin.constData(), nullptr, 16));
}

CAppSettings::CAppSettings(QString appDir, ServerEntry builtInServer)
    : m_appDir(std::move(appDir)), m_builtInServer(std::move(builtInServer))
{
}

QString CAppSettings::read(const QString& file, const QString& section, const QString& key,
                           const QString& def) const
{
    return IniFile::readValue(filePath(file), section, key, def);
}

void CAppSettings::Load()
{
    {
        // The inner scope releases the lock before LoadServers takes it again; std::mutex is not
        // recursive, so holding it would deadlock.
        std::lock_guard lock(m_lock);
        m_preferServer = read(kConfig, QStringLiteral("Server"), QStringLiteral("PreferServer"));
    }
    LoadServers();

    // Emptied first, or a second Load would append the same commands again.
    m_disabledCommands.clear();
    const QString disabled = read(kConfig, QStringLiteral("Config"), QStringLiteral("DisableCmd"));
    for (const QString& piece : Split(disabled, QStringLiteral(","))) {
        // A blank piece would parse as 0 and disable command 0.
        if (!piece.trimmed().isEmpty())
            m_disabledCommands.push_back(int(ParseHex(piece)));
    }
    m_colorScheme = ParseDecimal(read(kConfig, QStringLiteral("Config"), QStringLiteral("ColorSchema")));
    // The default 5 stands in for a missing key; a key present but empty parses as 0, below every
    // log level.
    m_logLevel = ParseDecimal(
        read(kConfig, QStringLiteral("Config"), QStringLiteral("LogLevel"), QStringLiteral("5")));
    m_provider = read(kApp, QStringLiteral("Meta"), QStringLiteral("Provider"));
    savePassword = 0;
    autoStart = 0;
}

void CAppSettings::LoadServers()
{
    const QString server = QStringLiteral("Server");
    const QString homeUrl = read(kSettings, server, QStringLiteral("Url1"), kDefaultWebRoot);
    const QString loginUrl =
        read(kSettings, server, QStringLiteral("Url2"), kDefaultWebRoot + QStringLiteral("/Ashx/Login.ashx"));
    const QString registerUrl = read(kSettings, server, QStringLiteral("Url3"),
                                     kDefaultWebRoot + QStringLiteral("/Register/Register.aspx"));
    const QString findPasswordUrl = read(kSettings, server, QStringLiteral("Url4"),
                                         kDefaultWebRoot + QStringLiteral("/Register/FindPwd.aspx"));
    const QString imHost = read(kSettings, server, QStringLiteral("ImHost")).trimmed();
    // Held to 6 to 30: 3 becomes 6, 45 becomes 30, and text without digits, read as 0, becomes 6.
    const int timeout = std::clamp(
        ParseDecimal(read(kSettings, server, QStringLiteral("Timeout"), QStringLiteral("6"))), 6, 30);

    std::vector<ServerEntry> list;
    // Numbering must have no gaps: with ServerIP1 and ServerIP3 alone, the loop ends at 2. An
    // entry without exactly one colon is skipped but does not end it.
    for (int k = 1;; ++k) {
        const QString value = read(kSettings, server, QStringLiteral("ServerIP%1").arg(k));
        if (value.isEmpty())
            break;
        const QStringList pieces = Split(value, QStringLiteral(":"));
        if (pieces.size() == 2)
            list.push_back({pieces[0], ParseDecimal(pieces[1]), 0});
    }
    // Compares host and port but not failures, which operator== would include.
    const bool hasDefault = std::any_of(list.begin(), list.end(), [this](const ServerEntry& e) {
        return e.host == m_builtInServer.host && e.port == m_builtInServer.port;
    });
    if (!hasDefault)
        list.push_back({m_builtInServer.host, m_builtInServer.port, 0});

    // The socket thread reloads while the user-interface thread reads: swap everything at once.
    std::lock_guard lock(m_lock);
    m_homeUrl = homeUrl;
    m_loginUrl = loginUrl;
    m_registerUrl = registerUrl;
    m_findPasswordUrl = findPasswordUrl;
    m_updateUrl = homeUrl + QStringLiteral("/Product/Update/");
    m_imHost = imHost;
    m_timeout = timeout;
    m_servers = std::move(list);
}

std::vector<ServerEntry> CAppSettings::servers() const
{
    // The copy is made before the guard is released.
    std::lock_guard lock(m_lock);
    return m_servers;
}

void CAppSettings::SetPreferServer(const QString& hostPort)
{
    {
        // Covers the member alone, so readers do not wait for the file write.
        std::lock_guard lock(m_lock);
        m_preferServer = hostPort;
    }
    WriteValue(kConfig, QStringLiteral("Server"), QStringLiteral("PreferServer"), hostPort);
}

bool CAppSettings::WriteValue(const QString& file, const QString& section, const QString& key,
                              const QString& value)
{
    // readValue trims values, so the added space does not come back.
    return IniFile::writeValue(filePath(file), section, key, u' ' + value);
}

} // namespace foundation
