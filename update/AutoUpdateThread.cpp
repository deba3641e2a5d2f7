/*
 * Fetches update files announced by the server and puts them to use. A timer makes Check() request
 * file information; the answers arrive as messages, are queued, and HandleNext() works through
 * them one at a time. StartAnswer() either drops an answer or starts a download, whose end leads
 * through Downloaded() to AnswerDone() and so to the next answer. A downloaded settings file is
 * installed, an archive is recorded in the update list, and an archive list causes a new request
 * for each name in it, which feeds the same queue.
 */
#include "update/AutoUpdateThread.h"

#include "foundation/RuntimeLog.h"
#include "foundation/Utils.h"
#include "platform/Gbk.h"
#include "protocol/MessageTypes.h"
#include "protocol/Requests.h"
#include "store/handlers/MarketHandlers.h"
#include "update/FileDownload.h"
#include "update/UpdateList.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QSaveFile>
#include <QUrl>

#include <json/json.h>

#include <string_view>

namespace update {

namespace {

const QString kArchive = QStringLiteral(".rar");
const QString kList = QStringLiteral(".txt");
const QString kSettings = QStringLiteral("._ini");
constexpr std::string_view kLastUpdate = "LastUpdate";

void warn(const QString& text)
{
    foundation::Log(foundation::LogLevel::Warning, QStringLiteral("update: ") + text);
}

} // namespace

CAutoUpdateThread::CAutoUpdateThread(AutoUpdateOptions options, protocol::MessageSender& sender)
    : m_options(std::move(options)),
      m_tmpFolder(m_options.appDir + u'/' + QLatin1String(kDownloadFolderName)),
      m_listPath(m_options.appDir + u'/' + QLatin1String(kUpdateListName)), m_sender(sender),
      m_network(new QNetworkAccessManager(this))
{
    setTimer(kUpdateCheckTimerId, m_options.checkIntervalMs);
}

CAutoUpdateThread::~CAutoUpdateThread() = default;

platform::LResult CAutoUpdateThread::onMessage(std::uint32_t message, platform::WParam wParam,
                                               platform::LParam, platform::Payload& payload)
{
    if (message == platform::WM_TIMER && wParam == kUpdateCheckTimerId) {
        Check();
    } else if (message == protocol::UM_DATA_CHANGED && wParam == store::handlers::kDataChangedUpdateInfo) {
        // A payload of another type is ignored. The bytes are moved out, leaving the message's own
        // array emptied.
        if (QByteArray* answer = platform::payloadAs<QByteArray>(payload)) {
            m_answers.push_back(std::move(*answer));
            HandleNext();
        }
    }
    return 0;
}

void CAutoUpdateThread::Check()
{
    protocol::RequestUpdateInfo(m_sender, QString());
    protocol::RequestUpdateInfo(m_sender, QStringLiteral("Settings._ini"));
}

// One answer at a time: two answers for one file must not write it at once, and UpdateList.db
// is read and written whole.
void CAutoUpdateThread::HandleNext()
{
    // Dropped answers count as handled at once and the loop goes on; the first one that starts a
    // download sets m_busy and ends it until AnswerDone() calls again.
    while (!m_busy && !m_answers.empty()) {
        const QByteArray answer = std::move(m_answers.front());
        m_answers.pop_front();
        if (StartAnswer(answer))
            m_busy = true;
        else
            ++m_handled;
    }
}

// Returns true only when a download was started, which is the caller's sign that AnswerDone() will
// follow later.
bool CAutoUpdateThread::StartAnswer(const QByteArray& answer)
{
    const std::optional<FileInformation> info = ParseFileInformation(answer);
    if (!info) {
        warn(QStringLiteral("refused a file information answer whose name is not zero-terminated"));
        return false;
    }
    const QString& name = info->name;
    // The name comes from the answer and goes into both a local path and the URL, so it is checked
    // before either is built.
    if (!IsPlainFileName(name)) {
        warn(QStringLiteral("refused the file name \"%1\": not a plain file name").arg(name));
        return false;
    }
    const QString ext = Extension(name);
    const QString stamp = StampFromFileTime(info->lastWrite);
    // Lists and settings files are downloaded on every answer; an archive only with a usable time
    // stamp and when WantsArchive() finds it new or newer.
    if (ext != kList && ext != kSettings) {
        if (ext != kArchive || stamp.isEmpty() || !WantsArchive(name, stamp))
            return false;
    }
    const QString url = m_options.updateUrl + QString::fromLatin1(QUrl::toPercentEncoding(name));
    m_download = std::make_unique<FileDownload>(
        *m_network, url, m_tmpFolder, name, m_options.downloadTimeoutMs,
        [this, name, stamp](bool ok, const QString& why) {
            // The download may not be destroyed inside its own callback.
            QMetaObject::invokeMethod(
                this, [this, name, stamp, ok, why] { Downloaded(name, stamp, ok, why); },
                Qt::QueuedConnection);
        });
    return true;
}

bool CAutoUpdateThread::WantsArchive(const QString& name, const QString& stamp)
{
    Json::Value list;
    const int result = ReadUpdateList(m_listPath, list);
    if (result == foundation::kJsonMissing)
        return true;
    if (result != foundation::kJsonOk) {
        warn(QStringLiteral("%1 unreadable (%2); deleted").arg(m_listPath).arg(result));
        // With the file gone, the next answer for an archive finds no list and is downloaded; this
        // one is dropped.
        QFile::remove(m_listPath);
        return false;
    }
    const std::string key = name.toStdString();
    if (!list.isMember(key))
        return true;
    const Json::Value& member = list[key];
    const Json::Value* last = member.isObject()
                                  ? member.find(kLastUpdate.data(), kLastUpdate.data() + kLastUpdate.size())
                                  : nullptr;
    // The stamps are compared as text, so their text order must be their time order. An equal
    // stamp means the archive is already here.
    return last && last->isString() && QString::fromStdString(last->asString()) < stamp;
}

void CAutoUpdateThread::Downloaded(const QString& name, const QString& stamp, bool ok, const QString& why)
{
    // Released before AnswerDone(), which may put the next download into the same member.
    m_download.reset();
    if (!ok) {
        warn(QStringLiteral("download of %1 failed: %2").arg(name, why));
    } else {
        foundation::Log(QStringLiteral("update: downloaded %1").arg(name));
        const QString ext = Extension(name);
        if (ext == kSettings)
            InstallSettingsFile(name);
        else if (ext == kArchive)
            RecordArchive(name, stamp);
        else if (ext == kList)
            ReadArchiveList(name);
    }
    // Reached on failure too; otherwise m_busy would stay set and the queue would stop.
    AnswerDone();
}

void CAutoUpdateThread::AnswerDone()
{
    m_busy = false;
    ++m_handled;
    HandleNext();
}

void CAutoUpdateThread::InstallSettingsFile(const QString& name)
{
    // The suffix is swapped: Settings._ini in the download folder becomes Settings.ini in the
    // application folder.
    const QString target =
        m_options.appDir + u'/' + name.left(name.size() - kSettings.size()) + QStringLiteral(".ini");
    QFile source(m_tmpFolder + u'/' + name);
    // QSaveFile replaces the target only on commit, so a copy that breaks off leaves the existing
    // settings file as it was.
    QSaveFile out(target);
    if (!source.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
        warn(QStringLiteral("cannot copy %1 to %2").arg(source.fileName(), target));
        return;
    }
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(kDownloadChunkBytes);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            // Cancelling makes the commit below fail, which gives the warning for this case as
            // well.
            out.cancelWriting();
            break;
        }
    }
    if (!out.commit())
        warn(QStringLiteral("cannot copy %1 to %2").arg(source.fileName(), target));
}

