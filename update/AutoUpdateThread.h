#pragma once
// CAutoUpdateThread: the client's update check. Asks the quote server which update files exist,
// fetches new ones from the update web server into the download folder, records archives in
// UpdateList.db for Updater and puts settings files in place. Lives on its own message thread
// (created there by the thread's factory); other threads only post to it.

#include "platform/MessageTarget.h"
#include "protocol/MessageSender.h"
#include "update/UpdateIds.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <deque>
#include <memory>
#include <set>

class QNetworkAccessManager;

namespace update {

class FileDownload;

struct AutoUpdateOptions
{
    QString appDir;    // UpdateList.db, the download folder and the settings files live here
    QString updateUrl; // files are fetched from updateUrl + name
    int checkIntervalMs = kUpdateCheckIntervalMs;
    int downloadTimeoutMs = 60000; // no data for this long ends a download
};

class CAutoUpdateThread : public platform::MessageTarget
{
public:
    // Starts the check timer. REQUIRES: created on the thread it serves. sender outlives it.
    CAutoUpdateThread(AutoUpdateOptions options, protocol::MessageSender& sender);
    ~CAutoUpdateThread() override;

    QString tmpFolder() const { return m_tmpFolder; }
    // File information answers handled to their end (tests wait on it). Any thread.
    int handledAnswers() const { return m_handled.load(); }

protected:
    // WM_TIMER with kUpdateCheckTimerId: a check. UM_DATA_CHANGED wParam 0 with the answer's
    // bytes (QByteArray payload): a file information answer, handled after those before it.
    platform::LResult onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam lParam,
                                platform::Payload& payload) override;

private:
    void Check();
    void HandleNext();
    // False when the answer needs no download (or is refused); true when one was started.
    bool StartAnswer(const QByteArray& answer);
    bool WantsArchive(const QString& name, const QString& stamp);
    void Downloaded(const QString& name, const QString& stamp, bool ok, const QString& why);
    void InstallSettingsFile(const QString& name);
    void RecordArchive(const QString& name, const QString& stamp);
    void ReadArchiveList(const QString& name);
    void AnswerDone();

    const AutoUpdateOptions m_options;
    const QString m_tmpFolder;
    const QString m_listPath;
    protocol::MessageSender& m_sender;
    QNetworkAccessManager* m_network; // child of this object
    std::deque<QByteArray> m_answers; // waiting answers, oldest first
    std::unique_ptr<FileDownload> m_download;
    bool m_busy = false;
    std::set<QByteArray> m_archiveNames; // from the last list file, as its bytes
    std::atomic<int> m_handled{0};
};

} // namespace update
