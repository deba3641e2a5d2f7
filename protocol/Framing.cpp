/*
 * Turns messages into length-prefixed zlib frames and received bytes back into messages. OnBytes
 * gives cut either the fresh read or the accumulator; cut passes each whole body to DecodeBody,
 * which hands a checked message to the sink before the next frame is looked at. Only m_buffer
 * carries stream bytes between reads, while m_scratch is overwritten by later bodies, so the sink
 * gets its own copy.
 */
#include "protocol/Framing.h"

#include "protocol/MessageTypes.h"

#include <QtEndian>

#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <new>

namespace protocol {

QByteArray EncodeFrame(QByteArrayView message)
{
    // compressBound is never below the message size, so the raw copy made when compress fails fits
    // the same buffer.
    const uLong bound = compressBound(uLong(message.size())) + 4;
    QByteArray frame(qsizetype(kFrameHeaderSize + bound), Qt::Uninitialized);
    auto* body = reinterpret_cast<Bytef*>(frame.data() + kFrameHeaderSize);
    uLongf bodySize = bound;
    if (compress(body, &bodySize, reinterpret_cast<const Bytef*>(message.data()), uLong(message.size())) !=
        Z_OK) {
        bodySize = uLongf(message.size());
        if (bodySize > 0)
            std::memcpy(body, message.data(), bodySize);
    }
    qToLittleEndian<std::uint32_t>(std::uint32_t(bodySize), frame.data());
    frame.truncate(qsizetype(kFrameHeaderSize + bodySize));
    return frame;
}

FrameReceiver::FrameReceiver(MessageSink& sink)
    : m_sink(sink), m_inflater(libdeflate_alloc_decompressor()), m_scratch(kMaxMessageSize)
{
    if (!m_inflater)
        throw std::bad_alloc();
    m_buffer.reserve(kAccumulatorReserve);
}

FrameReceiver::~FrameReceiver()
{
    libdeflate_free_decompressor(m_inflater);
}

void FrameReceiver::Reset()
{
    m_buffer.clear();
}

bool FrameReceiver::OnBytes(const char* data, std::size_t size)
{
    if (m_buffer.empty()) {
        // The usual case: cut straight from the read, keep only the tail of a split frame.
        const std::ptrdiff_t used = cut(data, size);
        // Messages cut before the bad length have already reached the sink.
        if (used < 0)
            return false;
        m_buffer.insert(m_buffer.end(), data + used, data + size);
        return true;
    }
    m_buffer.insert(m_buffer.end(), data, data + size);
    const std::ptrdiff_t used = cut(m_buffer.data(), m_buffer.size());
    if (used < 0) {
        m_buffer.clear();
        return false;
    }
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + used);
    return true;
}

std::ptrdiff_t FrameReceiver::cut(const char* data, std::size_t size)
{
    std::size_t pos = 0;
    // pos never passes size, so the unsigned subtractions cannot wrap. With 20 bytes and a first
    // body of 10, pos becomes 14 and the last 6 wait unless their body is complete.
    while (size - pos >= kFrameHeaderSize) {
        const std::size_t bodySize = qFromLittleEndian<std::uint32_t>(data + pos);
        if (bodySize > kMaxFrameBody)
            return -1;
        if (size - pos - kFrameHeaderSize < bodySize)
            break;
        // A rejected body is merely skipped: its length is known, so the next frame is still
        // found.
        DecodeBody(data + pos + kFrameHeaderSize, bodySize);
        pos += kFrameHeaderSize + bodySize;
    }
    return std::ptrdiff_t(pos);
}

bool FrameReceiver::DecodeBody(const char* body, std::size_t size)
{
    const char* message = m_scratch.data();
    std::size_t length = 0;
    // Output larger than the scratch buffer also counts as failure and falls through to the raw
    // reading of the body.
    if (libdeflate_zlib_decompress(m_inflater, body, size, m_scratch.data(), m_scratch.size(), &length) !=
        LIBDEFLATE_SUCCESS) {
        if (size > kMaxMessageSize)
            return false; // neither inflates nor can be a message
        message = body;
        length = size;
    }
    // The size test must come first, so that the four length bytes exist before they are read.
    if (length < kHeaderSize || qFromLittleEndian<std::uint32_t>(message) != length)
        return false;
    m_sink.QueueMessage(QByteArray(message, qsizetype(length)));
    return true;
}

} // namespace protocol
