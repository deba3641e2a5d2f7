// The receive path of the quote connection against a bare zlib inflate of the same frames: the
// quote answers of a full market (about 5,000 securities) as the server sends them, split into
// messages of at most 8192 bytes and compressed.

#include "protocol/Dispatcher.h"
#include "protocol/Framing.h"
#include "protocol/MessageTypes.h"
#include "protocol/Records.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThread>
#include <QtEndian>

#include <zlib.h>

#include <cstring>
#include <mutex>
#include <random>
#include <unordered_map>
#include <vector>

using namespace protocol;

namespace {

constexpr int kSecurities = 5000;
// Integer division drops the remainder, so a full message holds the header, a two-byte count and
// as many whole blocks as stay within kMaxMessageSize.
constexpr std::size_t kQuotesPerMessage = (kMaxMessageSize - kHeaderSize - 2) / sizeof(QuoteBlock);

struct Market
{
    std::vector<QuoteBlock> quotes;
    std::vector<QByteArray> frames; // compressed, as on the wire
    // Reads of a fixed size cut this at arbitrary places, so one read may end inside a frame or
    // hold parts of several.
    QByteArray stream;              // the frames back to back
    std::size_t messages = 0;
    // Counts the messages before compression, header and count included, but not the frame
    // headers.
    std::size_t decodedBytes = 0;
};

// The index alone fixes market and code, so every pair is unique: 0 to 2499 give market 0 with
// codes 600000 to 602499, and 2500 to 4999 give market 1 with codes 2501 to 5000. The other
// figures depend on the order of the draws from the generator.
QuoteBlock makeQuote(std::mt19937& random, int index)
{
    std::uniform_real_distribution<float> price(2.0f, 80.0f);
    std::uniform_real_distribution<float> move(-0.05f, 0.05f);
    std::uniform_int_distribution<int> lots(0, 2000000);
    QuoteBlock q{};
    q.market = index < kSecurities / 2 ? 0 : 1;
    q.code = q.market == 0 ? 600000 + index : 1 + index;
    q.prevClose = price(random);
    const float last = q.prevClose * (1.0f + move(random));
    q.open = q.prevClose * (1.0f + move(random) / 2);
    // The one percent margin keeps open, last, bid and ask within low and high: last is at least
    // about 1.9, so the margin exceeds the 0.01 that bid and ask stand away from it.
    q.high = std::max(last, q.open) * 1.01f;
    q.low = std::min(last, q.open) * 0.99f;
    q.bid = last - 0.01f;
    q.ask = last + 0.01f;
    q.last = last;
    q.curVolume = lots(random) / 1000;
    q.volume = lots(random);
    q.amount = float(q.volume) * 100.0f * last;
    q.outerVolume = q.volume / 2;
    // Taken as the remainder so that both sides add up to the volume even when it is odd: 7 splits
    // into 3 and 4.
    q.innerVolume = q.volume - q.outerVolume;
    q.netInflow = q.amount * move(random);
    q.bigOrderVolume = q.volume / 5;
    q.orderDiff = lots(random) / 100 - 10000;
    q.orderRatio = move(random) * 1000.0f;
    q.volumeRatio = 1.0f + move(random) * 10.0f;
    return q;
}

// Built on the first call and shared by both benchmarks, which call it before their timed loops,
// so generating and compressing stay out of the figures.
const Market& market()
{
    static const Market m = [] {
        Market m;
        std::mt19937 random(20260302);
        for (int i = 0; i < kSecurities; ++i)
            m.quotes.push_back(makeQuote(random, i));
        for (std::size_t first = 0; first < m.quotes.size(); first += kQuotesPerMessage) {
            const std::size_t n = std::min(kQuotesPerMessage, m.quotes.size() - first);
            QByteArray message(qsizetype(kHeaderSize + 2 + n * sizeof(QuoteBlock)), '\0');
            // The length at the start of the header covers the whole message, header included; the
            // type follows at byte 4.
            qToLittleEndian<std::uint32_t>(std::uint32_t(message.size()), message.data());
            message[4] = char(MSG_QUOTES);
            message[5] = 1;
            qToLittleEndian<std::int16_t>(std::int16_t(n), message.data() + kHeaderSize);
            std::memcpy(message.data() + kHeaderSize + 2, &m.quotes[first], n * sizeof(QuoteBlock));
            m.frames.push_back(EncodeFrame(message));
            m.stream += m.frames.back();
            ++m.messages;
            m.decodedBytes += std::size_t(message.size());
        }
        return m;
    }();
    return m;
}

// The store's side of a quote answer: each block copied into its security's record under the
// table lock, found by market and code.
class QuoteTable
{
public:
    QuoteTable()
    {
        const Market& m = market();
        m_records.resize(m.quotes.size());
        // Record i belongs to quote i. The index is complete before a handler can run and does not
        // change afterwards.
        for (std::size_t i = 0; i < m.quotes.size(); ++i)
            m_index[key(m.quotes[i].market, m.quotes[i].code)] = i;
    }

