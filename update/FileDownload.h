#pragma once
// DownloadFile of the update check: one HTTP GET of the update server into a file of the
// download folder, asynchronous on the calling thread's event loop. Created, run and destroyed
// on the update thread.

#include <QObject>
#include <QString>

#include <functional>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

namespace update {

inline constexpr qint64 kDownloadChunkBytes = 204800;

class FileDownload : public QObject
{
public:
    // ok is false on any failure; a partly written file stays. Called once, from the event loop.
    using Done = std::function<void(bool ok, const QString& why)>;

    // Starts at once: url + "?s=<random>" split into host, port (80 when none) and path, a GET
    // that must answer 200 (redirects are failures), the folder created with mode 0700 when
    // missing, folder/name replaced and filled in chunks of at most kDownloadChunkBytes.
    // REQUIRES: name is a plain file name (IsPlainFileName).
    FileDownload(QNetworkAccessManager& network, const QString& url, QString folder, QString name,
                 int timeoutMs, Done done);
    ~FileDownload() override;

private:
    void onMetaData();
    void onReadyRead();
    void onFinished();
    bool openFile();
    void fail(const QString& why);

    QString m_folder, m_name;
    Done m_done;
    QNetworkReply* m_reply = nullptr;
    QFile* m_file = nullptr;
    qint64 m_written = 0;
    bool m_failed = false;
    bool m_ended = false;
};

} // namespace update
