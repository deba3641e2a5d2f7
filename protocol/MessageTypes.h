#pragma once
// Numbers of the quote protocol and of the window messages that carry its results: message
// types, the message header, connection states. Shared by the client and the simulator.

#include <cstddef>
#include <cstdint>

namespace protocol {

// Message types (the type byte of the header).
enum MessageType : std::uint8_t
{
    MSG_KEEPALIVE = 1,
    MSG_LOGIN = 3,
    MSG_LOGOUT = 4,
    MSG_KEY_LOGIN = 6,
    MSG_SECTORS = 16,
    MSG_DAILY_KLINE = 17,
    MSG_INTRADAY_KLINE = 18,
    MSG_SNAPSHOT = 19,
    MSG_TICKS = 20,
    MSG_SECURITY_LIST = 21,
    MSG_QUOTES = 22,
    MSG_FINANCE = 23,
    MSG_EXRIGHTS = 24,
    MSG_MARKET_SUMMARY = 26,
    MSG_RANKING = 27,
    MSG_MONEYFLOW_MINUTES = 28,
    MSG_MONEYFLOW_LATEST = 29,
    MSG_ABNORMAL = 30,
    MSG_TRADING_DATE = 31,
    MSG_WATCHLIST_UPLOAD = 32,
    MSG_WATCHLIST_DOWNLOAD = 33,
    MSG_POPMSG = 34,
    MSG_SERVER_TIME = 35, // pushed: payload 0: 0; 1: int64 the server's time (seconds since the epoch)
    MSG_HANDSHAKE = 64,
    MSG_UPDATE_INFO = 80,
};

#pragma pack(push, 1)
// Every message starts with this header; length counts the header too.
struct MessageHeader
{
    std::uint32_t length;
    std::uint8_t type;
    std::uint8_t flags; // 1 in every message the client builds; 1 received = a sign of life
};
#pragma pack(pop)
static_assert(sizeof(MessageHeader) == 6);
static_assert(offsetof(MessageHeader, length) == 0);
static_assert(offsetof(MessageHeader, type) == 4);
static_assert(offsetof(MessageHeader, flags) == 5);

constexpr std::size_t kHeaderSize = sizeof(MessageHeader);
constexpr std::size_t kMaxMessageSize = 8192; // a decoded message never exceeds this

// Window messages of the connection and its answers.
constexpr std::uint32_t UM_DATA_CHANGED = 15011;
constexpr std::uint32_t UM_CONN_STATE = 15023;
constexpr std::uint32_t UM_LOGIN_ANSWER = 15024;
// The account-login result to the main window: the answer's payload, lParam kLoginResultFirst or
// kLoginResultRelogin (a key login after a reconnect).
constexpr std::uint32_t UM_LOGIN_RESULT = 15224;
constexpr std::intptr_t kLoginResultFirst = 0;
constexpr std::intptr_t kLoginResultRelogin = 1;
// wParam of UM_DATA_CHANGED to the main window: the connection saw a sign of life.
constexpr std::uintptr_t kDataChangedAlive = 2;
constexpr std::uint32_t UM_SEND_FRAME = 15225;
constexpr std::uint32_t UM_CONNECT = 15228;
constexpr std::uint32_t UM_ALIVE = 15229;

// Connection states (wParam of UM_CONN_STATE).
enum ConnState : int
{
    CONN_CLOSED = 1,
    CONN_READY = 2,
    CONN_CONNECTED = 3,
    CONN_NO_SERVER = 5,
};

} // namespace protocol
