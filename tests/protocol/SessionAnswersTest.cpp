/*
 * Tests the parsers for the handshake and login answers, which work on the payload after the
 * message header. Both return an empty optional when the payload is too short for its fixed
 * fields, so callers must check before reading. The login cases build their payloads with
 * loginAnswer, which fixes the offsets in one place.
 */
#include "protocol/SessionAnswers.h"

#include "ByteImage.h"
#include "platform/Gbk.h"

#include <gtest/gtest.h>

using namespace protocol;
using protocoltest::ByteImage;

TEST(HandshakeAnswer, ReadsTheResultByte)
{
    EXPECT_FALSE(ParseHandshakeAnswer(QByteArrayView()).has_value());
    EXPECT_EQ(ParseHandshakeAnswer(QByteArray("\x01", 1)), std::optional<std::uint8_t>(kHandshakeAccepted));
    // The explicit length is needed because the data starts with a zero byte. Bytes after the
    // first are ignored.
    EXPECT_EQ(ParseHandshakeAnswer(QByteArray("\x00\x01\x01", 3)), std::optional<std::uint8_t>(0));
    // The result is unsigned: 0xff must give 255, not -1.
    EXPECT_EQ(ParseHandshakeAnswer(QByteArray("\xff", 1)), std::optional<std::uint8_t>(255));
}

namespace {

// A full answer: result, 50 bytes the client does not read, the user id field, the error text.
QByteArray loginAnswer(std::uint8_t result, const QByteArray& userId, const QByteArray& error)
{
    ByteImage image(59 + std::size_t(error.size()));
    // The unread bytes are 'x' rather than zero, so a parser reading from a wrong offset picks up
    // visible rubbish. The user id field covers 51 to 58, eight bytes.
    image.u8(0, result).bytes(1, QByteArray(50, 'x')).bytes(51, userId).bytes(59, error);
    return image.data();
}

} // namespace

TEST(LoginAnswer, TooShortPayloadsGiveNothing)
{
    const QByteArray full = loginAnswer(1, "U1", "");
    // With an empty error text the full answer is 59 bytes, so 58 is the longest that must be
    // refused.
    for (qsizetype size : {0, 1, 50, 51, 58}) {
        EXPECT_FALSE(ParseLoginAnswer(QByteArrayView(full).first(size)).has_value()) << size;
    }
    const auto minimal = ParseLoginAnswer(full);
    ASSERT_TRUE(minimal.has_value());
    EXPECT_EQ(minimal->result, kLoginSucceeded);
    EXPECT_EQ(minimal->userId, QStringLiteral("U1"));
    EXPECT_TRUE(minimal->errorText.isEmpty());
}

TEST(LoginAnswer, ReadsResultUserIdAndErrorText)
{
    struct Case
    {
        const char* name;
        QByteArray payload;
        std::uint8_t result;
        QString userId;
        QString errorText;
    };
    const QByteArray wrongPassword = platform::toGbk(QStringLiteral("用户名或密码错误"));
    // An eight-character user id leaves no room for a terminator: the parser must stop at the
    // field's end, or the id would read "12345678ok". The error text instead runs to a zero byte
    // or to the end of the payload, whichever comes first.
    const Case cases[] = {
        {"success", loginAnswer(1, "1000042", QByteArray(4, '\0')), 1, QStringLiteral("1000042"), QString()},
        {"user id fills its field", loginAnswer(1, "12345678", "ok"), 1, QStringLiteral("12345678"),
         QStringLiteral("ok")},
        {"GBK error text to the end", loginAnswer(0, "", wrongPassword), 0, QString(),
         QStringLiteral("用户名或密码错误")},
        {"error text ends at its terminator",
         loginAnswer(2, "", wrongPassword + QByteArray(1, '\0') + "junk"), 2, QString(),
         QStringLiteral("用户名或密码错误")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = ParseLoginAnswer(c.payload);
        // Stops this test before an empty optional is dereferenced.
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->result, c.result);
        EXPECT_EQ(answer->userId, c.userId);
        EXPECT_EQ(answer->errorText, c.errorText);
    }
}
