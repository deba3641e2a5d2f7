/*
 * Fetches one URL over HTTP into a local file and reports the outcome through a callback. The
 * constructor sends the request and the reply's signals drive the rest: the status is checked when
 * the headers come, arriving data goes to the file in chunks, and the end of the reply compares
 * the byte count with the announced length. Errors go through fail, which shares m_failed and
 * m_ended with the success path so that only one outcome is reported.
 */
#include "update/FileDownload.h"

#include "foundation/Utils.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QUrl>

#include <sys/stat.h>

namespace update {

namespace {

// The folder and its missing parents; a new download folder is private to the user (the design
// hides it).
bool makeFolder(const QString& folder)
{
    // A folder that already exists keeps its mode. The 0700 below goes only to the last folder
    // made here; new parents keep the mode mkpath gave them.
    if (QFileInfo(folder).isDir())
        return true;
    if (!QDir().mkpath(folder))
        return false;
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    return true;
}

} // namespace

FileDownload::FileDownload(QNetworkAccessManager& network, const QString& url, QString folder, QString name,
                           int timeoutMs, Done done)
    : m_folder(std::move(folder)), m_name(std::move(name)), m_done(std::move(done))
{
    // A new number each time, so that no cache answers.
    const QString withNumber =
        QStringLiteral("%1?s=%2").arg(url).arg(QRandomGenerator::global()->bounded(0x7fffffff));
    const foundation::UrlParts parts = foundation::SplitUrl(withNumber);
    QUrl target(QStringLiteral("http://%1:%2").arg(parts.host).arg(parts.port));
    // setPath would encode a question mark as part of the path, so the text is cut at the first
    // one: "/a.rar?s=5" becomes path "/a.rar" and query "s=5".
    const qsizetype query = parts.path.indexOf(u'?');
    target.setPath(query < 0 ? parts.path : parts.path.left(query), QUrl::TolerantMode);
    if (query >= 0)
        target.setQuery(parts.path.mid(query + 1));
    if (parts.host.isEmpty() || !target.isValid()) {
        // m_ended stays false, because fail returns early once it is set and would report nothing.
        // The call is queued so that the callback runs from the event loop, after the constructor
        // has returned.
        m_failed = true;
        QMetaObject::invokeMethod(
            this, [this, withNumber] { fail(QStringLiteral("bad address %1").arg(withNumber)); },
            Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(target);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(timeoutMs);
    m_reply = network.get(request);
    m_reply->setReadBufferSize(kDownloadChunkBytes);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &FileDownload::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &FileDownload::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &FileDownload::onFinished);
}

FileDownload::~FileDownload()
{
    // Null after a bad address. Destroying a running download does not call m_done.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    delete m_file;
}

void FileDownload::onMetaData()
{
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A missing status passes here; onReadyRead reads it as 0 and fails.
    if (status.isValid() && status.toInt() != 200)
        fail(QStringLiteral("HTTP status %1").arg(status.toInt()));
}

bool FileDownload::openFile()
{
    if (m_file)
        return true;
    if (!makeFolder(m_folder)) {
        fail(QStringLiteral("cannot create %1").arg(m_folder));
        return false;
    }
    // Removed first, so that a link left in its place is replaced, not followed.
    const QString path = m_folder + u'/' + m_name;
    QFile::remove(path);
    m_file = new QFile(path);
    // NewOnly fails when something still has this name, such as a folder that remove cannot
    // delete.
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        fail(QStringLiteral("cannot create %1").arg(path));
        return false;
    }
    return true;
}

void FileDownload::onReadyRead()
{
    if (m_failed || m_ended)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.toInt() != 200) {
        fail(QStringLiteral("HTTP status %1").arg(status.toInt()));
        return;
    }
    if (!openFile())
        return;
    while (m_reply->bytesAvailable() > 0) {
        const QByteArray chunk = m_reply->read(kDownloadChunkBytes);
        if (chunk.isEmpty())
            break;
        if (m_file->write(chunk) != chunk.size()) {
            fail(QStringLiteral("cannot write %1").arg(m_file->fileName()));
            return;
        }
        m_written += chunk.size();
    }
}

void FileDownload::onFinished()
{
    if (m_failed || m_ended)
        return;
    if (m_reply->error() != QNetworkReply::NoError) {
        fail(m_reply->errorString());
        return;
    }
    // Takes the data still held in the reply, and repeats the status check for a reply that
    // brought no body.
    onReadyRead();
    if (m_failed || !openFile()) // a body of length 0 still makes its file
        return;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() != m_written) {
        fail(QStringLiteral("got %1 of %2 bytes").arg(m_written).arg(length.toLongLong()));
        return;
    }
    // QFile buffers writes, so a full disk may show up only here, before success is reported.
    if (!m_file->flush()) {
        fail(QStringLiteral("cannot write %1").arg(m_file->fileName()));
        return;
    }
    m_file->close();
    m_ended = true;
    if (m_done)
        m_done(true, {});
}

void FileDownload::fail(const QString& why)
{
    if (m_ended)
        return;
    m_failed = true;
    m_ended = true;
    if (m_reply) {
        // abort emits finished, which must not enter onFinished from inside fail.
        m_reply->disconnect(this);
        m_reply->abort();
    }
    if (m_file)
        m_file->close();
    if (m_done)
        m_done(false, why);
}

} // namespace update
