/*
 * Keeps user records in a map under one mutex and checks passwords against their libsodium hashes.
 * A load builds a new map and swaps it in, while add inserts one record with the next free id.
 * Lookups copy the record under the lock and verify the copy after releasing it, so a slow hash
 * does not hold up other callers.
 */
#include "simulator/UserStore.h"

#include <QFile>
#include <QRegularExpression>

#include <sodium.h>

namespace sim {

namespace {

bool sodiumReady()
{
    // The static runs sodium_init once, even with several threads; it returns 0 or 1 on success
    // and -1 on failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

bool UserStore::validName(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]{1,32}$"));
    return re.match(name).hasMatch();
}

QByteArray UserStore::hashPassword(const QByteArray& password, bool fast)
{
    if (!sodiumReady())
        return {};
    char out[crypto_pwhash_STRBYTES];
    const unsigned long long ops = fast ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    const std::size_t mem = fast ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    if (crypto_pwhash_str(out, password.constData(), std::size_t(password.size()), ops, mem) != 0)
        return {};
    // crypto_pwhash_str ends its text with a zero byte, so the array stops there and leaves out
    // the unused tail.
    return QByteArray(out);
}

bool UserStore::verify(const QByteArray& hash, const QByteArray& password)
{
    if (!sodiumReady() || hash.isEmpty())
        return false;
    return crypto_pwhash_str_verify(hash.constData(), password.constData(), std::size_t(password.size())) ==
           0;
}

bool UserStore::load(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    // Filled aside, so a bad line leaves the current users untouched.
    std::map<QString, UserRecord> users;
    int lineNo = 0;
    while (!f.atEnd()) {
        ++lineNo;
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList parts = line.split(QRegularExpression(QStringLiteral("\\s+")));
        if (parts.size() != 3 || !validName(parts[0]) || parts[1].isEmpty() || parts[1].size() > 7 ||
            !parts[2].startsWith(QLatin1String("$argon2"))) {
            if (error)
                *error = QStringLiteral("%1:%2: expected \"name id hash\"").arg(path).arg(lineNo);
            return false;
        }
        // A name that appears twice keeps its last line.
        users[parts[0]] = UserRecord{parts[0], parts[1], parts[2].toLatin1()};
    }
    std::lock_guard lock(m_lock);
    m_users = std::move(users);
    // Ids 1001 and 1005 give 1006 next. An id that is not a number counts as 0, and the counter
    // never goes down.
    for (const auto& [name, user] : m_users)
        m_nextId = std::max(m_nextId, user.id.toInt() + 1);
    return true;
}

std::optional<UserRecord> UserStore::check(const QString& name, const QByteArray& password) const
{
    std::optional<UserRecord> user;
    {
        std::lock_guard lock(m_lock);
        const auto it = m_users.find(name);
        if (it != m_users.end())
            user = it->second;
    }
    // Verifying is slow on purpose; it runs outside the lock.
    if (!user || !verify(user->hash, password))
        return std::nullopt;
    return user;
}

std::optional<UserRecord> UserStore::checkById(const QString& id, const QByteArray& password) const
{
    std::optional<UserRecord> user;
    {
        std::lock_guard lock(m_lock);
        for (const auto& [name, u] : m_users) {
            // The map is keyed by name, so an id needs a full scan; if two users share an id, the
            // last by name is taken.
            if (u.id == id)
                user = u;
        }
    }
    if (!user || !verify(user->hash, password))
        return std::nullopt;
    return user;
}

bool UserStore::add(const QString& name, const QByteArray& password, QString* error)
{
    // The limits count bytes: two three-byte UTF-8 characters already make 6.
    if (!validName(name) || password.size() < 6 || password.size() > 63) {
        if (error)
            *error = QStringLiteral("invalid");
        return false;
    }
    // Hashed before locking because it is slow; the name is looked up afterwards, under the same
    // lock as the insert, so two registrations cannot both take it.
    const QByteArray hash = hashPassword(password);
    std::lock_guard lock(m_lock);
    if (m_users.count(name)) {
        if (error)
            *error = QStringLiteral("taken");
        return false;
    }
    m_users[name] = UserRecord{name, QString::number(m_nextId++), hash};
    return true;
}

int UserStore::size() const
{
    std::lock_guard lock(m_lock);
    return int(m_users.size());
}

} // namespace sim
