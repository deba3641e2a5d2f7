#pragma once
// CCorvaneApp: the client's application object. It reads the command line, runs the one-shot
// switches, keeps a single running instance, hands a waiting update to Updater and starts the
// client. The windows and long-lived services above this layer come in through the virtual
// steps. One per process, on the user-interface thread; an application object must exist.

#include "foundation/AppFolders.h"
#include "foundation/AppSettings.h"
#include "foundation/RuntimeLog.h"
#include "platform/MessageTarget.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>

namespace Json {
class Value;
}
namespace platform {
class InstanceServer;
}

namespace foundation {

constexpr std::uint32_t UM_SHOW_INSTANCE = 1124;
// Updater asks a running client to quit through the instance channel with the number of the
// window message that closes a window (WM_CLOSE).
constexpr std::uint32_t UM_CLOSE_INSTANCE = 0x0010;

// The marker of the running instance: the instance channel delivers 1124 and the request to
// quit here.
class CHiddenDlg : public platform::MessageTarget
{
public:
    explicit CHiddenDlg(std::function<void()> showInstance, std::function<void()> closeInstance = {})
        : m_showInstance(std::move(showInstance)), m_closeInstance(std::move(closeInstance))
    {
    }

protected:
    platform::LResult onMessage(std::uint32_t message, platform::WParam, platform::LParam,
                                platform::Payload&) override;

private:
    std::function<void()> m_showInstance;
    std::function<void()> m_closeInstance;
};

class CCorvaneApp
{
public:
    using Switches = std::map<QString, QString>;

    // arguments: the command line without the program name. A run in appDir that is the
    // program's own folder.
    CCorvaneApp(QString appDir, QStringList arguments);
    // A run in the folders main() chose (PrepareAppFolders).
    CCorvaneApp(AppFolders folders, QStringList arguments);
    virtual ~CCorvaneApp();

    // Every argument is a switch with an empty value, except -setStartUp, -screenshot and -show,
    // which take the next argument (empty when it is the last).
    static Switches ParseSwitches(const QStringList& arguments);
    // True when the run needs a window system: every run but the one-shot switches.
    static bool NeedsWindows(const Switches& switches);
    // True when UpdateList.db names a file whose "Process" is 0 or missing.
    static bool HasPendingUpdate(const QString& updateListPath);
    // A member of UpdateList.db that waits to be installed: an object whose "Process" is missing
    // or what the JSON library reads as the integer 0 (text is not).
    static bool IsPendingEntry(const Json::Value& member);

    // The start-up sequence: 1 to run the event loop, 0 to exit at once.
    int InitInstance();
    virtual int ExitInstance();

    const Switches& switches() const { return m_switches; }
    bool hasSwitch(const QString& name) const { return m_switches.count(name) != 0; }
    CAppSettings* settings() const { return m_settings.get(); }
    RuntimeLog* log() const { return m_log.get(); }
    const QString& appDir() const { return m_appDir; }
    const AppFolders& folders() const { return m_folders; }
    // False for a packaged client: StartServices starts no update thread then.
    bool updateCheckEnabled() const { return m_folders.updateCheckEnabled(); }

    // How the last InitInstance ended.
    enum class Outcome
    {
        None,
        SetStartUp,
        InstallComplete,
        SecondInstance,
        PendingUpdate,
        Running,
        Failed
    };
    Outcome outcome() const { return m_outcome; }

protected:
    // Sends the installation notice; the answer is not read. Waits at most timeoutMs.
    virtual void SendInstallNotice(const QString& url, int timeoutMs = 10000);
    // Creates the long-lived services: store, database, connection and the update thread.
    virtual void StartServices() {}
    // Creates and shows the login dialog, the application's main window. False ends the run.
    virtual bool CreateMainWindow() = 0;
    // UM_SHOW_INSTANCE: bring the visible main window to the front.
    virtual void ShowInstance() = 0;
    // UM_CLOSE_INSTANCE: end the run as closing the main window does (the event loop ends and
    // ExitInstance stops the services).
    virtual void CloseInstance();

private:
    const AppFolders m_folders;
    const QString m_appDir;
    const Switches m_switches;
    Outcome m_outcome = Outcome::None;
    std::unique_ptr<CAppSettings> m_settings;
    std::unique_ptr<RuntimeLog> m_log;
    std::unique_ptr<CHiddenDlg> m_marker;
    std::unique_ptr<platform::InstanceServer> m_instanceServer;
};

} // namespace foundation