// Runs only after a successful download, so a failed one leaves the old stamp and the archive is
// wanted again at the next answer.
void CAutoUpdateThread::RecordArchive(const QString& name, const QString& stamp)
{
    Json::Value list;
    ReadUpdateList(m_listPath, list); // a list that went bad meanwhile starts again
    Json::Value entry(Json::objectValue);
    entry["LastUpdate"] = stamp.toStdString();
    entry["Process"] = 0;
    // Replaces this archive's entry and keeps the others that were read.
    list[name.toStdString()] = entry;
    if (!WriteUpdateList(m_listPath, list))
        warn(QStringLiteral("cannot write %1").arg(m_listPath));
}

void CAutoUpdateThread::ReadArchiveList(const QString& name)
{
    m_archiveNames.clear();
    QFile file(m_tmpFolder + u'/' + name);
    if (!file.open(QIODevice::ReadOnly)) {
        warn(QStringLiteral("cannot read %1").arg(file.fileName()));
        return;
    }
    // Qualified because the member function of the same name hides the free one.
    m_archiveNames = update::ReadArchiveList(file);
    // Each answer comes back through onMessage() and is judged there by its own stamp, so nothing
    // is downloaded here.
    for (const QByteArray& archive : m_archiveNames)
        protocol::RequestUpdateInfo(m_sender, platform::fromGbk(archive));
}

} // namespace update
