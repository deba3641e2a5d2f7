#pragma once
// The folder of update files the simulator offers: the file information of the update check
// (name and last-write time) and the files themselves over HTTP. Only plain file names directly
// in the folder are served. Thread-safe (reads the file system only).

#include <QString>

#include <cstdint>
#include <optional>

namespace sim {

struct UpdateFileInfo
{
    QString name;
    std::int64_t lastWriteUtcSeconds = 0;
};

class UpdateFolder
{
public:
    explicit UpdateFolder(QString path = {}) : m_path(std::move(path)) {}

    bool enabled() const { return !m_path.isEmpty(); }
    // A plain file name: letters, digits, '.', '_', '-', not starting with '.'.
    static bool safeName(const QString& name);
    // The file's information; an empty name asks for the list file (the first ".txt" by name).
    std::optional<UpdateFileInfo> info(const QString& name) const;
    // Path of a file that may be served, or empty.
    QString filePath(const QString& name) const;

private:
    QString m_path;
};

} // namespace sim
