/*
 * Creates, stores and uses an Ed25519 signing key whose secret half lives in a Base64 text file.
 * LoadOrCreateSecret yields the raw 64-byte secret that WritePublicKey, Sign and SignFile take, so
 * it comes first in a normal run. No state is kept between calls. The functions that return bytes
 * report failure as an empty array, which their callers here test before they write a file.
 */
#include "simulator/PublisherKeys.h"

#include <QFile>
#include <QSaveFile>

#include <sodium.h>

#include <fcntl.h>
#include <unistd.h>

namespace sim {

QByteArray NewPublisherSecret()
{
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure and repeated calls are fine.
    if (sodium_init() < 0)
        return {};
    QByteArray pk(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized);
    QByteArray sk(crypto_sign_SECRETKEYBYTES, Qt::Uninitialized);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(pk.data()),
                        reinterpret_cast<unsigned char*>(sk.data()));
    // The public key is dropped here because PublicKeyOf can take it from the secret again.
    return sk;
}

QByteArray PublicKeyOf(const QByteArray& secret)
{
    // libsodium takes a bare pointer and reads the full key length from it, so a shorter array
    // would be read past its end.
    if (secret.size() != crypto_sign_SECRETKEYBYTES)
        return {};
    QByteArray pk(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized);
    crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char*>(pk.data()),
                                 reinterpret_cast<const unsigned char*>(secret.constData()));
    return pk;
}

std::optional<QByteArray> LoadOrCreateSecret(const QString& secretPath, QString* why)
{
    auto fail = [why](const QString& text) -> std::optional<QByteArray> {
        if (why)
            *why = text;
        return std::nullopt;
    };
    QFile file(secretPath);
    // An existing file that cannot be read or decoded is an error and is never replaced, since a
    // new key would no longer match public keys already handed out.
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1").arg(secretPath));
        // The strict decoder rejects the newline that ends the stored text, hence trimmed(). The
        // 64 bytes take 88 Base64 characters, well inside the 1024 read.
        const auto decoded = QByteArray::fromBase64Encoding(file.read(1024).trimmed(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.size() != crypto_sign_SECRETKEYBYTES)
            return fail(QStringLiteral("%1 holds no secret key").arg(secretPath));
        return decoded.decoded;
    }
    const QByteArray secret = NewPublisherSecret();
    if (secret.isEmpty())
        return fail(QStringLiteral("no random source for a key"));
    // Created readable by its owner only, before anything is written into it.
    const int fd =
        ::open(QFile::encodeName(secretPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(QStringLiteral("cannot create %1").arg(secretPath));
    const QByteArray text = secret.toBase64() + '\n';
    const bool ok = ::write(fd, text.constData(), std::size_t(text.size())) == text.size();
    ::close(fd);
    if (!ok) {
        // A partly written file must go, or the next call would find it and fail to decode it
        // instead of making a new key.
        QFile::remove(secretPath);
        return fail(QStringLiteral("cannot write %1").arg(secretPath));
    }
    return secret;
}

bool WritePublicKey(const QString& path, const QByteArray& secret)
{
    const QByteArray pk = PublicKeyOf(secret);
    if (pk.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(pk.toBase64() + '\n');
    // commit also reports an earlier failed write, so the result of write needs no check of its
    // own.
    return file.commit();
}

QByteArray Sign(const QByteArray& data, const QByteArray& secret)
{
    if (sodium_init() < 0 || secret.size() != crypto_sign_SECRETKEYBYTES)
        return {};
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(data.constData()), std::uint64_t(data.size()),
                         reinterpret_cast<const unsigned char*>(secret.constData()));
    return signature;
}

bool SignFile(const QString& path, const QByteArray& secret, QString* why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (why)
            *why = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    const QByteArray signature = Sign(file.readAll(), secret);
    QSaveFile out(path + QStringLiteral(".sig"));
    // The tests run in this order so that an empty signature stops before the output is opened. An
    // earlier .sig stays in place until commit replaces it.
    if (signature.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(signature) != signature.size() ||
        !out.commit()) {
        if (why)
            *why = QStringLiteral("cannot write %1.sig").arg(path);
        return false;
    }
    return true;
}

} // namespace sim
