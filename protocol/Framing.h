#pragma once
// The frames of the quote stream: a 4-byte body length, then the message compressed as a zlib
// stream (or the message itself when compression failed). EncodeFrame builds one (any thread);
// FrameReceiver is the receive accumulator of one connection, which cuts frames out of the
// byte stream, inflates and checks them and hands the messages on (socket thread only).

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <vector>

struct libdeflate_decompressor;

namespace protocol {

constexpr std::size_t kFrameHeaderSize = 4;
// No frame body of a message stream comes near this: a longer length means the stream is out of
// step (or hostile), and the connection is closed rather than buffering without end.
constexpr std::size_t kMaxFrameBody = 1u << 20;
constexpr std::size_t kReadChunkSize = 8192;
constexpr std::size_t kAccumulatorReserve = 102400;

// The frame of a complete message: zlib's one-shot compress at the default level, the message
// unchanged when that fails.
QByteArray EncodeFrame(QByteArrayView message);

// Where the receiver hands each checked message (a fresh copy the receiver no longer touches).
class MessageSink
{
public:
    virtual ~MessageSink() = default;
    virtual void QueueMessage(QByteArray message) = 0;
};

class FrameReceiver
{
public:
    explicit FrameReceiver(MessageSink& sink);
    ~FrameReceiver();
    FrameReceiver(const FrameReceiver&) = delete;
    FrameReceiver& operator=(const FrameReceiver&) = delete;

    // Appends received bytes and hands on every message whose frame is now complete. False when
    // a frame announces a body longer than kMaxFrameBody: the stream cannot be followed, the
    // caller closes the connection (the accumulator is emptied).
    bool OnBytes(const char* data, std::size_t size);
    // Forgets a partial frame (a new connection starts a new stream).
    void Reset();
    std::size_t pending() const { return m_buffer.size(); }

    // Decodes one frame body: inflated within kMaxMessageSize bytes, or else taken as the message
    // itself. Kept when at least a header long and equal to its own length field; otherwise
    // dropped (false).
    bool DecodeBody(const char* body, std::size_t size);

private:
    // Cuts whole frames from data; returns the bytes used, or -1 for an insane body length.
    std::ptrdiff_t cut(const char* data, std::size_t size);

    MessageSink& m_sink;
    libdeflate_decompressor* m_inflater;
    std::vector<char> m_buffer; // bytes of a frame not yet complete
    std::vector<char> m_scratch;
};

} // namespace protocol
