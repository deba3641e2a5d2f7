#pragma once
// Writes RAR 5 archives with stored (uncompressed) entries, from the published RAR 5.0 format:
// the update files the simulator publishes, and the archives of the tests, good and malformed.
// No package writes RAR; libarchive reads what this writes. Not thread-safe; one per archive.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace sim {

class RarWriter
{
public:
    // Unix modes with their type bits, as the archive stores them for a Unix host.
    static constexpr std::uint32_t kFileMode = 0100644;
    static constexpr std::uint32_t kProgramMode = 0100755;
    static constexpr std::uint32_t kFolderMode = 040755;

    // Entry paths are stored as given ('/' separators), so tests can write hostile ones.
    void addFile(const QString& path, const QByteArray& content, std::uint32_t mode = kFileMode);
    void addFolder(const QString& path);
    void addSymlink(const QString& path, const QString& target);
    void addHardLink(const QString& path, const QString& target);
    // An entry of another type (a device or pipe: mode with its type bits), without data.
    void addSpecial(const QString& path, std::uint32_t mode);
    // Marks the archive's headers encrypted (an encryption header first), as a password would.
    void setEncryptedHeaders(bool on) { m_encrypted = on; }
    // Stores a wrong checksum for the data of the files added from now on.
    void setBadChecksums(bool on) { m_badChecksums = on; }

    // The whole archive.
    QByteArray bytes() const;
    bool write(const QString& path) const;

    // Adds every file, folder and link below folder (entry paths relative to it).
    bool addTree(const QString& folder);

private:
    struct Entry
    {
        QString path;
        QByteArray data;
        std::uint32_t mode = kFileMode;
        int redirection = 0; // 1 Unix symlink, 4 hard link
        QString target;
        bool badChecksum = false;
    };
    std::vector<Entry> m_entries;
    bool m_encrypted = false;
    bool m_badChecksums = false;
    std::uint32_t m_time = 1700000000;
};

} // namespace sim
