/*
 * Turns one received message into the list of messages to send back. Control enters at handle(),
 * which checks the framing, then lets a message through two gates: before a successful handshake
 * nothing else is answered, and watchlists, the trading date and market data also need a login.
 * Sizes are checked before fields are read, because field offsets count from the start of the
 * message, header included. What fails a check ends in malformed(), whose empty list means that
 * the client gets no reply. Between calls a session remembers its peer text, the handshake flag
 * and the user name; the rest comes from the shared Services.
 */
#include "simulator/Session.h"

#include "platform/Gbk.h"
#include "protocol/ProtocolConstants.h"
#include "protocol/Requests.h"
#include "protocol/SessionAnswers.h"
#include "simulator/Answers.h"
#include "simulator/Calendar.h"
#include "simulator/Wire.h"

#include <cstring>

namespace sim {

using namespace protocol;

namespace {

constexpr std::size_t kLoginAnswerSize = 112;
// Seconds from 1601-01-01 to 1970-01-01 (the FILETIME epoch).
constexpr std::int64_t kFileTimeEpoch = 11644473600;

// Cuts a fixed-width field at its first NUL and decodes the part before it. A field filled to its
// last byte has no NUL and is then taken whole, so the scan does not run past the field.
QString gbkField(QByteArrayView field)
{
    const qsizetype end = field.indexOf('\0');
    const QByteArrayView text = field.first(end < 0 ? field.size() : end);
    return platform::fromGbk(text.data(), std::size_t(text.size()));
}

// Builds the payload for success and refusal alike: the result at byte 0, the name in bytes 1 to
// 40, then the id, the error text up to byte 107 and the level at 108. The buffer starts as zeros,
// so whatever is not written goes out as zero.
QByteArray loginAnswer(std::uint8_t type, bool ok, const QString& name, const QString& id,
                       const QString& error)
{
    QByteArray p(qsizetype(kLoginAnswerSize), '\0');
    p[0] = char(ok ? 1 : 0);
    platform::writeGbkField(p.data() + 1, 40, name);
    platform::writeGbkField(p.data() + kLoginUserIdOffset, kLoginUserIdSize, id);
    platform::writeGbkField(p.data() + kLoginErrorOffset, 108 - kLoginErrorOffset, error);
    p[108] = char(ok ? 1 : 0); // the account's level
    return makeMessage(type, p);
}

} // namespace

Session::Session(Services& services, QString peer) : m_services(services), m_peer(std::move(peer)) {}

QByteArray Session::serverTimeNotice(const MarketSnapshot& snap)
{
    PayloadWriter w;
    w.u8(0).i64(SimClock::epochSeconds(snap.now));
    return makeMessage(MSG_SERVER_TIME, w.bytes());
}

// Returns an empty list so that callers can write "return malformed(...)" and send nothing. It
// leaves the handshake and login state alone, so the session can go on with the next message.
std::vector<QByteArray> Session::malformed(std::uint8_t type, const char* why)
{
    m_services.control.malformed.fetch_add(1);
    m_services.log.warn(
        QStringLiteral("%1: ignored request of type %2: %3").arg(m_peer).arg(type).arg(QLatin1String(why)));
    return {};
}

std::vector<QByteArray> Session::handle(QByteArrayView message)
{
    const MessageReader r(message);
    // The length in the header counts the header too, so it must equal the size received. The
    // request is counted below this test, which keeps badly framed messages out of the per-type
    // counts.
    if (r.size() < kHeaderSize || r.u32(0) != r.size())
        return malformed(r.type(), "bad length");
    const std::uint8_t type = r.type();
    m_services.control.countRequest(type);
    m_services.log.debug(
        QStringLiteral("%1: request type %2 (%3 bytes)").arg(m_peer).arg(type).arg(r.size()));

    if (type == MSG_HANDSHAKE) {
        if (r.size() != kHandshakeRequestSize)
            return malformed(type, "bad size");
        // The value at offset 10 must match the one computed from the time at offset 6. The time
        // is tested first, so HandshakeCheck runs on valid times alone.
        const bool ok = validTime(r.i32(6)) && r.u32(10) == HandshakeCheck(std::uint32_t(r.i32(6)));
        // Once set, the flag stays: a later handshake that fails is answered with 0 but does not
        // undo an earlier success.
        m_handshaken = m_handshaken || ok;
        if (!ok)
            m_services.log.warn(QStringLiteral("%1: handshake check failed").arg(m_peer));
        const char result = ok ? char(kHandshakeAccepted) : 0;
        return {makeMessage(MSG_HANDSHAKE, QByteArrayView(&result, 1))};
    }
    if (!m_handshaken)
        return malformed(type, "no handshake yet");

    // These types need the handshake but no login, so they are handled before the login gate
    // below.
    switch (type) {
    case MSG_KEEPALIVE: {
        if (r.size() != kKeepAliveRequestSize)
            return malformed(type, "bad size");
        const char zero = 0;
        return {makeMessage(MSG_KEEPALIVE, QByteArrayView(&zero, 1))};
    }
    case MSG_LOGIN:
        return login(message);
    case MSG_KEY_LOGIN:
        return keyLogin(message);
    case MSG_LOGOUT:
        if (r.size() != kLogoutRequestSize)
            return malformed(type, "bad size");
        if (loggedIn())
            m_services.log.info(QStringLiteral("%1: %2 logged out").arg(m_peer, m_user));
        // An empty name is what loggedIn() reads as logged out. The handshake stays valid, so the
        // client can log in again on the same connection.
        m_user.clear();
        return {makeMessage(MSG_LOGOUT, {})};
    case MSG_UPDATE_INFO:
        return updateInfo(message);
    default:
        break;
    }

    if (!loggedIn())
        return malformed(type, "not logged in");
    // One snapshot serves the whole request, so all parts of an answer show the same moment even
    // if the engine advances meanwhile. The shared pointer keeps it alive until the answer is
    // built.
    const std::shared_ptr<const MarketSnapshot> snap = m_services.engine.snapshot();

    switch (type) {
    case MSG_TRADING_DATE: {
        if (r.size() != kTradingDateRequestSize)
            return malformed(type, "bad size");
        PayloadWriter w;
        w.u8(0).i32(snap->tradingDate());
        return {makeMessage(MSG_TRADING_DATE, w.bytes()), serverTimeNotice(*snap)};
    }
    case MSG_WATCHLIST_UPLOAD: {
        // The kind is at offset 6, the 16-bit count at 7 and the items start at 9. The minimum
        // size must hold before the count can be read.
        if (r.size() < kWatchlistUploadHeadSize || r.u8(6) != std::uint8_t(kWatchlistKind))
            return malformed(type, "bad layout");
        const int n = r.i16(7);
        // A negative count has to be caught first, because the cast to size_t would turn it into a
        // huge number.
        if (n < 0 || r.size() != kWatchlistUploadHeadSize + sizeof(WatchItem) * std::size_t(n))
            return malformed(type, "count does not match the size");
        std::vector<WatchItem> items;
        bool valid = true;
        for (int k = 0; k < n; ++k) {
            const WatchItem item = r.record<WatchItem>(9 + sizeof(WatchItem) * std::size_t(k));
            // One unknown security rejects the whole list, and the list stored before stays in
            // place. A count of 0 is valid and stores an empty list.
            valid = valid && snap->universe->find(item.market, item.code) >= 0;
            items.push_back(item);
        }
        if (valid)
            m_services.watchlists.store(m_user, std::move(items));
        PayloadWriter w;
        w.u8(std::uint8_t(kWatchlistKind)).i16(valid ? 1 : 0);
        return {makeMessage(MSG_WATCHLIST_UPLOAD, w.bytes())};
    }
    case MSG_WATCHLIST_DOWNLOAD: {
        if (r.size() != kWatchlistDownloadRequestSize || r.u8(6) != std::uint8_t(kWatchlistKind))
            return malformed(type, "bad layout");
        const std::vector<WatchItem> items = m_services.watchlists.load(m_user);
        PayloadWriter w;
        // An upload carries its count in 16 bits, so a list stored from one fits this cast. A user
        // without a list gets a count of 0.
        w.u8(std::uint8_t(kWatchlistKind)).i16(std::int16_t(items.size()));
        for (const WatchItem& i : items)
            w.record(i);
        return {makeMessage(MSG_WATCHLIST_DOWNLOAD, w.bytes())};
    }
    default:
        break;
    }
    if (!isMarketDataRequest(type))
        return malformed(type, "unknown type");
    Answer a = answerMarketData(*snap, m_services.archive, message);
    if (a.malformed)
        return malformed(type, "bad layout or field");
    return std::move(a.messages);
}

std::vector<QByteArray> Session::login(QByteArrayView message)
{
    const MessageReader r(message);
    if (r.size() != kLoginRequestSize)
        return malformed(MSG_LOGIN, "bad size");
    const QString name = gbkField(r.bytes(6, 40));
    const QByteArray password = UnscrambleField(r.bytes(46, 64));
    // The switch is tested before the user store, so a refusal here says nothing about the
    // password.
    if (m_services.control.refuseLogins.load()) {
        m_services.control.loginsRefused.fetch_add(1);
        m_services.log.info(
            QStringLiteral("%1: login of %2 refused (logins are switched off)").arg(m_peer, name));
        return {loginAnswer(MSG_LOGIN, false, name, {}, QString::fromUtf8("服务器暂停登录,请稍后再试"))};
    }
    const std::optional<UserRecord> user = m_services.users.check(name, password);
    if (!user) {
        m_services.control.loginsRefused.fetch_add(1);
        m_services.log.info(
            QStringLiteral("%1: login of %2 refused: wrong user name or password").arg(m_peer, name));
        return {loginAnswer(MSG_LOGIN, false, name, {}, QString::fromUtf8("用户名或密码错误"))};
    }
    // The name from the user record, not the one typed, becomes the session's user and so the key
    // of the watchlist.
    m_user = user->name;
    m_services.control.loginsAccepted.fetch_add(1);
    m_services.log.info(QStringLiteral("%1: %2 logged in (id %3)").arg(m_peer, user->name, user->id));
    return {loginAnswer(MSG_LOGIN, true, user->name, user->id, {})};
}

std::vector<QByteArray> Session::keyLogin(QByteArrayView message)
{
    const MessageReader r(message);
    if (r.size() != kKeyLoginRequestSize)
        return malformed(MSG_KEY_LOGIN, "bad size");
    const QString id = QString::fromLatin1(UnscrambleField(r.bytes(6, 8)));
    const QByteArray key = UnscrambleField(r.bytes(14, 64));
    // The key must prove the account like a password does; an empty key proves nothing.
    std::optional<UserRecord> user;
    if (!m_services.control.refuseLogins.load() && !key.isEmpty())
        user = m_services.users.checkById(id, key);
    // The result flag and the id sent back are the same layout for both outcomes, so they are
    // written before the branch.
    PayloadWriter w;
    w.u8(user ? 1 : 0);
    QByteArray idField(8, '\0');
    platform::writeGbkField(idField.data(), 8, id);
    w.raw(idField.constData(), 8);
    if (!user) {
        m_services.control.loginsRefused.fetch_add(1);
        m_services.log.info(QStringLiteral("%1: key login of id %2 refused").arg(m_peer, id));
        return {makeMessage(MSG_KEY_LOGIN, w.bytes())};
    }
    m_user = user->name;
    m_services.control.loginsAccepted.fetch_add(1);
    m_services.log.info(QStringLiteral("%1: %2 logged in with a key (id %3)").arg(m_peer, user->name, id));
    return {makeMessage(MSG_KEY_LOGIN, w.bytes())};
}

std::vector<QByteArray> Session::updateInfo(QByteArrayView message)
{
    const MessageReader r(message);
    if (r.size() != kUpdateInfoRequestSize)
        return malformed(MSG_UPDATE_INFO, "bad size");
    const QByteArrayView field = r.bytes(6, 64);
    if (field.indexOf('\0') < 0)
        return malformed(MSG_UPDATE_INFO, "file name without terminator");
    const QString name = gbkField(field);
    // An empty name skips the name check and is passed on to the folder as it is.
    if (!name.isEmpty() && !UpdateFolder::safeName(name))
        return malformed(MSG_UPDATE_INFO, "file name not acceptable");
    const std::optional<UpdateFileInfo> info = m_services.updates.info(name);
    // The answer holds the name in bytes 0 to 63, the write time at 64 and a presence flag at 72.
    // Without a file the requested name goes back and the time and flag stay zero.
    QByteArray p(76, '\0');
    platform::writeGbkField(p.data(), 64, info ? info->name : name);
    if (info) {
        // FILETIME counts 100-nanosecond steps from 1601, so a write time of 0 becomes 11644473600
        // * 10000000 = 116444736000000000.
        const std::uint64_t fileTime =
            std::uint64_t(info->lastWriteUtcSeconds + kFileTimeEpoch) * 10000000ull;
        std::memcpy(p.data() + 64, &fileTime, 8);
        const std::int32_t present = 1;
        std::memcpy(p.data() + 72, &present, 4);
    }
    return {makeMessage(MSG_UPDATE_INFO, p)};
}

} // namespace sim
