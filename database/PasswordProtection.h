#pragma once
// Protection of the remembered password at rest: libsodium secret-box encryption with a random
// per-user key kept in a file only the user can read (mode 0600, created on first use). The
// protected form is Base64 of nonce and cipher text. Any thread.

#include <QString>

#include <optional>

namespace database {

// The protected form of password; nullopt when the key file cannot be read or created.
std::optional<QString> ProtectPassword(const QString& password, const QString& keyFile);

// The password inside a protected text; nullopt when the text is not one that this user's key
// produced (or there is no key). Never creates the key.
std::optional<QString> UnprotectPassword(const QString& stored, const QString& keyFile);

} // namespace database
