#pragma once
// Counter-based randomness: every random figure of the market is drawn from a stream keyed by
// what it belongs to (seed, security, day, minute), so any part can be recomputed on its own
// and comes out the same. Plain values: any thread.

#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace sim {

constexpr std::uint64_t mix64(std::uint64_t z)
{
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A key from parts (order matters).
constexpr std::uint64_t hashKey(std::initializer_list<std::uint64_t> parts)
{
    std::uint64_t h = 0x2545F4914F6CDD1Dull;
    for (std::uint64_t p : parts)
        h = mix64(h ^ mix64(p));
    return h;
}

// Stream tags, so that streams of different purposes never share keys.
enum class Stream : std::uint64_t
{
    Universe = 1,
    Profile,
    DailyMarket,
    DailySector,
    DailySecurity,
    ExRights,
    MarketBridge,
    Skeleton,
    Trades,
    OrderBook,
    HistoryEvents,
    Push,
};

class Rng
{
public:
    explicit Rng(std::uint64_t key) : m_state(key) {}
    Rng(std::uint64_t seed, Stream stream, std::initializer_list<std::uint64_t> parts)
        : m_state(hashKey({seed, std::uint64_t(stream)}))
    {
        for (std::uint64_t p : parts)
            m_state = mix64(m_state ^ mix64(p));
    }

    std::uint64_t next()
    {
        m_state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = m_state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // [0, 1)
    double uniform() { return double(next() >> 11) * 0x1.0p-53; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // [0, n)
    std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : std::uint32_t(uniform() * n); }
    bool chance(double p) { return uniform() < p; }
    // Standard normal (Box-Muller; the pair's second value serves the next call).
    double normal()
    {
        if (m_hasSpare) {
            m_hasSpare = false;
            return m_spare;
        }
        double u1 = uniform();
        if (u1 < 1e-300)
            u1 = 1e-300;
        const double r = std::sqrt(-2.0 * std::log(u1));
        const double a = 6.283185307179586 * uniform();
        m_spare = r * std::sin(a);
        m_hasSpare = true;
        return r * std::cos(a);
    }
    // A cheap bell-shaped value in (-1, 1) (sum of two uniforms); standard deviation about 0.41.
    double bell() { return uniform() + uniform() - 1.0; }

private:
    std::uint64_t m_state;
    double m_spare = 0;
    bool m_hasSpare = false;
};

} // namespace sim
