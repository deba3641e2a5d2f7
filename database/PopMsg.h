#pragma once
// Pushed messages: one message in memory as parsed from the server's push, and the query and
// page of the message centre over the PopMsg table. Plain values; any thread.

#include <QString>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace database {

// One pushed message: the first 24 bytes of its entry as received (kind at 4, security code at
// 5, publish date at 9, publish time at 13), then its texts.
struct ST_PopMsg_Cache
{
    std::array<std::uint8_t, 24> head{};
    QString title;
    QString abstract;
    QString link;

    char kind() const { return char(head[4]); }
    std::int32_t secCode() const { return readInt(5); }
    std::int32_t publishDate() const { return readInt(9); }
    std::int32_t publishTime() const { return readInt(13); }

    void setKind(char kind) { head[4] = std::uint8_t(kind); }
    void setSecCode(std::int32_t code) { std::memcpy(&head[5], &code, 4); }

private:
    std::int32_t readInt(std::size_t offset) const
    {
        std::int32_t v;
        std::memcpy(&v, &head[offset], 4);
        return v;
    }
};

// The message centre's options group; a missing member is nullopt (or false).
struct PopMsgOptions
{
    std::optional<QString> d1 = std::nullopt; // YYYY-MM-DD
    std::optional<QString> d2 = std::nullopt;
    bool deleteFlag = false;
    std::optional<QString> deleteId = std::nullopt; // a Seq number as text
    std::optional<QString> search = std::nullopt;
};

struct PopMsgQuery
{
    int page = 0; // 1-based
    int count = 0;
    QString type;
    std::optional<PopMsgOptions> options;
};

struct PopMsgRow
{
    int seq = 0;
    QString publishDate; // yyyy-MM-dd
    QString publishTime; // HH:mm
    QString title;
    QString abstract;
    QString link;
    bool operator==(const PopMsgRow&) const = default;
};

// The three kinds of the native message window; each message belongs to exactly one.
enum class PopMsgKind
{
    Public, // kind 'A' (公共消息)
    Stock,  // any other kind, about a security (股票消息)
    Other,  // any other kind, about no security (其他消息)
};

// One stored message as the native message window lists it.
struct PopMsgEntry
{
    int seq = 0;
    char kind = 0;
    std::int32_t secCode = 0;
    QString published; // yyyy-MM-dd HH:mm:ss, when the client stored it
    QString title;
    QString abstract;
    QString link;
};

struct PopMsgPage
{
    int totalCount = 0; // every row of PopMsg, taken before any delete
    std::vector<PopMsgRow> rows;
};

} // namespace database
