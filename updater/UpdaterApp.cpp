/*
 * Runs one update from start to finish: stops the clients, reads the update list, installs its
 * pending archives in turn and starts the client again. Each archive is unpacked beside itself,
 * checked for signatures and only then copied over the client folder, with a journal to undo a
 * failed copy. InitInstance sets the paths that the other methods build on, so it has to come
 * first. The list is shared by reference and written back after each archive that is installed or
 * refused.
 */
#include "updater/UpdaterApp.h"

#include "foundation/CorvaneApp.h"
#include "foundation/IniFile.h"
#include "foundation/RuntimeLog.h"
#include "platform/Process.h"
#include "update/UpdateList.h"
#include "updater/FileTree.h"
#include "updater/Signatures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <json/json.h>

#include <memory>

namespace updater {

namespace {

void log(const QString& text)
{
    foundation::Log(QStringLiteral("Updater: ") + text);
}
void warn(const QString& text)
{
    foundation::Log(foundation::LogLevel::Warning, QStringLiteral("Updater: ") + text);
}

} // namespace

CUpdaterApp::CUpdaterApp(QStringList arguments, UpdaterOptions options)
    : m_arguments(ParseArguments(arguments)), m_options(std::move(options))
{
    if (!m_options.startClient)
        m_options.startClient = [](const QString& program, const QStringList& args, const QString& folder) {
            return platform::startProgram(program, args, folder);
        };
}

// The two path options take the next argument whatever it looks like: "-src -dst /x" gives -src
// the value "-dst" and leaves "/x" as a name of its own. As the last argument they get an empty
// value. When one is repeated, the later value wins.
CUpdaterApp::Arguments CUpdaterApp::ParseArguments(const QStringList& arguments)
{
    Arguments parsed;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QStringLiteral("-src") || a == QStringLiteral("-dst"))
            parsed[a] = i + 1 < arguments.size() ? arguments[++i] : QString();
        else
            parsed.emplace(a, QString());
    }
    return parsed;
}

qint64 CUpdaterApp::UnpackLimit() const
{
    if (m_options.unpackLimit > 0)
        return m_options.unpackLimit;
    bool ok = false;
    const qint64 configured =
        foundation::IniFile::readValue(m_dst + QStringLiteral("/Settings.ini"), QStringLiteral("Update"),
                                       QStringLiteral("MaxUnpackedSize"))
            .toLongLong(&ok);
    // A missing, non-numeric, zero or negative setting falls back to the default of 1 GiB.
    return ok && configured > 0 ? configured : kDefaultUnpackLimit;
}

// Returns 2 when a path is missing and 0 in every other case, even if nothing was installed;
// m_outcome tells those cases apart.
int CUpdaterApp::InitInstance()
{
    const auto value = [this](const char* name) {
        const auto it = m_arguments.find(QLatin1String(name));
        return it == m_arguments.end() ? QString() : it->second;
    };
    m_src = value("-src");
    m_dst = value("-dst");
    if (m_src.isEmpty() || m_dst.isEmpty()) {
        m_outcome = Outcome::NoArguments;
        return 2;
    }
    // Links in the client folder are never followed; the folder itself may be reached by one.
    const QString realDst = QFileInfo(m_dst).canonicalFilePath();
    // The canonical path is empty when the folder does not exist; the given path is then kept.
    if (!realDst.isEmpty())
        m_dst = realDst;
    m_listPath = m_dst + u'/' + QLatin1String(update::kUpdateListName);

    const int level =
        foundation::IniFile::readValue(m_dst + QStringLiteral("/Config.ini"), QStringLiteral("Config"),
                                       QStringLiteral("LogLevel"), QStringLiteral("5"))
            .toInt();
    // The log lives on this stack frame, so the previous one must be installed again before
    // returning.
    foundation::RuntimeLog runtimeLog(m_dst, level);
    foundation::RuntimeLog* previous = foundation::RuntimeLog::installed();
    foundation::RuntimeLog::install(&runtimeLog);
    log(QStringLiteral("started, installing from %1 into %2").arg(m_src, m_dst));

    m_outcome = Outcome::Done;
    QString why;
    Json::Value list;
    // Clients are stopped before the list is read, and no file of the client is replaced while one
    // may still be running.
    if (!StopClients(m_options.stop, &why)) {
        warn(QStringLiteral("nothing installed: %1").arg(why));
        m_outcome = Outcome::ClientsNotStopped;
    } else if (const int read = update::ReadUpdateList(m_listPath, list); read != 0) {
        warn(QStringLiteral("nothing installed: %1 unreadable (%2)").arg(m_listPath).arg(read));
        m_outcome = Outcome::ListUnreadable;
    } else {
        // Members come in ascending byte order of their names.
        for (const std::string& key : list.getMemberNames()) {
            // getMemberNames returned a copy of the names, so InstallArchive may change the list
            // during the loop.
            if (!foundation::CCorvaneApp::IsPendingEntry(list[key]))
                continue;
            // False ends the loop: later archives stay pending, and those already installed stay
            // installed.
            if (!InstallArchive(QString::fromStdString(key), list)) {
                m_outcome = Outcome::CopyFailed;
                break;
            }
        }
    }

    const QString client = m_dst + QStringLiteral("/TULVE");
    // Reached after every outcome from here on, so a failed update still brings the client back.
    if (!m_options.startClient(client, {QStringLiteral("-noupdate")}, m_dst))
        warn(QStringLiteral("cannot start %1").arg(client));
    else
        log(QStringLiteral("restarted %1 -noupdate").arg(client));
    foundation::RuntimeLog::install(previous);
    return 0;
}

