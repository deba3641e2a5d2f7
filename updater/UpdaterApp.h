#pragma once
// CUpdaterApp: the Updater program's work. Stops the running clients, installs every pending
// update archive of UpdateList.db from the download folder into the client folder and starts
// the client again with -noupdate. Runs once, on the main thread, with no window.

#include "updater/ArchiveUnpack.h"
#include "updater/ClientStop.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>

namespace Json {
class Value;
}

namespace updater {

struct UpdaterOptions
{
    ClientStopOptions stop;
    // Unpacked bytes allowed per archive; 0: Settings.ini [Update] MaxUnpackedSize of the client
    // folder, kDefaultUnpackLimit when that is not set.
    qint64 unpackLimit = 0;
    // Starts the client; the default starts it detached.
    std::function<bool(const QString& program, const QStringList& arguments, const QString& folder)>
        startClient;
};

class CUpdaterApp
{
public:
    using Arguments = std::map<QString, QString>;

    // arguments: the command line without the program name.
    explicit CUpdaterApp(QStringList arguments, UpdaterOptions options = {});

    // "-src" and "-dst" take the following argument, in either order; any other argument is
    // kept with an empty value.
    static Arguments ParseArguments(const QStringList& arguments);

    // The whole run. Returns the exit status: 0, or 2 when the arguments are missing (then
    // nothing is done and the client is not started).
    int InitInstance();

    enum class Outcome
    {
        None,
        NoArguments,
        ClientsNotStopped, // nothing installed; client restarted
        ListUnreadable,    // nothing installed; client restarted
        CopyFailed,        // the remaining archives left; client restarted
        Done,              // every pending archive tried; client restarted
    };
    Outcome outcome() const { return m_outcome; }

private:
    // False abandons the remaining archives.
    bool InstallArchive(const QString& name, Json::Value& list);
    // An archive that must never be installed: deleted with its unpack folder and marked done.
    void Reject(const QString& name, const QString& unpack, const QString& why, Json::Value& list);
    void MarkProcessed(const QString& name, Json::Value& list);
    qint64 UnpackLimit() const;

    const Arguments m_arguments;
    UpdaterOptions m_options;
    QString m_src, m_dst, m_listPath;
    Outcome m_outcome = Outcome::None;
};

} // namespace updater
