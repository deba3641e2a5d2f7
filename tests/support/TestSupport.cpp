/*
 * Waits by pumping the event loop on the calling thread, and handles test files, creating missing
 * folders before writing.
 */
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace testsupport {

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    QDeadlineTimer timer(deadline);
    while (!condition()) {
        // The last check after expiry still counts a condition that came true during the final
        // round of events.
        if (timer.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::yieldCurrentThread();
    }
    return true;
}

QString builtAppDir()
{
    return QStringLiteral(TULVE_APP_DIR);
}

QString artifactsDir()
{
    const QString dir = QStringLiteral(TULVE_ARTIFACTS_DIR);
    QDir().mkpath(dir);
    return dir;
}

TempDir::TempDir() : m_dir(QDir::tempPath() + QStringLiteral("/tulve-test-XXXXXX")) {}

QString TempDir::write(const QString& name, const QByteArray& content) const
{
    const QString path = file(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A failed open is not reported: the path is returned either way, and readAll then gives an
    // empty array.
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
    return path;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace testsupport