    void apply(QByteArrayView payload)
    {
        if (payload.size() < 2)
            return;
        const std::size_t n = std::size_t(qFromLittleEndian<std::int16_t>(payload.data()));
        if (payload.size() < qsizetype(2 + n * sizeof(QuoteBlock)))
            return;
        // Taken once for a whole message, since two workers may be applying different messages at
        // the same time.
        std::lock_guard lock(m_lock);
        for (std::size_t i = 0; i < n; ++i) {
            // Copied out first because a block in the payload need not be aligned for QuoteBlock.
            QuoteBlock q;
            std::memcpy(&q, payload.data() + 2 + i * sizeof(QuoteBlock), sizeof q);
            auto it = m_index.find(key(q.market, q.code));
            if (it != m_index.end())
                m_records[it->second] = q;
        }
    }

private:
    static std::uint64_t key(std::uint8_t marketId, std::int32_t code)
    {
        // The inner cast to 32 bits keeps a negative code from spreading its sign into the
        // market's half. Market 1 with code 2501 gives 0x1000009C5.
        return (std::uint64_t(marketId) << 32) | std::uint32_t(code);
    }
    std::mutex m_lock;
    std::unordered_map<std::uint64_t, std::size_t> m_index;
    std::vector<QuoteBlock> m_records; // guarded by m_lock
};

// An item is one message and the bytes are decoded ones. Both benchmarks use the same totals, so
// their rates compare directly.
void report(benchmark::State& state, const Market& m)
{
    state.SetItemsProcessed(std::int64_t(state.iterations() * m.messages));
    state.SetBytesProcessed(std::int64_t(state.iterations() * m.decodedBytes));
}

// Socket reads of 8192 bytes -> cut -> inflate -> check -> work queue -> two workers -> handler.
void BM_IngestFullMarket(benchmark::State& state)
{
    const Market& m = market();
    QuoteTable table;
    ProtocolTargets targets;
    HandlerTable handlers;
    ComponentEvents components;
    // Registered before the dispatcher starts. The handler holds a reference to the table, which
    // is declared earlier and so outlives the dispatcher.
    handlers.Register(MSG_QUOTES, [&table](QByteArrayView payload) { table.apply(payload); });
    CMessageDispatcher dispatcher(targets, handlers, components);
    dispatcher.Start();
    FrameReceiver receiver(dispatcher);

    // The dispatcher's count keeps running across iterations, so the target grows from this
    // starting value instead of being reset.
    std::uint64_t expected = dispatcher.dispatched();
    for (auto _ : state) {
        for (qsizetype at = 0; at < m.stream.size(); at += qsizetype(kReadChunkSize)) {
            const qsizetype n = std::min<qsizetype>(qsizetype(kReadChunkSize), m.stream.size() - at);
            receiver.OnBytes(m.stream.constData() + at, std::size_t(n));
        }
        expected += m.messages;
        // OnBytes can return before the workers are done; waiting here charges their work to this
        // iteration and keeps iterations from overlapping.
        while (dispatcher.dispatched() < expected)
            QThread::yieldCurrentThread();
    }
    report(state, m);
    dispatcher.Stop();
}
// Much of the work happens on other threads, which the CPU time of the benchmark's own thread
// would leave out.
BENCHMARK(BM_IngestFullMarket)->UseRealTime();

// The reference: zlib's one-shot uncompress of the same frame bodies into 8192 bytes.
void BM_InflateOnly(benchmark::State& state)
{
    const Market& m = market();
    std::vector<Bytef> out(kMaxMessageSize);
    for (auto _ : state) {
        for (const QByteArray& frame : m.frames) {
            // On entry this is the room in the buffer, and uncompress overwrites it with the
            // decoded length, so it must be set again for each frame.
            uLongf size = uLongf(out.size());
            const int rc = uncompress(out.data(), &size,
                                      reinterpret_cast<const Bytef*>(frame.constData()) + kFrameHeaderSize,
                                      uLong(frame.size()) - kFrameHeaderSize);
            benchmark::DoNotOptimize(rc);
            benchmark::DoNotOptimize(out.data());
        }
    }
    report(state, m);
}
BENCHMARK(BM_InflateOnly)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // the dispatcher's timer thread posts events
    // Removes the flags it recognises from the arguments; whatever remains is reported by the next
    // call and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
