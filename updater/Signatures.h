#pragma once
// The code-signature check of Updater: every executable and shared library of an unpacked
// update carries a detached Ed25519 signature "<file>.sig" (64 bytes) that must verify against
// the publisher key installed beside the client ("publisher.key": the 32-byte public key in
// Base64). Stateless; any thread.

#include <QByteArray>
#include <QString>

#include <optional>

namespace updater {

inline constexpr char kPublisherKeyName[] = "publisher.key";
inline constexpr char kSignatureSuffix[] = ".sig";

class PublisherKey
{
public:
    // Nothing when the file is missing or does not hold one Base64 public key.
    static std::optional<PublisherKey> Load(const QString& path);
    static std::optional<PublisherKey> FromBase64(const QByteArray& text);

    // True when the file is a regular file (not a link) and path + ".sig" is a regular file with
    // a valid signature of its whole content.
    bool Verifies(const QString& path) const;

private:
    QByteArray m_key;
};

// Files that must be signed: executables (ELF, or any execute bit), shared libraries (".so" or
// ".so.N.M", in any letter case) and the publisher key itself, so that an unsigned update cannot
// swap the key. Links are never followed.
bool NeedsSignature(const QString& path);

// Checks every file below folder that needs a signature. False with the first refused file's
// path (relative to folder) in refused.
bool VerifyTree(const QString& folder, const std::optional<PublisherKey>& key, QString* refused);

} // namespace updater
