/*
 * Collects archive entries in memory and turns them into a RAR 5 byte stream. The add methods
 * append to one list, and addTree fills it from a folder on disk. bytes then emits the signature,
 * an optional encryption header, the main header, a header with its data for each entry in the
 * order added, and the end header. Every header goes through block, which adds size and checksum.
 * bytes changes nothing, so it can be called again after more entries are added.
 */
#include "simulator/RarWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

// The signature of RAR 5.0.
constexpr char kSignature[] = "Rar!\x1a\x07\x01\x00";

constexpr std::uint64_t kMainHeader = 1;
constexpr std::uint64_t kFileHeader = 2;
constexpr std::uint64_t kEncryptionHeader = 4;
constexpr std::uint64_t kEndHeader = 5;
// Header flags.
constexpr std::uint64_t kHasExtra = 0x0001;
constexpr std::uint64_t kHasData = 0x0002;
// File flags.
constexpr std::uint64_t kDirectory = 0x0001;
constexpr std::uint64_t kHasTime = 0x0002;
constexpr std::uint64_t kHasCrc = 0x0004;
constexpr std::uint64_t kHostUnix = 1;
constexpr std::uint64_t kExtraRedirection = 5;

// Variable-length integer: seven bits a byte, lowest first, high bit set while more follow.
void vint(QByteArray& out, std::uint64_t value)
{
    // Tests at the end so that 0 still gives one byte. 300 gives 0xAC 0x02: the low seven bits are
    // 0x2C with the high bit set, then 300 >> 7 = 2.
    do {
        std::uint8_t byte = value & 0x7f;
        value >>= 7;
        if (value)
            byte |= 0x80;
        out.append(char(byte));
    } while (value);
}

void u32(QByteArray& out, std::uint32_t value)
{
    // Fixed width, lowest byte first: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

std::uint32_t crc(const QByteArray& bytes)
{
    return std::uint32_t(::crc32(::crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.constData()),
                                 uInt(bytes.size())));
}

// A header block: CRC32 of what follows it, the size of the fields after the size, the fields.
QByteArray block(std::uint64_t type, std::uint64_t flags, const QByteArray& extra, std::uint64_t dataSize,
                 const QByteArray& fields)
{
    // Built on its own because its length has to stand in front of it. The end header has the body
    // 05 00 00, so the sized form is 03 05 00 00 and the whole block 8 bytes with its checksum.
    QByteArray body;
    vint(body, type);
    // The extra flag follows from the extra argument, so callers pass only the data flag.
    vint(body, flags | (extra.isEmpty() ? 0 : kHasExtra));
    if (!extra.isEmpty())
        vint(body, std::uint64_t(extra.size()));
    // Only the size of the data is recorded here. The caller appends the data after the block,
    // outside the header checksum.
    if (flags & kHasData)
        vint(body, dataSize);
    body += fields;
    body += extra;
    QByteArray sized;
    vint(sized, std::uint64_t(body.size()));
    sized += body;
    QByteArray out;
    u32(out, crc(sized));
    return out + sized;
}

} // namespace

void RarWriter::addFile(const QString& path, const QByteArray& content, std::uint32_t mode)
{
    // The checksum setting is copied into the entry, so changing it later leaves files already
    // added as they were.
    m_entries.push_back({path, content, mode, 0, {}, m_badChecksums});
}

void RarWriter::addFolder(const QString& path)
{
    m_entries.push_back({path, {}, kFolderMode, 0, {}, false});
}

void RarWriter::addSymlink(const QString& path, const QString& target)
{
    m_entries.push_back({path, {}, 0120777, 1, target, false});
}

void RarWriter::addHardLink(const QString& path, const QString& target)
{
    // A hard link carries the mode of a regular file; only the redirection number tells bytes that
    // it has no data.
    m_entries.push_back({path, {}, kFileMode, 4, target, false});
}

void RarWriter::addSpecial(const QString& path, std::uint32_t mode)
{
    m_entries.push_back({path, {}, mode, 0, {}, false});
}

