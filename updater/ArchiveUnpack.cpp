/*
 * Unpacks a RAR archive into a folder while keeping each entry below that folder and the total
 * size under a limit. Unrar first walks the archive's block headers to detect a cut file, then
 * lets libarchive read entry after entry and hands each to one Extractor. The Extractor splits the
 * entry path into components, opens the parent folder step by step from the root descriptor, and
 * creates the file, folder or link relative to the descriptor it got. The first failure ends the
 * run, and what was unpacked before it stays on disk.
 */
#include "updater/ArchiveUnpack.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updater {

namespace {

constexpr std::size_t kBlock = 64 * 1024;

// An open folder descriptor, closed with its owner.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(Fd&& o) noexcept : m_fd(o.m_fd) { o.m_fd = -1; }
    Fd& operator=(Fd&& o) noexcept
    {
        // The old descriptor moves into the source object and is closed with it. In openFolder
        // that closes the upper folder at the end of each round.
        std::swap(m_fd, o.m_fd);
        return *this;
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// What stops the unpacking. Extractor methods return nothing when an entry is done; Unrar passes
// both members on to its caller.
struct Failure
{
    UnpackResult result;
    QString why;
};

// An entry path split into its components, "." dropped; empty on an absolute path or "..".
std::optional<QStringList> components(const QString& path)
{
    if (path.startsWith(u'/'))
        return std::nullopt;
    // An empty list means the root itself, as for "." or "./", and differs from a refusal.
    // "a/./b//c" gives a, b, c; "a/../b" is refused although it would end inside.
    QStringList parts;
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return std::nullopt;
        if (part != QLatin1String("."))
            parts << part;
    }
    return parts;
}

// Opens the folder named by parts below root, one component at a time and never through a
// link; creates missing folders when asked.
Fd openFolder(int root, const QStringList& parts, bool create)
{
    // A duplicate, so that closing current never closes the caller's root, which later entries
    // still need. With no parts this duplicate is the result.
    Fd current(::dup(root));
    for (const QString& part : parts) {
        const QByteArray name = QFile::encodeName(part);
        // EEXIST is accepted whatever has the name; the openat below then fails unless it is a
        // real folder.
        if (create && ::mkdirat(current.get(), name.constData(), 0755) != 0 && errno != EEXIST)
            return Fd();
        Fd next(::openat(current.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid())
            return Fd();
        current = std::move(next);
    }
    return current;
}

// A symbolic link target stays inside when it is relative and its ".." components come first
// and climb no higher than the link's own folder (depth components below the root). Past the
// first other component none may follow: the folders walked down to could themselves be links.
bool linkTargetInside(const QString& target, qsizetype depth)
{
    if (target.isEmpty() || target.startsWith(u'/'))
        return false;
    qsizetype up = 0;
    bool descended = false;
    // For a link at "d/link" depth is 1: "../x" passes, "../../x" climbs too far, and "x/../y" is
    // refused because ".." follows a name. For a link directly in the root depth is 0, so one ".."
    // is already too many.
    for (const QString& part : target.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..")) {
            if (descended || ++up > depth)
                return false;
        } else if (part != QLatin1String(".")) {
            descended = true;
        }
    }
    return true;
}

// Puts the entries of one archive below the root folder. One object serves the whole archive,
// because the size limit applies to the sum of its entries.
class Extractor
{
public:
    Extractor(int root, qint64 limit) : m_root(root), m_limit(limit) {}

