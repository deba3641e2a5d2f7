/*
 * Checks how messages are packed into length-prefixed frames and recovered from a byte stream. The
 * central table pairs a stream with the messages that must come out, and two parameterised tests
 * run each row, once as a single read and once byte by byte, so both ways of cutting the stream
 * must agree. The separate tests fix what stays pending and when OnBytes reports failure: a bad
 * body is dropped and the stream goes on, whereas a body length above kMaxFrameBody fails it.
 */
#include "protocol/Framing.h"

#include "tests/protocol/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <string>
#include <vector>

using namespace protocol;
using prototest::compressedFrame;
using prototest::frameOf;
using prototest::makeMessage;
using prototest::zlibCompress;

namespace {

// Keeps messages in arrival order, so one vector comparison checks content, order and count.
struct RecordingSink : MessageSink
{
    void QueueMessage(QByteArray message) override { messages.push_back(std::move(message)); }
    std::vector<QByteArray> messages;
};

// A message of exactly size bytes (header included) whose payload is a recognisable pattern.
QByteArray messageOfSize(std::size_t size, std::uint8_t type = MSG_UPDATE_INFO)
{
    // size must be at least kHeaderSize, because the unsigned subtraction would wrap below it.
    QByteArray payload(qsizetype(size - kHeaderSize), '\0');
    for (qsizetype i = 0; i < payload.size(); ++i)
        payload[i] = char('a' + i % 23);
    return makeMessage(type, 1, payload);
}

// Overwrites the first four bytes, the message's own length field, and leaves the size alone, so
// the two can disagree. The message must hold at least four bytes.
QByteArray withLengthField(QByteArray message, std::uint32_t length)
{
    qToLittleEndian<std::uint32_t>(length, message.data());
    return message;
}

TEST(EncodeFrame, CompressesWithZlibBehindTheBodyLength)
{
    const QByteArray message = messageOfSize(3000);
    const QByteArray frame = EncodeFrame(message);
    ASSERT_GE(frame.size(), 4);
    EXPECT_EQ(qFromLittleEndian<std::uint32_t>(frame.constData()), std::uint32_t(frame.size() - 4));
    EXPECT_LT(frame.size(), message.size()); // the pattern compresses

    QByteArray out(8192, '\0');
    // uncompress takes the buffer's capacity in size and leaves the inflated length there, hence
    // the truncation before the comparison.
    uLongf size = uLongf(out.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                         reinterpret_cast<const Bytef*>(frame.constData() + 4), uLong(frame.size() - 4)),
              Z_OK);
    out.truncate(qsizetype(size));
    EXPECT_EQ(out, message);
}

// A dropped frame simply has no entry in expected. Rows with a bad frame therefore end with a good
// one, whose arrival proves that the receiver found the next frame boundary.
struct FrameCase
{
    std::string name;
    QByteArray stream;
    std::vector<QByteArray> expected; // in order
};

