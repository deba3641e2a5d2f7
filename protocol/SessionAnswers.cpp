/*
 * Turns answer payloads into typed values and gives nothing when a payload is too short, so each
 * handler tests one optional instead of offsets.
 */
#include "protocol/SessionAnswers.h"

#include "platform/Gbk.h"

namespace protocol {

namespace {

// The text of a zero-terminated GBK field that may also end with the bytes.
QString gbkText(QByteArrayView field)
{
    // Without a zero the whole field is text, as with a user id that fills all 8 bytes.
    const qsizetype end = field.indexOf('\0');
    const QByteArrayView text = field.first(end < 0 ? field.size() : end);
    return platform::fromGbk(text.data(), std::size_t(text.size()));
}

} // namespace

std::optional<std::uint8_t> ParseHandshakeAnswer(QByteArrayView payload)
{
    if (payload.isEmpty())
        return std::nullopt;
    return static_cast<std::uint8_t>(payload[0]);
}

std::optional<LoginAnswer> ParseLoginAnswer(QByteArrayView payload)
{
    // Exactly 59 bytes pass and give an empty error text.
    if (std::size_t(payload.size()) < kLoginErrorOffset)
        return std::nullopt;
    LoginAnswer answer;
    answer.result = static_cast<std::uint8_t>(payload[0]);
    answer.userId = gbkText(payload.sliced(qsizetype(kLoginUserIdOffset), qsizetype(kLoginUserIdSize)));
    answer.errorText = gbkText(payload.sliced(qsizetype(kLoginErrorOffset)));
    return answer;
}

} // namespace protocol
