#pragma once
// Bounds-checked reading of the answers of the login sequence. Payloads are the message bytes
// after the 6-byte header. Pure functions: any thread.

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace protocol {

// Handshake answer (type 64): result 1 means the server accepted the handshake.
constexpr std::uint8_t kHandshakeAccepted = 1;
std::optional<std::uint8_t> ParseHandshakeAnswer(QByteArrayView payload);

// Account-login answer (type 3).
constexpr std::uint8_t kLoginSucceeded = 1;
constexpr std::size_t kLoginUserIdOffset = 51;
constexpr std::size_t kLoginUserIdSize = 8;
constexpr std::size_t kLoginErrorOffset = kLoginUserIdOffset + kLoginUserIdSize;

struct LoginAnswer
{
    std::uint8_t result = 0;
    QString userId;    // GBK text of its 8-byte field, up to its first zero
    QString errorText; // GBK text from offset 59 to the first zero or the payload's end
};
// Nothing when the payload ends before the error text's offset (59).
std::optional<LoginAnswer> ParseLoginAnswer(QByteArrayView payload);

} // namespace protocol
