/*
 * Takes the client from its command line to a running main window and back down. InitInstance goes
 * in a fixed order: one-shot switches, a look for a running instance, a waiting update, then
 * settings, log, services and window. Each early end records an Outcome and returns 0; 1 is
 * returned once the main window exists. Requests from other processes reach the InstanceServer,
 * are posted to the CHiddenDlg marker and end in ShowInstance or CloseInstance.
 */
#include "foundation/CorvaneApp.h"

#include "foundation/Utils.h"
#include "platform/Autostart.h"
#include "platform/InstanceChannel.h"
#include "platform/Process.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <json/json.h>

#include <clocale>

namespace foundation {

platform::LResult CHiddenDlg::onMessage(std::uint32_t message, platform::WParam, platform::LParam,
                                        platform::Payload&)
{
    // The callbacks may be empty (closeInstance is by default), and calling an empty std::function
    // throws, hence the tests.
    if (message == UM_SHOW_INSTANCE && m_showInstance)
        m_showInstance();
    else if (message == UM_CLOSE_INSTANCE && m_closeInstance)
        m_closeInstance();
    return 0;
}

namespace {
AppFolders ownFolder(QString appDir)
{
    AppFolders folders;
    // Copied before the move on the next line, which leaves appDir unspecified.
    folders.programDir = appDir;
    folders.appDir = std::move(appDir);
    return folders;
}
} // namespace

CCorvaneApp::CCorvaneApp(QString appDir, QStringList arguments)
    : CCorvaneApp(ownFolder(std::move(appDir)), std::move(arguments))
{
}

// m_appDir is taken from m_folders because the parameter has been moved from by then; this relies
// on m_folders being declared first.
CCorvaneApp::CCorvaneApp(AppFolders folders, QStringList arguments)
    : m_folders(std::move(folders)), m_appDir(m_folders.appDir), m_switches(ParseSwitches(arguments))
{
}

CCorvaneApp::~CCorvaneApp()
{
    // Runs before the members are destroyed, so a line logged during their teardown is dropped
    // instead of reaching a dying log.
    RuntimeLog::install(nullptr);
}

CCorvaneApp::Switches CCorvaneApp::ParseSwitches(const QStringList& arguments)
{
    Switches switches;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QStringLiteral("-setStartUp") || a == QStringLiteral("-screenshot") ||
            a == QStringLiteral("-show") || a == QStringLiteral("-stay")) {
            // The next argument is consumed even if it looks like a switch: "-show -noupdate"
            // gives -show the value "-noupdate" and sets no -noupdate. A repeated switch takes its
            // latest value.
            switches[a] = i + 1 < arguments.size() ? arguments[++i] : QString();
            continue;
        }
        switches.emplace(a, QString());
    }
    return switches;
}

// Must name the same switches that InitInstance finishes before it creates any window.
bool CCorvaneApp::NeedsWindows(const Switches& switches)
{
    return !switches.count(QStringLiteral("-setStartUp")) &&
           !switches.count(QStringLiteral("-installComplete"));
}

bool CCorvaneApp::HasPendingUpdate(const QString& updateListPath)
{
    Json::Value list;
    // An unreadable list, or one whose top level is a plain value, counts as no update. For an
    // object the loop below visits the member values, for an array its elements.
    if (ReadJsonFile(updateListPath, list) != kJsonOk || !(list.isObject() || list.isArray()))
        return false;
    for (const Json::Value& member : list) {
        if (IsPendingEntry(member))
            return true;
    }
    return false;
}

bool CCorvaneApp::IsPendingEntry(const Json::Value& member)
{
    if (!member.isObject())
        return false; // not a file record
    // On a const value, operator[] gives null for a missing key and inserts nothing, so missing
    // and explicit null both count as pending. So do 0 and false; 1 and "0" do not.
    const Json::Value& process = member["Process"];
    // Compared as a double: asInt() throws for numbers outside the int range.
    return process.isNull() || ((process.isNumeric() || process.isBool()) && process.asDouble() == 0.0);
}