std::vector<FrameCase> frameCases()
{
    const QByteArray a = makeMessage(MSG_QUOTES, 1, "first");
    const QByteArray b = makeMessage(MSG_TICKS, 0, "second message");
    const QByteArray c = makeMessage(MSG_HANDSHAKE, 1, QByteArray(1, '\1'));
    const QByteArray big = messageOfSize(kMaxMessageSize);
    const QByteArray tooBig = messageOfSize(kMaxMessageSize + 1);
    // XOR with a nonzero value is sure to change the byte, so the frame's length stays right while
    // its body is damaged.
    QByteArray corrupt = zlibCompress(a);
    corrupt[corrupt.size() / 2] = char(corrupt[corrupt.size() / 2] ^ 0x5A);

    // The five-byte message is dropped although its length field matches its size. tooBig is one
    // byte past the limit and must be dropped without failing the stream, so kMaxFrameBody has to
    // leave room for a raw body of that size.
    return {
        {"two frames in one read", compressedFrame(a) + compressedFrame(b), {a, b}},
        {"raw body that is a message", frameOf(c) + compressedFrame(a), {c, a}},
        {"length field 5", compressedFrame(withLengthField(a, 5)) + compressedFrame(b), {b}},
        {"five-byte message", frameOf(withLengthField(QByteArray(5, '\0'), 5)) + compressedFrame(b), {b}},
        {"length one too big",
         compressedFrame(withLengthField(a, std::uint32_t(a.size() + 1))) + compressedFrame(b),
         {b}},
        {"length one too small",
         compressedFrame(withLengthField(a, std::uint32_t(a.size() - 1))) + compressedFrame(b),
         {b}},
        {"raw body one too big",
         frameOf(withLengthField(c, std::uint32_t(c.size() + 1))) + compressedFrame(b),
         {b}},
        {"empty body", frameOf({}) + compressedFrame(a), {a}},
        {"corrupt zlib stream", frameOf(corrupt) + compressedFrame(b), {b}},
        {"largest message compressed", compressedFrame(big) + compressedFrame(a), {big, a}},
        {"largest message raw", frameOf(big) + compressedFrame(a), {big, a}},
        {"inflates beyond 8192", compressedFrame(tooBig) + compressedFrame(a), {a}},
        {"raw body beyond 8192", frameOf(tooBig) + compressedFrame(a), {a}},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in FrameCase's namespace.
void PrintTo(const FrameCase& c, std::ostream* os)
{
    *os << c.name;
}

class FrameReceiverCases : public ::testing::TestWithParam<FrameCase>
{
};

TEST_P(FrameReceiverCases, WholeStreamInOneRead)
{
    RecordingSink sink;
    FrameReceiver receiver(sink);
    const FrameCase& c = GetParam();
    ASSERT_TRUE(receiver.OnBytes(c.stream.constData(), std::size_t(c.stream.size())));
    EXPECT_EQ(sink.messages, c.expected);
    EXPECT_EQ(receiver.pending(), 0u);
}

TEST_P(FrameReceiverCases, OneByteAtATime)
{
    RecordingSink sink;
    FrameReceiver receiver(sink);
    const FrameCase& c = GetParam();
    // byte lives for one pass of the loop only, so the receiver has to keep its own copy of an
    // unfinished frame, its length field included.
    for (char byte : c.stream)
        ASSERT_TRUE(receiver.OnBytes(&byte, 1));
    EXPECT_EQ(sink.messages, c.expected);
    EXPECT_EQ(receiver.pending(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameReceiverCases, ::testing::ValuesIn(frameCases()), [](const auto& info) {
    // Test names may hold only letters, digits and underscores, so "length field 5" becomes
    // length_field_5. Two rows that differ only in punctuation would collide.
    std::string name = info.param.name;
    for (char& ch : name)
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

TEST(FrameReceiver, FrameSplitOverThreeReadsIsHandledOnceWhenItsLastByteArrives)
{
    RecordingSink sink;
    FrameReceiver receiver(sink);
    const QByteArray message = messageOfSize(700);
    const QByteArray stream = compressedFrame(message);
    const qsizetype third = stream.size() / 3;
    // The first piece ends inside the length field, the second inside the body.
    const std::vector<QByteArray> pieces = {stream.first(2), stream.mid(2, third), stream.mid(2 + third)};

    ASSERT_TRUE(receiver.OnBytes(pieces[0].constData(), std::size_t(pieces[0].size())));
    ASSERT_TRUE(receiver.OnBytes(pieces[1].constData(), std::size_t(pieces[1].size())));
    EXPECT_TRUE(sink.messages.empty());
    ASSERT_TRUE(receiver.OnBytes(pieces[2].constData(), std::size_t(pieces[2].size())));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0], message);
}

TEST(FrameReceiver, TailOfARead_IsKeptForTheNext)
{
    RecordingSink sink;
    FrameReceiver receiver(sink);
    const QByteArray a = makeMessage(MSG_QUOTES, 1, "a");
    const QByteArray b = makeMessage(MSG_QUOTES, 1, "bb");
    const QByteArray stream = compressedFrame(a) + compressedFrame(b);
    // Three of the second frame's four length bytes go into the first read, too few to know the
    // body's size.
    const qsizetype cutAt = compressedFrame(a).size() + 3;
    ASSERT_TRUE(receiver.OnBytes(stream.constData(), std::size_t(cutAt)));
    EXPECT_EQ(sink.messages, std::vector<QByteArray>{a});
    EXPECT_EQ(receiver.pending(), 3u);
    ASSERT_TRUE(receiver.OnBytes(stream.constData() + cutAt, std::size_t(stream.size() - cutAt)));
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(sink.messages, (std::vector<QByteArray>{a, b}));
}

TEST(FrameReceiver, BodyLengthNoMessageCouldHaveFailsTheStream)
{
    RecordingSink sink;
    FrameReceiver receiver(sink);
    const QByteArray a = makeMessage(MSG_QUOTES, 1, "a");
    QByteArray header(4, '\0');
    qToLittleEndian<std::uint32_t>(std::uint32_t(kMaxFrameBody + 1), header.data());
    const QByteArray stream = compressedFrame(a) + header + QByteArray(100, 'x');
    EXPECT_FALSE(receiver.OnBytes(stream.constData(), std::size_t(stream.size())));
    EXPECT_EQ(sink.messages, std::vector<QByteArray>{a}); // what came before still counts
    EXPECT_EQ(receiver.pending(), 0u);

    // The same when the length arrives after a partial frame was buffered.
    RecordingSink sink2;
    FrameReceiver buffered(sink2);
    const QByteArray head = compressedFrame(a).first(3);
    ASSERT_TRUE(buffered.OnBytes(head.constData(), std::size_t(head.size())));
    const QByteArray rest = compressedFrame(a).mid(3) + header;
    EXPECT_FALSE(buffered.OnBytes(rest.constData(), std::size_t(rest.size())));
    EXPECT_EQ(buffered.pending(), 0u);
}

TEST(FrameReceiver, BodyAtTheBoundIsBuffered)
{
    RecordingSink sink;
    FrameReceiver receiver(sink);
    QByteArray header(4, '\0');
    qToLittleEndian<std::uint32_t>(std::uint32_t(kMaxFrameBody), header.data());
    EXPECT_TRUE(receiver.OnBytes(header.constData(), 4));
    // The body starts with 0x7878 = 30840, which is not a multiple of 31 as a zlib header must be.
    // Read as a raw message, its length field would be 0x78787878, far from the real size.
    const QByteArray body(qsizetype(kMaxFrameBody), 'x');
    EXPECT_TRUE(receiver.OnBytes(body.constData(), std::size_t(body.size())));
    EXPECT_TRUE(sink.messages.empty()); // neither inflates nor is a message: dropped
    EXPECT_EQ(receiver.pending(), 0u);
}

TEST(FrameReceiver, ResetForgetsAPartialFrame)
{
    RecordingSink sink;
    FrameReceiver receiver(sink);
    const QByteArray a = makeMessage(MSG_QUOTES, 1, "a");
    const QByteArray frame = compressedFrame(a);
    // Five bytes are the length field and one body byte. Without Reset the fresh frame's bytes
    // would be taken as the rest of that body.
    ASSERT_TRUE(receiver.OnBytes(frame.constData(), 5));
    receiver.Reset();
    ASSERT_TRUE(receiver.OnBytes(frame.constData(), std::size_t(frame.size())));
    EXPECT_EQ(sink.messages, std::vector<QByteArray>{a});
}

} // namespace
