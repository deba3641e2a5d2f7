/*
 * Seals a password with libsodium's secret box under a key read from a file, and opens such a text
 * again. Sealing generates the key file when it is missing; opening only reads it, so a text whose
 * key is gone stays closed. Both directions check that libsodium is initialised before they touch
 * a key. The key is held in a stack object that wipes itself on each way out, and failures come
 * back as nullopt.
 */
#include "database/PasswordProtection.h"

#include "foundation/RuntimeLog.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace database {

namespace {

constexpr std::size_t kKeySize = crypto_secretbox_KEYBYTES;

bool sodiumReady()
{
    // The static runs sodium_init once even when threads arrive together, and the outcome is kept.
    // It returns 1 when the library was already initialised, so only a negative result counts as
    // failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Wiped when it goes, so the key does not linger in freed memory.
struct Key
{
    unsigned char bytes[kKeySize];
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

// Moves the whole buffer through read or write, resuming after interruptions and short counts.
template <class Buffer, class Io> bool transferAll(int fd, Buffer* data, std::size_t size, Io io)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = io(fd, data + done, size - done);
        // A signal can interrupt a call before it moved any bytes, so that case is retried. A
        // count of 0, such as end of file on a read, ends the transfer as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

bool readAllFd(int fd, unsigned char* out, std::size_t size)
{
    return transferAll(fd, out, size, ::read);
}

bool writeAllFd(int fd, const unsigned char* data, std::size_t size)
{
    return transferAll(fd, data, size, ::write);
}

enum class KeyRead
{
    Ok,
    Missing,
    Bad
};

KeyRead readKey(const QByteArray& path, Key& key)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // Missing is kept apart from Bad because it alone lets ProtectPassword create a key. A
    // symbolic link at the final name fails to open through O_NOFOLLOW and counts as Bad.
    if (fd < 0)
        return errno == ENOENT ? KeyRead::Missing : KeyRead::Bad;
    struct stat st
    {
    };
    // The exact size is required before reading, so a truncated or longer file is refused instead
    // of yielding part of a key.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == off_t(kKeySize) &&
                    readAllFd(fd, key.bytes, kKeySize);
    ::close(fd);
    return ok ? KeyRead::Ok : KeyRead::Bad;
}

// Writes a fresh key beside the final name and links it into place, so a concurrent first use
// either wins or reads the winner's whole key, never a partial one.
bool createKey(const QString& keyFile, Key& key)
{
    const QFileInfo info(keyFile);
    const QString dir = info.absolutePath();
    QDir().mkpath(QFileInfo(dir).absolutePath());
    // mkdir makes one level only, hence mkpath for the parents first. Mode 0700 applies just to a
    // directory created here; an existing one is accepted as it is.
    if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST)
        return false;

    randombytes_buf(key.bytes, kKeySize);
    // The temporary file sits in the same directory because a hard link cannot cross file systems.
    // mkstemp fills in the X characters in place, so temp then holds the real name for link and
    // unlink.
    QByteArray temp = QFile::encodeName(keyFile) + ".XXXXXX";
    const int fd = ::mkstemp(temp.data()); // mode 0600
    if (fd < 0)
        return false;
    // fsync comes before the link, so the final name is not given to a key whose bytes have yet to
    // reach the disk.
    const bool written = writeAllFd(fd, key.bytes, kKeySize) && ::fsync(fd) == 0;
    ::close(fd);
    const QByteArray path = QFile::encodeName(keyFile);
    bool ok = false;
    if (written) {
        // link fails when the name exists, where rename would replace the other key. The loser
        // then reads the winner's key over its own random bytes, so both callers seal with the
        // same one.
        if (::link(temp.constData(), path.constData()) == 0)
            ok = true;
        else if (errno == EEXIST)
            ok = readKey(path, key) == KeyRead::Ok;
    }
    ::unlink(temp.constData());
    return ok;
}

} // namespace

std::optional<QString> ProtectPassword(const QString& password, const QString& keyFile)
{
    if (!sodiumReady())
        return std::nullopt;
    Key key;
    const QByteArray path = QFile::encodeName(keyFile);
    KeyRead read = readKey(path, key);
    // A Bad key file is left alone: replacing it would make the texts sealed under it impossible
    // to open.
    if (read == KeyRead::Missing && createKey(keyFile, key))
        read = KeyRead::Ok;
    if (read != KeyRead::Ok) {
        foundation::Log(foundation::LogLevel::Warning,
                        QStringLiteral("Password key %1 cannot be read or created").arg(keyFile));
        return std::nullopt;
    }

    QByteArray plain = password.toUtf8();
    // The layout is a 24-byte nonce, a 16-byte tag, then the encrypted text. An 8-byte password
    // gives 48 bytes, which become 64 Base64 characters.
    QByteArray sealed(qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(),
                      '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    // Each call draws a new nonce, since reusing one under the same key would break the secrecy.
    // The same password therefore gives a different text each time.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          std::size_t(plain.size()), nonce, key.bytes);
    sodium_memzero(plain.data(), std::size_t(plain.size()));
    return QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> UnprotectPassword(const QString& stored, const QString& keyFile)
{
    if (!sodiumReady())
        return std::nullopt;
    for (QChar c : stored) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The minimum is 40 bytes, the size of a sealed empty password. It also keeps the size
    // subtractions below from wrapping around.
    if (!decoded ||
        decoded.decoded.size() < qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return std::nullopt;
    Key key;
    if (readKey(QFile::encodeName(keyFile), key) != KeyRead::Ok)
        return std::nullopt;

    const auto* nonce = reinterpret_cast<const unsigned char*>(decoded.decoded.constData());
    const auto* cipher = nonce + crypto_secretbox_NONCEBYTES;
    const std::size_t cipherSize = std::size_t(decoded.decoded.size()) - crypto_secretbox_NONCEBYTES;
    QByteArray plain(qsizetype(cipherSize - crypto_secretbox_MACBYTES), '\0');
    // The tag is verified as part of opening, so a changed text or a different key ends here with
    // nullopt, not with garbled characters.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), cipher, cipherSize, nonce,
                                   key.bytes) != 0)
        return std::nullopt;
    QString password = QString::fromUtf8(plain);
    sodium_memzero(plain.data(), std::size_t(plain.size()));
    return password;
}

} // namespace database
