/*
 * Computes the handshake check word and scrambles or unscrambles password bytes through four
 * 256-entry tables built at compile time. Scrambling permutes bits, applies the mask and reverses
 * the order; unscrambling undoes the mask before using the inverse table. Both choose the table by
 * the byte's position in the plain text, not in the scrambled one.
 */
#include "protocol/ProtocolConstants.h"

namespace protocol {

namespace {

using Permutation = std::array<std::uint8_t, 8>;

// Eight entries within 0 to 7 can set all eight bits of seen only if none repeats, which is what
// makes inverse well defined.
constexpr bool isPermutation(const Permutation& p)
{
    unsigned seen = 0;
    for (std::uint8_t to : p) {
        if (to > 7)
            return false;
        seen |= 1u << to;
    }
    return seen == 0xFFu;
}
static_assert(isPermutation(kScrambleEvenBits) && isPermutation(kScrambleOddBits));
static_assert(kScrambleEvenBits != kScrambleOddBits);

constexpr Permutation inverse(const Permutation& p)
{
    Permutation inv{};
    for (std::uint8_t from = 0; from < 8; ++from)
        inv[p[from]] = from;
    return inv;
}

// With kScrambleEvenBits, bit 0 moves to 5 and bit 1 to 2, so entry 3 becomes 0x24.
constexpr std::array<std::uint8_t, 256> table(const Permutation& p)
{
    std::array<std::uint8_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned out = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if (b & (1u << bit))
                out |= 1u << p[bit];
        }
        t[b] = std::uint8_t(out);
    }
    return t;
}

constexpr auto kEven = table(kScrambleEvenBits);
constexpr auto kOdd = table(kScrambleOddBits);
constexpr auto kEvenInverse = table(inverse(kScrambleEvenBits));
constexpr auto kOddInverse = table(inverse(kScrambleOddBits));

} // namespace

std::uint32_t HandshakeCheck(std::uint32_t v)
{
    // For v = 0x00010002 the swap gives 0x00020001 and the result is 0x6B3F91E4.
    return ((v << 16) | (v >> 16)) ^ kHandshakeConstant;
}

QByteArray ScramblePassword(const QByteArray& text)
{
    const qsizetype n = text.size();
    QByteArray out(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        const std::uint8_t permuted = (i % 2 == 0) ? kEven[b] : kOdd[b];
        // In a text of 3 bytes, byte 0 uses the even table and lands at index 2.
        out[n - 1 - i] = static_cast<char>(permuted ^ kScrambleMask);
    }
    return out;
}

QByteArray UnscramblePassword(const QByteArray& scrambled)
{
    const qsizetype n = scrambled.size();
    QByteArray out(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) {
        const auto permuted =
            static_cast<std::uint8_t>(static_cast<std::uint8_t>(scrambled[n - 1 - i]) ^ kScrambleMask);
        out[i] = static_cast<char>((i % 2 == 0) ? kEvenInverse[permuted] : kOddInverse[permuted]);
    }
    return out;
}

QByteArray UnscrambleField(QByteArrayView field)
{
    const qsizetype end = field.indexOf('\0');
    return UnscramblePassword(field.first(end < 0 ? field.size() : end).toByteArray());
}

} // namespace protocol