QByteArray RarWriter::bytes() const
{
    // The length is given because the signature ends in a zero byte, which a C string conversion
    // would drop.
    QByteArray out(kSignature, 8);
    // Only the encryption header is added; the headers after it are still written in plain form.
    if (m_encrypted) {
        // Version 0, no password check, KDF count 15, a salt.
        QByteArray fields;
        vint(fields, 0);
        vint(fields, 0);
        fields.append(char(15));
        fields.append(QByteArray(16, '\x5a'));
        out += block(kEncryptionHeader, 0, {}, 0, fields);
    }
    {
        QByteArray fields;
        vint(fields, 0); // archive flags: a single, non-solid volume
        out += block(kMainHeader, 0, {}, 0, fields);
    }
    for (const Entry& e : m_entries) {
        const bool folder = S_ISDIR(e.mode);
        QByteArray extra;
        if (e.redirection) {
            // The record is built first since its size precedes it. A symlink to "a" gives the
            // record 05 01 00 01 61, stored after a length byte of 05.
            QByteArray record;
            vint(record, kExtraRedirection);
            vint(record, std::uint64_t(e.redirection));
            vint(record, 0);
            const QByteArray target = e.target.toUtf8();
            vint(record, std::uint64_t(target.size()));
            record += target;
            vint(extra, std::uint64_t(record.size()));
            extra += record;
        }
        const QByteArray name = e.path.toUtf8();
        QByteArray fields;
        // Decides the checksum flag, the checksum field and the data together. If they disagreed,
        // a reader would take the following fields from the wrong place. An empty regular file
        // still gets a checksum.
        const bool hasData = !folder && !e.redirection && S_ISREG(e.mode);
        // A regular file gets 2 | 4 = 6, a folder 1 | 2 = 3, and a link or device just 2.
        vint(fields, (folder ? kDirectory : 0) | kHasTime | (hasData ? kHasCrc : 0));
        // Stored data is not compressed, so this equals the data size passed to block below.
        vint(fields, std::uint64_t(e.data.size())); // unpacked size
        vint(fields, e.mode);                       // attributes: the Unix mode
        u32(fields, m_time);
        if (hasData)
            u32(fields, crc(e.data) ^ (e.badChecksum ? 0xffffffffu : 0));
        vint(fields, 0); // compression: version 0, method 0 (stored), smallest dictionary
        vint(fields, kHostUnix);
        vint(fields, std::uint64_t(name.size()));
        fields += name;
        // Every file header has a data area, empty for folders, links and devices.
        out += block(kFileHeader, kHasData, extra, std::uint64_t(e.data.size()), fields);
        if (hasData)
            out += e.data;
    }
    {
        QByteArray fields;
        vint(fields, 0); // the last volume
        out += block(kEndHeader, 0, {}, 0, fields);
    }
    return out;
}

bool RarWriter::write(const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes());
    return file.commit();
}

bool RarWriter::addTree(const QString& folder)
{
    // Absolute, so that a folder named relative to the working folder gives relative entry paths.
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    const QDir root(absolute);
    // System brings in broken links, which would otherwise be left out. Linked folders are not
    // entered, as following links has to be asked for.
    QDirIterator it(absolute, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext())
        paths << it.next();
    // Sorting also makes the entry order independent of the order in which the file system lists
    // the folder.
    paths.sort(); // a folder comes before what it holds
    for (const QString& path : paths) {
        const QFileInfo info(path);
        const QString relative = root.relativeFilePath(path);
        // Must be tested first: isDir and isFile look at a link's target, so a link to a folder
        // would be stored as a folder. Pipes, sockets and devices match no branch and are left
        // out.
        if (info.isSymLink()) {
            char target[4096];
            const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            // readlink adds no terminating zero and cuts long targets without an error, so a full
            // buffer counts as failure. Entries added before a failure stay in the list.
            if (n < 0 || std::size_t(n) >= sizeof target)
                return false;
            addSymlink(relative, QFile::decodeName(QByteArray(target, n)));
        } else if (info.isDir()) {
            addFolder(relative);
        } else if (info.isFile()) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            // Only the owner's execute bit is carried over: a file of mode 0700 is stored as 0755,
            // one of mode 0600 as 0644.
            const bool program = info.permissions() & QFile::ExeOwner;
            addFile(relative, file.readAll(), program ? kProgramMode : kFileMode);
        }
    }
    return true;
}

} // namespace sim
