#pragma once
// Helpers shared by the tests: temporary app folders, waiting for a condition with a deadline,
// and the build's folders. Test thread only.

#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>

namespace testsupport {

// Runs the event loop until the condition holds or the deadline passes; returns the condition.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline = std::chrono::seconds(10));

// The build's app folder with the built executables (TULVE, Updater, ...).
QString builtAppDir();
// build/artifacts, where tests write the pictures people look at.
QString artifactsDir();

// A fresh folder of its own for one test, removed afterwards.
class TempDir
{
public:
    TempDir();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }
    // Writes text (UTF-8) to a file inside the folder; returns its path.
    QString write(const QString& name, const QByteArray& content) const;

private:
    QTemporaryDir m_dir;
};

QByteArray readAll(const QString& path);

} // namespace testsupport
