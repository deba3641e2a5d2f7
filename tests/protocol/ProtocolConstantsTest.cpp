#include "protocol/ProtocolConstants.h"

#include "ByteImage.h"
#include "platform/Gbk.h"

#include <gtest/gtest.h>

#include <bit>

using namespace protocol;
using protocoltest::hex;

TEST(HandshakeCheck, SwapsTheHalvesAndXorsTheConstant)
{
    struct Case
    {
        std::uint32_t v;
        std::uint32_t check;
    };
    const Case cases[] = {
        {0, kHandshakeConstant},
        {93000, 0x6B480001u ^ kHandshakeConstant}, // 93000 = 0x00016B48
        {235959, 0x99B70003u ^ kHandshakeConstant},
        {0x12345678u, 0x56781234u ^ kHandshakeConstant},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HandshakeCheck(c.v), c.check) << c.v;
    // The value the server holds us to; changing it locks every client out.
    EXPECT_EQ(HandshakeCheck(93000), 0x007591E4u);
}

TEST(PasswordScrambling, KnownVectors)
{
    struct Case
    {
        QByteArray text;
        QByteArray scrambled;
    };
    // Fixed by the constants shared with the server.
    const Case cases[] = {
        {QByteArray(), QByteArray()},
        {QByteArray("\x01", 1), QByteArray::fromHex("df")},
        {QByteArrayLiteral("ab"), QByteArray::fromHex("2fd5")},
        {QByteArrayLiteral("aa"), QByteArray::fromHex("67d5")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(ScramblePassword(c.text)), hex(c.scrambled)) << c.text.toStdString();
}

TEST(PasswordScrambling, ReversesTheOrderAndPermutesByPositionParity)
{
    const QByteArray text = QByteArrayLiteral("pass1234");
    const QByteArray scrambled = ScramblePassword(text);
    ASSERT_EQ(scrambled.size(), text.size());
    // The first byte of the text ends up last, transformed on its own.
    EXPECT_EQ(scrambled.back(), ScramblePassword(text.left(1)).front());
    // The same byte at an even and an odd position scrambles differently.
    const QByteArray same = ScramblePassword(QByteArrayLiteral("xx"));
    EXPECT_NE(same[0], same[1]);
}

TEST(PasswordScrambling, PermutationsMoveSingleBitsToDistinctBits)
{
    for (const auto& permutation : {kScrambleEvenBits, kScrambleOddBits}) {
        unsigned seen = 0;
        for (std::uint8_t to : permutation) {
            ASSERT_LT(to, 8);
            seen |= 1u << to;
        }
        EXPECT_EQ(seen, 0xFFu);
    }
    for (int bit = 0; bit < 8; ++bit) {
        // Position 0 is even; in a two-byte text the byte at position 1 is odd and comes first.
        const QByteArray even = ScramblePassword(QByteArray(1, char(1 << bit)));
        const QByteArray pair = ScramblePassword(QByteArray(2, char(1 << bit)));
        EXPECT_EQ(std::uint8_t(even[0] ^ kScrambleMask), 1u << kScrambleEvenBits[bit]) << bit;
        EXPECT_EQ(std::uint8_t(pair[0] ^ kScrambleMask), 1u << kScrambleOddBits[bit]) << bit;
    }
}

TEST(PasswordScrambling, RoundTrips)
{
    QByteArray everyByte;
    for (int b = 1; b < 256; ++b)
        everyByte.append(char(b));
    const QByteArray cases[] = {
        QByteArray(),
        QByteArrayLiteral("x"),
        QByteArrayLiteral("secret"),
        QByteArrayLiteral("odd-len"),
        platform::toGbk(QStringLiteral("密码Pa55")),
        everyByte,
        everyByte.mid(1),
    };
    for (const QByteArray& text : cases)
        EXPECT_EQ(hex(UnscramblePassword(ScramblePassword(text))), hex(text));
}

TEST(PasswordScrambling, NoTextByteScramblesToTheTerminator)
{
    // Only 0xFF, which GBK never produces, may become 0, so a scrambled field keeps its length.
    for (int b = 1; b < 256; ++b) {
        const QByteArray pair = ScramblePassword(QByteArray(2, char(b)));
        EXPECT_EQ(pair.contains('\0'), b == 0xFF) << b;
    }
}

TEST(PasswordScrambling, UnscrambleFieldStopsAtTheFirstZero)
{
    const QByteArray text = platform::toGbk(QStringLiteral("口令abc"));
    QByteArray field = ScramblePassword(text);
    EXPECT_EQ(UnscrambleField(field), text); // no terminator: the whole field
    field.append('\0').append("junk").append(QByteArray(10, '\0'));
    EXPECT_EQ(UnscrambleField(field), text);
    EXPECT_EQ(UnscrambleField(QByteArray(64, '\0')), QByteArray());
}
