#pragma once
// The update publisher's Ed25519 key pair: the simulator signs the update files it publishes
// with the secret key kept in its own folder; the client's Updater checks them against the
// public key ("publisher.key") installed beside the client. Stateless; any thread.

#include <QByteArray>
#include <QString>

#include <optional>

namespace sim {

inline constexpr char kPublisherSecretName[] = "marketsim-publisher.secret";

// A new secret key (64 bytes; its second half is the public key).
QByteArray NewPublisherSecret();
QByteArray PublicKeyOf(const QByteArray& secret);

// Reads the secret (Base64) from secretPath, creating a new one there (mode 0600) when the file
// is missing. Nothing, with why, when it cannot be read or made.
std::optional<QByteArray> LoadOrCreateSecret(const QString& secretPath, QString* why);
// Writes the public key of the secret as Base64 text, the form Updater reads.
bool WritePublicKey(const QString& path, const QByteArray& secret);

// The detached signature (64 bytes) of data.
QByteArray Sign(const QByteArray& data, const QByteArray& secret);
// Writes path + ".sig" for the file at path.
bool SignFile(const QString& path, const QByteArray& secret, QString* why);

} // namespace sim