    std::optional<Failure> entry(archive* a, archive_entry* e)
    {
        // The raw bytes are used only when libarchive has no UTF-8 form of the name.
        const char* utf8 = archive_entry_pathname_utf8(e);
        const char* raw = archive_entry_pathname(e);
        const QString path = utf8 ? QString::fromUtf8(utf8) : QFile::decodeName(raw ? raw : "");
        const std::optional<QStringList> parts = components(path);
        if (!parts)
            return Failure{UnpackResult::Refused,
                           QStringLiteral("entry outside the unpack folder: %1").arg(path)};
        // Checked before anything is created or removed, so an encrypted entry leaves an earlier
        // file of that name in place.
        if (archive_entry_is_encrypted(e))
            return Failure{UnpackResult::Failed, QStringLiteral("encrypted entry %1").arg(path)};
        if (parts->isEmpty())
            return std::nullopt; // the root itself
        const QStringList parentParts = parts->mid(0, parts->size() - 1);
        const QByteArray name = QFile::encodeName(parts->last());

        // A hard link is recognised by its target and not by its file type, so this comes before
        // the type is looked at.
        if (const char* hard = archive_entry_hardlink(e))
            return hardLink(path, parentParts, name, QString::fromUtf8(hard));

        const mode_t type = archive_entry_filetype(e);
        if (type == AE_IFDIR) {
            // Creates the folder itself along with its parents. One that already exists is fine,
            // and the mode stored in the archive is not applied.
            if (!openFolder(m_root, *parts, true).valid())
                return folderFailure(path);
            return std::nullopt;
        }
        // The entry is created relative to this open descriptor, so its parent path is not
        // resolved a second time.
        Fd parent = openFolder(m_root, parentParts, true);
        if (!parent.valid())
            return folderFailure(path);
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink_utf8(e);
            const QString linkTarget = QString::fromUtf8(target ? target : "");
            if (!linkTargetInside(linkTarget, parentParts.size()))
                return Failure{
                    UnpackResult::Refused,
                    QStringLiteral("link %1 points outside the unpack folder (%2)").arg(path, linkTarget)};
            // symlinkat does not replace an existing name, so an earlier file has to go first.
            if (!removeFile(parent.get(), name) ||
                ::symlinkat(QFile::encodeName(linkTarget).constData(), parent.get(), name.constData()) != 0)
                return Failure{UnpackResult::Failed, QStringLiteral("cannot create link %1").arg(path)};
            return std::nullopt;
        }
        if (type != AE_IFREG)
            return Failure{UnpackResult::Refused,
                           QStringLiteral("entry %1 is not a file, folder or link").arg(path)};
        return file(a, path, parent.get(), name, archive_entry_perm(e));
    }

private:
    // A folder on the way that is a link or a file: the entry would be written through it.
    static Failure folderFailure(const QString& path)
    {
        // These codes come from openFolder when a component is a link or not a folder, which makes
        // the archive Refused. Others, such as a full disk, count as Failed.
        if (errno == ELOOP || errno == ENOTDIR)
            return Failure{UnpackResult::Refused,
                           QStringLiteral("entry %1 goes through a link or a file").arg(path)};
        return Failure{UnpackResult::Failed, QStringLiteral("cannot create the folder of %1").arg(path)};
    }

