#pragma once
// The users the simulator lets in: read from a users file of lines "name id hash", where hash is
// a libsodium password hash (Argon2id string) made by `marketsim --hash-password`; '#' starts a
// comment. Passwords are never kept or logged in clear. Users registered through the web pages
// are added in memory. Thread-safe.

#include <QString>

#include <map>
#include <mutex>
#include <optional>

namespace sim {

struct UserRecord
{
    QString name;
    QString id; // at most 7 characters: the login answer's user id
    QByteArray hash;
};

class UserStore
{
public:
    // Reads a users file; false (with a reason) when it cannot be read or has a bad line.
    bool load(const QString& path, QString* error);

    // The user when name and password match.
    std::optional<UserRecord> check(const QString& name, const QByteArray& password) const;
    std::optional<UserRecord> checkById(const QString& id, const QByteArray& password) const;
    // Adds a user (the web registration); false when the name is taken or not acceptable.
    bool add(const QString& name, const QByteArray& password, QString* error);
    int size() const;

    // A hash line's hash for a password. `fast` uses the smallest work factors (tests only).
    static QByteArray hashPassword(const QByteArray& password, bool fast = false);
    static bool validName(const QString& name);

private:
    static bool verify(const QByteArray& hash, const QByteArray& password);

    mutable std::mutex m_lock;
    std::map<QString, UserRecord> m_users; // by name; guarded by m_lock
    int m_nextId = 1001;                   // guarded by m_lock
};

} // namespace sim
