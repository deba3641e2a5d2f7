#pragma once
// Constants shared with the quote server (the handshake constant and the password scrambling)
// and the functions that apply them. One definition for the client and the simulator. Pure
// functions: any thread.

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>

namespace protocol {

constexpr std::uint32_t kHandshakeConstant = 0x6B3D91E5u;

// Bit permutations of the scrambling: entry i is the output bit that input bit i moves to.
// Bytes at even positions of the text use the first, bytes at odd positions the second.
constexpr std::array<std::uint8_t, 8> kScrambleEvenBits = {5, 2, 7, 0, 6, 1, 3, 4};
constexpr std::array<std::uint8_t, 8> kScrambleOddBits = {3, 6, 0, 5, 1, 7, 4, 2};
// All bits: a permutation keeps the number of set bits, so only 0xFF, which GBK text never
// contains, can scramble to 0, and the zero terminator of a scrambled field stays unambiguous.
constexpr std::uint8_t kScrambleMask = 0xFF;

constexpr std::uint8_t kClientVersion = 21;

// The check word of the handshake for v: v's 16-bit halves swapped, XOR the handshake constant.
std::uint32_t HandshakeCheck(std::uint32_t v);

// Scrambles the bytes of a text (without terminator): each byte through the bit permutation of
// its position's parity, then the order reversed and every byte XOR the mask. Same length.
QByteArray ScramblePassword(const QByteArray& text);
// The inverse of ScramblePassword.
QByteArray UnscramblePassword(const QByteArray& scrambled);
// Unscrambles a zero-terminated scrambled field as a request carries it (up to its first zero
// byte or its end).
QByteArray UnscrambleField(QByteArrayView field);

} // namespace protocol