    // Room for a new file: an earlier file of the same name goes; a folder or link stays and fails.
    static bool removeFile(int parent, const QByteArray& name)
    {
        struct stat st
        {
        };
        // A missing name is success, since there is already room; other errors are not.
        if (::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT;
        return S_ISREG(st.st_mode) && ::unlinkat(parent, name.constData(), 0) == 0;
    }

    std::optional<Failure> file(archive* a, const QString& path, int parent, const QByteArray& name,
                                mode_t perm)
    {
        // The old file is unlinked and not truncated, so another hard link to it keeps its
        // content.
        if (!removeFile(parent, name))
            return Failure{UnpackResult::Failed, QStringLiteral("cannot replace %1").arg(path)};
        // Permission bits only: no set-id bits come from an archive.
        Fd out(::openat(parent, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        perm & 0777));
        if (!out.valid())
            return Failure{UnpackResult::Failed, QStringLiteral("cannot create %1").arg(path)};
        std::vector<char> buffer(kBlock);
        for (;;) {
            const la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
            if (n == 0)
                break;
            if (n < 0)
                return Failure{UnpackResult::Failed,
                               QStringLiteral("cannot unpack %1: %2")
                                   .arg(path, QString::fromUtf8(archive_error_string(a)))};
            m_total += n;
            // Tested before the block is written. With a limit of 100000 and full blocks of 65536
            // bytes, the first block is written and the second brings the total to 131072, so it
            // is refused.
            if (m_total > m_limit)
                return Failure{UnpackResult::Refused,
                               QStringLiteral("unpacks to more than %1 bytes").arg(m_limit)};
            // write may take only part of the block; the loop continues after the bytes already
            // taken.
            for (la_ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(out.get(), buffer.data() + done, std::size_t(n - done));
                if (w <= 0)
                    return Failure{UnpackResult::Failed, QStringLiteral("cannot write %1").arg(path)};
                done += w;
            }
        }
        ::fchmod(out.get(), perm & 0777); // the creation mask may have taken bits away
        return std::nullopt;
    }

    std::optional<Failure> hardLink(const QString& path, const QStringList& parentParts,
                                    const QByteArray& name, const QString& target)
    {
        // A hard link target is a path from the archive's root, not from the link's folder, so it
        // is split by the same rules as an entry path. An empty list would name the root and is
        // refused too.
        const std::optional<QStringList> targetParts = components(target);
        if (!targetParts || targetParts->isEmpty())
            return Failure{UnpackResult::Refused,
                           QStringLiteral("link %1 points outside the unpack folder (%2)").arg(path, target)};
        // Nothing is created on the way to the target: the file has to be there already, from an
        // earlier entry or an earlier run.
        Fd targetParent = openFolder(m_root, targetParts->mid(0, targetParts->size() - 1), false);
        Fd parent = openFolder(m_root, parentParts, true);
        const QByteArray targetName = QFile::encodeName(targetParts->last());
        struct stat st
        {
        };
        if (!targetParent.valid() || !parent.valid() ||
            ::fstatat(targetParent.get(), targetName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            return Failure{UnpackResult::Failed, QStringLiteral("link %1 names no unpacked file").arg(path)};
        if (!removeFile(parent.get(), name) ||
            ::linkat(targetParent.get(), targetName.constData(), parent.get(), name.constData(), 0) != 0)
            return Failure{UnpackResult::Failed, QStringLiteral("cannot create link %1").arg(path)};
        return std::nullopt;
    }

    // Borrowed from Unrar, which keeps the descriptor open longer than this object lives.
    const int m_root;
    const qint64 m_limit;
    // Bytes read from all entries so far; never reset between files.
    qint64 m_total = 0;
};

// libarchive ends quietly at a header cut off at the end of the file, so a truncated archive
// would unpack as the files before the cut. Walking the block headers to the end-of-archive
// block tells a whole archive from a cut one.
enum class Shape
{
    Whole,
    Cut,
    Unknown, // not a RAR archive we can walk (encrypted headers, self-extracting): libarchive decides
};

// Reads byte ranges at absolute offsets, whole or not at all. The walkers below take a missing
// range as the sign of a cut file.
class BlockReader
{
public:
    explicit BlockReader(QFile& file) : m_file(file), m_size(file.size()) {}
    qint64 size() const { return m_size; }
    std::optional<QByteArray> at(qint64 offset, qint64 length)
    {
        if (offset < 0 || length < 0 || offset + length > m_size || !m_file.seek(offset))
            return std::nullopt;
        QByteArray bytes = m_file.read(length);
        return bytes.size() == length ? std::optional<QByteArray>(bytes) : std::nullopt;
    }

private:
    QFile& m_file;
    const qint64 m_size;
};

// A RAR 5 variable-length integer at pos of bytes; advances pos.
std::optional<quint64> vint(const QByteArray& bytes, qsizetype& pos)
{
    // Each byte adds 7 bits, lowest first, and its high bit says that another follows: 0x96 0x01
    // gives 0x16 + (1 << 7) = 150. Running out of bytes, or a tenth byte that still asks for more,
    // gives nothing.
    quint64 value = 0;
    for (int shift = 0; shift < 64 && pos < bytes.size(); shift += 7) {
        const auto byte = quint8(bytes[pos++]);
        value |= quint64(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return value;
    }
    return std::nullopt;
}

// Steps from block to block by the sizes in the headers, without checking checksums or reading
// packed data. Reaching the end of the file before an end block means Cut.
Shape rar5Shape(BlockReader& reader)
{
    qint64 pos = 8;
    while (pos < reader.size()) {
        // A block starts with a 4-byte checksum and a size of at most 10 bytes. Near the end of
        // the file fewer bytes are left, and the smallest useful start is 5.
        const std::optional<QByteArray> start = reader.at(pos, std::min<qint64>(4 + 10, reader.size() - pos));
        if (!start || start->size() < 5)
            return Shape::Cut;
        qsizetype p = 4;
        const std::optional<quint64> headerSize = vint(*start, p);
        if (!headerSize || *headerSize > (quint64(1) << 21))
            return Shape::Cut;
        // vint has moved p past the size field, and the header size counts from there.
        const std::optional<QByteArray> header = reader.at(pos + p, qint64(*headerSize));
        if (!header)
            return Shape::Cut;
        qsizetype h = 0;
        const std::optional<quint64> type = vint(*header, h);
        const std::optional<quint64> flags = vint(*header, h);
        if (!type || !flags)
            return Shape::Cut;
        quint64 dataSize = 0;
        // The size of the extra area is read only to reach the data size behind it; the area
        // itself is already part of the header size.
        if ((*flags & 0x1) && !vint(*header, h))
            return Shape::Cut;
        if (*flags & 0x2) {
            const std::optional<quint64> d = vint(*header, h);
            if (!d)
                return Shape::Cut;
            dataSize = *d;
        }
        // An encryption header: the headers after it cannot be read here.
        if (*type == 4)
            return Shape::Unknown;
        const qint64 end = pos + p + qint64(*headerSize);
        if (*type == 5)
            return Shape::Whole;
        // The unsigned comparison comes first, so that a huge size can neither turn negative in
        // the cast nor overflow the sum.
        if (dataSize > quint64(reader.size()) || end + qint64(dataSize) > reader.size())
            return Shape::Cut;
        // With pos 8, p 5, a header of 20 bytes and 1000 bytes of data, end is 33 and the next
        // block starts at 1033.
        pos = end + qint64(dataSize);
    }
    return Shape::Cut;
}

// The same walk for the older format, whose fields have fixed places and are little-endian.
Shape rar4Shape(BlockReader& reader)
{
    const auto u16 = [](const QByteArray& b, int o) { return quint16(quint8(b[o]) | quint8(b[o + 1]) << 8); };
    const auto u32 = [](const QByteArray& b, int o) {
        return quint32(quint8(b[o])) | quint32(quint8(b[o + 1])) << 8 | quint32(quint8(b[o + 2])) << 16 |
               quint32(quint8(b[o + 3])) << 24;
    };
    qint64 pos = 7;
    while (pos < reader.size()) {
        // The part common to all blocks: checksum (2 bytes), type (1), flags (2) and header size
        // (2).
        const std::optional<QByteArray> base = reader.at(pos, 7);
        if (!base)
            return Shape::Cut;
        const int type = quint8((*base)[2]);
        const quint16 flags = u16(*base, 3);
        const quint16 headerSize = u16(*base, 5);
        // The size includes these 7 bytes. A smaller one is impossible, and 0 would keep the loop
        // at the same place.
        if (headerSize < 7)
            return Shape::Cut;
        const std::optional<QByteArray> header = reader.at(pos, headerSize);
        if (!header)
            return Shape::Cut;
        if (type == 0x73 && (flags & 0x0080))
            return Shape::Unknown; // encrypted headers
        if (type == 0x7b)
            return Shape::Whole;
        quint64 dataSize = 0;
        // File and service blocks hold the low half of the packed size at offset 7; flag 0x0100
        // adds a high half at offset 32, hence the minimum of 36 bytes.
        if (type == 0x74 || type == 0x7a) {
            if (headerSize < 32)
                return Shape::Cut;
            dataSize = u32(*header, 7);
            if (flags & 0x0100) {
                if (headerSize < 36)
                    return Shape::Cut;
                dataSize |= quint64(u32(*header, 32)) << 32;
            }
        } else if (flags & 0x8000) {
            if (headerSize < 11)
                return Shape::Cut;
            dataSize = u32(*header, 7);
        }
        if (dataSize > quint64(reader.size()) || pos + headerSize + qint64(dataSize) > reader.size())
            return Shape::Cut;
        pos += headerSize + qint64(dataSize);
    }
    return Shape::Cut;
}

Shape archiveShape(const QString& path)
{
    QFile file(path);
    // Unknown lets libarchive try the file and report the error in its own words.
    if (!file.open(QIODevice::ReadOnly))
        return Shape::Unknown;
    BlockReader reader(file);
    const std::optional<QByteArray> signature = reader.at(0, 8);
    // The lengths are given because both signatures contain a zero byte, where a plain literal
    // would end. They differ from the seventh byte on.
    if (signature && *signature == QByteArray("Rar!\x1a\x07\x01\x00", 8))
        return rar5Shape(reader);
    if (signature && signature->startsWith(QByteArray("Rar!\x1a\x07\x00", 7)))
        return rar4Shape(reader);
    return Shape::Unknown;
}

} // namespace

// why may be null and is written only on failure.
UnpackResult Unrar(const QString& archivePath, const QString& destination, qint64 limit, QString* why)
{
    auto fail = [why](UnpackResult result, const QString& text) {
        if (why)
            *why = text;
        return result;
    };
    // RAR 4 keeps names in UTF-16; libarchive converts them through the locale's character set.
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");

    if (!QDir().mkpath(destination))
        return fail(UnpackResult::Failed, QStringLiteral("cannot create %1").arg(destination));
    // Fails when the destination itself is a link. Everything unpacked is placed relative to this
    // descriptor.
    const Fd root(
        ::open(QFile::encodeName(destination).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.valid())
        return fail(UnpackResult::Failed, QStringLiteral("cannot open %1").arg(destination));

    // Done before the first entry, so that a cut archive puts no files into the destination.
    if (archiveShape(archivePath) == Shape::Cut)
        return fail(UnpackResult::Failed, QStringLiteral("%1 is cut short").arg(archivePath));

    archive* a = archive_read_new();
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    // Runs after the return value is built, so error texts are copied before the archive that owns
    // them is freed.
    const auto close = qScopeGuard([a] { archive_read_free(a); });
    if (archive_read_open_filename(a, QFile::encodeName(archivePath).constData(), 10240) != ARCHIVE_OK)
        return fail(UnpackResult::Failed, QStringLiteral("cannot open %1: %2")
                                              .arg(archivePath, QString::fromUtf8(archive_error_string(a))));
    Extractor extractor(root.get(), limit);
    for (;;) {
        archive_entry* entry = nullptr;
        // The entry belongs to the archive and is reused by the next call, so the Extractor has to
        // finish with it, data included, before the loop goes on.
        const int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF)
            return UnpackResult::Ok;
        // After a warning the entry is still usable; other codes end the unpacking.
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            return fail(UnpackResult::Failed,
                        QStringLiteral("cannot read %1: %2")
                            .arg(archivePath, QString::fromUtf8(archive_error_string(a))));
        if (const std::optional<Failure> failure = extractor.entry(a, entry))
            return fail(failure->result, failure->why);
    }
}

} // namespace updater
