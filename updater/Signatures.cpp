/*
 * Decides which files of a tree need a publisher signature and checks them with libsodium.
 * VerifyTree walks the tree, asks NeedsSignature about each file and passes those that need it to
 * PublisherKey::Verifies, stopping at the first that fails. Keys and signatures are small files
 * read through readRegular, while the signed file itself is mapped into memory.
 */
#include "updater/Signatures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sodium.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updater {

namespace {

bool lstatOf(const QString& path, struct stat& st)
{
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The whole content of a regular file, read without following a link; nothing on failure.
std::optional<QByteArray> readRegular(const QString& path, qint64 maxBytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st
    {
    };
    std::optional<QByteArray> content;
    // Type and size are taken from the open descriptor, so they belong to the very file that is
    // read, even if the path is replaced meanwhile.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= maxBytes) {
        QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
        qsizetype got = 0;
        // read() may return less than asked. A file that ends early leaves got short of the size
        // and yields nothing instead of a partly filled buffer.
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, std::size_t(bytes.size() - got));
            if (n <= 0)
                break;
            got += n;
        }
        if (got == bytes.size())
            content = std::move(bytes);
    }
    ::close(fd);
    return content;
}

} // namespace

std::optional<PublisherKey> PublisherKey::Load(const QString& path)
{
    // 32 bytes take 44 Base64 characters, so 1024 leaves ample room for white space around them.
    const std::optional<QByteArray> text = readRegular(path, 1024);
    return text ? FromBase64(*text) : std::nullopt;
}

std::optional<PublisherKey> PublisherKey::FromBase64(const QByteArray& text)
{
    // Trimming allows a line end after the key; any other stray character makes the decoding fail
    // instead of being skipped.
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    // The length must be exact because the verify call takes the key as a bare pointer and reads a
    // fixed number of bytes.
    if (!decoded || decoded.decoded.size() != crypto_sign_PUBLICKEYBYTES)
        return std::nullopt;
    PublisherKey key;
    key.m_key = decoded.decoded;
    return key;
}

bool PublisherKey::Verifies(const QString& path) const
{
    // Returns 1 when the library is already initialised, so only a negative value is a failure and
    // repeated calls are fine.
    if (sodium_init() < 0)
        return false;
    const std::optional<QByteArray> signature = readRegular(path + QLatin1String(kSignatureSuffix), 1024);
    // The signature too is passed without a length; a shorter one would be read past its end.
    if (!signature || signature->size() != crypto_sign_BYTES)
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    bool ok = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // mmap refuses a length of 0, so an empty file is verified without a mapping. It still
        // needs a valid signature.
        if (st.st_size == 0) {
            ok = crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->constData()),
                                             nullptr, 0,
                                             reinterpret_cast<const unsigned char*>(m_key.constData())) == 0;
        } else {
            void* map = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (map != MAP_FAILED) {
                ok = crypto_sign_verify_detached(
                         reinterpret_cast<const unsigned char*>(signature->constData()),
                         static_cast<const unsigned char*>(map), std::uint64_t(st.st_size),
                         reinterpret_cast<const unsigned char*>(m_key.constData())) == 0;
                ::munmap(map, std::size_t(st.st_size));
            }
        }
    }
    ::close(fd);
    return ok;
}

// Goes from cheap tests to dear ones: mode bits, then the name, and the content only when neither
// has decided.
bool NeedsSignature(const QString& path)
{
    struct stat st
    {
    };
    if (!lstatOf(path, st) || !S_ISREG(st.st_mode))
        return false;
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))
        return true;
    // Matches "libx.so" and "libx.so.1.2" but not "libx.so.txt", which is then judged by its first
    // bytes.
    static const QRegularExpression library(QStringLiteral("\\.so(\\.[0-9]+)*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString name = QFileInfo(path).fileName();
    if (library.match(name).hasMatch() || name.compare(QLatin1String(kPublisherKeyName), Qt::CaseInsensitive) == 0)
        return true;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return true; // unreadable: it cannot be shown to be harmless
    char magic[4] = {};
    const ssize_t n = ::read(fd, magic, sizeof magic);
    ::close(fd);
    // A file of fewer than four bytes gives a smaller n and cannot be ELF.
    return n == 4 && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

bool VerifyTree(const QString& folder, const std::optional<PublisherKey>& key, QString* refused)
{
    // QDirIterator without FollowSymlinks does not descend into linked folders.
    QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!NeedsSignature(path))
            continue;
        // Without a key the first file that needs a signature is refused, while a tree with no
        // such file passes.
        if (!key || !key->Verifies(path)) {
            if (refused)
                *refused = QDir(folder).relativeFilePath(path);
            return false;
        }
    }
    return true;
}

} // namespace updater