int CCorvaneApp::InitInstance()
{
    // Wide characters and file names are UTF-8 here; numbers keep the C format.
    std::setlocale(LC_CTYPE, "C.UTF-8");

    // Handled before the instance check, so it works while a client is running. Any value but "1",
    // including an empty one, turns autostart off.
    if (auto it = m_switches.find(QStringLiteral("-setStartUp")); it != m_switches.end()) {
        platform::setAutostart(it->second == QStringLiteral("1"), m_folders.programDir);
        m_outcome = Outcome::SetStartUp;
        return 0;
    }
    if (hasSwitch(QStringLiteral("-installComplete"))) {
        // A local object: m_settings is created later, for a full start.
        CAppSettings settings(m_appDir);
        settings.Load();
        SendInstallNotice(
            QStringLiteral("%1?Method=CLIENTINSTALL&PR=%2").arg(settings.loginUrl(), settings.provider()));
        m_outcome = Outcome::InstallComplete;
        return 0;
    }
    if (platform::sendToRunningInstance(UM_SHOW_INSTANCE)) {
        m_outcome = Outcome::SecondInstance;
        return 0;
    }

    // The marker comes before the server, whose callback needs its handle. The callback posts the
    // message instead of calling the marker, so the work is done when the marker's message is
    // delivered.
    m_marker = std::make_unique<CHiddenDlg>([this] { ShowInstance(); }, [this] { CloseInstance(); });
    const platform::TargetHandle marker = m_marker->handle();
    m_instanceServer = std::make_unique<platform::InstanceServer>(
        [marker](std::uint32_t message) { platform::MessageTarget::postTo(marker, message); });
    if (!m_instanceServer->listen()) {
        // Another instance took the name between our look and now: it is the one that runs.
        platform::sendToRunningInstance(UM_SHOW_INSTANCE);
        m_outcome = Outcome::SecondInstance;
        return 0;
    }

    // Updater installs into the program folder, which a packaged client cannot write.
    if (!hasSwitch(QStringLiteral("-noupdate")) && updateCheckEnabled() &&
        HasPendingUpdate(m_appDir + QStringLiteral("/UpdateList.db"))) {
        // Reached only after the instance name is taken, so two simultaneous starts do not both
        // launch Updater. This run then ends before settings, log or services exist.
        platform::startProgram(
            m_appDir + QStringLiteral("/Updater"),
            {QStringLiteral("-src"), m_appDir + QStringLiteral("/tmp"), QStringLiteral("-dst"), m_appDir},
            m_appDir);
        m_outcome = Outcome::PendingUpdate;
        return 0;
    }

    // Settings load first because the log needs their level, and the log is installed before the
    // first Log call, which would otherwise be dropped.
    m_settings = std::make_unique<CAppSettings>(m_appDir);
    m_settings->Load();
    m_log = std::make_unique<RuntimeLog>(m_appDir, m_settings->logLevel());
    RuntimeLog::install(m_log.get());
    QStringList given;
    // The map is sorted, so switches are logged by name and not in command-line order.
    for (const auto& [name, value] : m_switches)
        given << (value.isEmpty() ? name : name + u' ' + value);
    // The two-text form of arg fills both places in one pass, so a "%3" inside the folder path
    // stays as it is.
    Log(QStringLiteral("TULVE started (pid %1) in %2, switches: %3")
            .arg(QCoreApplication::applicationPid())
            .arg(m_appDir, given.join(u' ')));
    if (m_folders.perUser) {
        Log(QStringLiteral("per-user folders: data %1, configuration %2, log %3; programs in %4")
                .arg(m_folders.dataDir, m_folders.configDir, m_folders.stateDir, m_folders.programDir));
        if (!m_folders.problem.isEmpty()) {
            // Also where a person starting the client from a terminal sees it: without its
            // folders the log itself may have nowhere to go.
            qWarning("TULVE: per-user folders: %s", qUtf8Printable(m_folders.problem));
            Log(LogLevel::Warning, QStringLiteral("per-user folders: %1").arg(m_folders.problem));
        }
        Log(QString::fromUtf8(kUpdateCheckOffText));
    }

    StartServices();
    if (!CreateMainWindow()) {
        m_outcome = Outcome::Failed;
        return 0;
    }
    m_outcome = Outcome::Running;
    return 1;
}

int CCorvaneApp::ExitInstance()
{
    // The other outcomes, such as a second instance or a failed window, log no farewell.
    if (m_outcome == Outcome::Running)
        Log(QStringLiteral("TULVE exits"));
    // The server goes before the marker, to whose handle its callback posts.
    m_instanceServer.reset();
    m_marker.reset();
    return 0;
}

void CCorvaneApp::CloseInstance()
{
    Log(QStringLiteral("asked to quit through the instance channel"));
    QCoreApplication::exit(0); // quit() would let a window refuse
}

// Blocks the caller by running a local event loop until the reply finishes or the timer fires,
// whichever is first.
void CCorvaneApp::SendInstallNotice(const QString& url, int timeoutMs)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // A reply that has already finished would not signal again, and the loop would then wait out
    // the whole timeout.
    if (!reply->isFinished())
        loop.exec();
    // Ends a request still under way after the timeout; on a finished reply it has no effect.
    reply->abort();
    reply->deleteLater();
}

} // namespace foundation
