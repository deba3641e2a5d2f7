/*
 * Checks the conversion between QString and GBK bytes in both directions, including input that has
 * no counterpart on the other side. Whole texts go through toGbk and fromGbk, while the field
 * functions write into and read from character arrays of fixed size. Bad bytes become U+FFFD and
 * characters that GBK lacks become question marks, so a conversion gives a result in either case.
 * The last test runs conversions on several threads at once.
 */
#include "platform/Gbk.h"

#include <gtest/gtest.h>

#include <thread>

using namespace platform;

namespace {

// Taking unsigned values allows bytes above 0x7F without a narrowing error, and appending one by
// one keeps zero bytes inside the result.
QByteArray bytes(std::initializer_list<unsigned char> b)
{
    QByteArray out;
    for (unsigned char c : b)
        out.append(char(c));
    return out;
}

struct RoundTrip
{
    const char16_t* text;
    QByteArray gbk;
};

} // namespace

TEST(Gbk, KnownTextsRoundTrip)
{
    // ASCII takes one byte and a Chinese character two, also when mixed. The euro sign is the
    // single byte 0x80.
    const RoundTrip cases[] = {
        {u"浦发银行", bytes({0xC6, 0xD6, 0xB7, 0xA2, 0xD2, 0xF8, 0xD0, 0xD0})},
        {u"平安银行", bytes({0xC6, 0xBD, 0xB0, 0xB2, 0xD2, 0xF8, 0xD0, 0xD0})},
        {u"600000", QByteArray("600000")},
        {u"ST浦发A", bytes({'S', 'T', 0xC6, 0xD6, 0xB7, 0xA2, 'A'})},
        {u"€", bytes({0x80})},
        {u"", QByteArray()},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(toGbk(text), c.gbk);
        EXPECT_EQ(fromGbk(c.gbk), text);
    }
}

TEST(Gbk, BytesThatAreNotGbkBecomeReplacementCharacters)
{
    // The last text passes its length, 3, because fromUtf16 would otherwise stop at the embedded
    // zero.
    const struct
    {
        QByteArray gbk;
        QString text;
    } cases[] = {
        {bytes({'A', 0xFF, 'B'}), QString::fromUtf16(u"A\uFFFDB")},
        // A lead byte followed by a byte that cannot trail it: the second byte survives.
        {bytes({0x81, ' ', 'x'}), QString::fromUtf16(u"\uFFFD x")},
        // Cut after a lead byte.
        {bytes({0xC6, 0xD6, 0xB7}), QString::fromUtf16(u"浦\uFFFD")},
        {bytes({0xFF, 0xFF}), QString::fromUtf16(u"\uFFFD\uFFFD")},
        {bytes({0xC6, 0xD6, 0x00, 0xC6, 0xBD}), QString::fromUtf16(u"浦\0平", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gbk.toHex().toStdString());
        EXPECT_EQ(fromGbk(c.gbk), c.text);
    }
}

TEST(Gbk, CharactersGbkLacksBecomeQuestionMarks)
{
    const struct
    {
        QString text;
        QByteArray gbk;
    } cases[] = {
        {QString::fromUtf16(u"A😀B"), QByteArray("A?B")}, // a surrogate pair is one character
        {QString::fromUtf16(u"ก平"), bytes({'?', 0xC6, 0xBD})},
        {QString(QChar(0xD800)) + QLatin1Char('x'), QByteArray("?x")}, // a lone surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gbk.toStdString());
        EXPECT_EQ(toGbk(c.text), c.gbk);
    }
}

TEST(Gbk, FieldKeepsWholeCharactersAndZeroFills)
{
    const QString text = QString::fromUtf16(u"A浦发银行"); // 1 + 4 * 2 bytes
    const QByteArray full = toGbk(text);
    // The full text has 9 bytes and needs a field of 10. Sizes 1 to 12 thus cover no room at all,
    // cuts inside a character, an exact fit and spare space.
    for (std::size_t size = 1; size <= 12; ++size) {
        SCOPED_TRACE(size);
        // Filled with 'x' so that each zero found below must have been written by the call.
        std::vector<char> field(size, 'x');
        writeGbkField(field.data(), size, text);
        const std::size_t used = std::strlen(field.data());
        ASSERT_LT(used, size); // the last byte is always zero
        for (std::size_t i = used; i < size; ++i)
            EXPECT_EQ(field[i], 0);
        // The longest prefix of whole characters that leaves a zero byte.
        const std::size_t usable = size - 1;
        // One byte for the letter, then whole pairs. Size 5 leaves 4 usable bytes: 1 + 3 / 2 * 2 =
        // 3, the letter and one character. Size 12 would allow 11, which the text caps at 9.
        const std::size_t expected =
            usable == 0 ? 0 : std::min<std::size_t>(1 + (usable - 1) / 2 * 2, std::size_t(full.size()));
        EXPECT_EQ(used, expected);
        EXPECT_EQ(QByteArray(field.data(), qsizetype(used)), full.left(qsizetype(used)));
        EXPECT_FALSE(fromGbk(field.data(), used).contains(QChar(0xFFFD)));
    }
}

TEST(Gbk, FixedFieldsReadUpToTheFirstZero)
{
    // Four characters of two bytes and the closing zero fill this exactly.
    char name[9];
    toGbkField(name, QString::fromUtf16(u"平安银行"));
    EXPECT_EQ(fromGbkField(name), QString::fromUtf16(u"平安银行"));
    toGbkField(name, QString::fromUtf16(u"平安银行X")); // 9 bytes: the last character does not fit
    EXPECT_EQ(fromGbkField(name), QString::fromUtf16(u"平安银行"));
    // A field filled to its end by another writer.
    const char full[4] = {'A', 'B', 'C', 'D'};
    // With no zero in the array, its size has to end the read.
    EXPECT_EQ(fromGbkField(full), QStringLiteral("ABCD"));
}

TEST(Gbk, ConcurrentConversionsStayApart)
{
    const QString a = QString::fromUtf16(u"浦发银行600000");
    const QString b = QString::fromUtf16(u"平安银行000001");
    // The threads just count mismatches, and the total is checked after all have joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const QString& text = t % 2 ? a : b;
            for (int i = 0; i < 2000; ++i) {
                const QByteArray gbk = toGbk(text);
                wrong += fromGbk(gbk) != text;
                wrong += fromGbk(bytes({0xC6})) != QString(QChar(0xFFFD)); // leaves no state behind
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}