// True means go on with the next archive, also when this one was skipped or refused; false stops
// the whole run.
bool CUpdaterApp::InstallArchive(const QString& name, Json::Value& list)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // The last dot counts and case does not: "a.b.RAR" passes with base "a.b". Other names are
    // passed over without a log line and stay unmarked.
    if (dot < 0 || name.mid(dot + 1).compare(QLatin1String("rar"), Qt::CaseInsensitive) != 0)
        return true;
    const QString base = name.left(dot);
    // With ".rar" the base is empty and with "..rar" it is ".", so unpack would be the source
    // folder itself, which is cleared below.
    if (!update::IsPlainFileName(name) || base.isEmpty() || base == QLatin1String(".")) {
        warn(QStringLiteral("skipped \"%1\": not a plain archive name").arg(name));
        return true;
    }
    const QString archive = m_src + u'/' + name;
    const QString unpack = m_src + u'/' + base;

    QFileInfo existing(unpack);
    // isSymLink comes first because exists() follows links and is false for a broken one. Only the
    // link is removed, not what it points to.
    if (existing.isSymLink() || (existing.exists() && !existing.isDir())) {
        QFile::remove(unpack);
    } else if (existing.exists()) {
        // Unrar wants a missing or empty folder, so the remains of an earlier run must go first.
        switch (DeleteTree(unpack, false)) {
        case DeleteResult::Ok:
        case DeleteResult::NotAFolder:
            break;
        case DeleteResult::ContentFailed:
            warn(QStringLiteral("cannot clear %1; the remaining archives wait").arg(unpack));
            return false;
        case DeleteResult::SelfFailed:
            warn(QStringLiteral("cannot remove %1; %2 waits").arg(unpack, name));
            return true;
        }
    }

    QString why;
    switch (Unrar(archive, unpack, UnpackLimit(), &why)) {
    case UnpackResult::Ok:
        break;
    case UnpackResult::Failed:
        warn(QStringLiteral("cannot unpack %1 (%2); it stays pending").arg(name, why));
        // Neither the list nor the archive is touched, so a later run finds both again and clears
        // the partial output above.
        return true;
    case UnpackResult::Refused:
        Reject(name, unpack, why, list);
        return true;
    }

    // Loaded anew for each archive: a key file installed by one archive is the key that the next
    // one is checked with.
    const std::optional<PublisherKey> key =
        PublisherKey::Load(m_dst + u'/' + QLatin1String(kPublisherKeyName));
    QString unsigned_;
    // Must come before CopyTree, as nothing is checked once files are in the client folder.
    if (!VerifyTree(unpack, key, &unsigned_)) {
        Reject(name, unpack,
               key ? QStringLiteral("%1 has no valid signature of the publisher").arg(unsigned_)
                   : QStringLiteral("no publisher key to check %1 against").arg(unsigned_),
               list);
        return true;
    }

    // One journal per archive, so that a failure undoes this archive alone.
    CopyJournal journal;
    if (!CopyTree(unpack, m_dst, journal, &why)) {
        QString restoreWhy;
        // Needs the backups inside the unpack folder, which is therefore left in place on this
        // path.
        const bool restored = journal.Restore(&restoreWhy);
        warn(QStringLiteral("copying %1 failed (%2); %3")
                 .arg(name, why,
                      restored ? QStringLiteral("the replaced files are back")
                               : QStringLiteral("restoring failed: ") + restoreWhy));
        return false;
    }
    // This also deletes the backups, so there is no way back from here. The result is ignored,
    // since leftovers do not affect the installed files.
    DeleteTree(unpack, true);
    MarkProcessed(name, list);
    QFile::remove(archive);
    log(QStringLiteral("installed %1").arg(name));
    return true;
}

// Unlike an archive that merely failed to unpack, a refused one is deleted and marked, so that the
// same content is not tried again.
void CUpdaterApp::Reject(const QString& name, const QString& unpack, const QString& why, Json::Value& list)
{
    warn(QStringLiteral("refused %1: %2; deleted, not installed").arg(name, why));
    DeleteTree(unpack, true);
    QFile::remove(m_src + u'/' + name);
    MarkProcessed(name, list);
}

void CUpdaterApp::MarkProcessed(const QString& name, Json::Value& list)
{
    Json::Value& member = list[name.toStdString()];
    // JsonCpp cannot set a field on a number or string, so such an entry becomes an object first.
    // An entry that is an object keeps its other fields.
    if (!member.isObject())
        member = Json::Value(Json::objectValue);
    member["Process"] = 1;
    // Writes the whole list each time, so archives finished earlier stay marked if a later one
    // breaks the run. A failed write is only logged.
    if (!update::WriteUpdateList(m_listPath, list))
        warn(QStringLiteral("cannot write %1").arg(m_listPath));
}

} // namespace updater
