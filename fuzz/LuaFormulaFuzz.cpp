// A formula file as the user may drop it into Formulas/: loaded into the sandbox and run over a
// short K-line series, as the chart's engine and the pane's evaluator do. Whatever the text, the
// run must end inside the memory and instruction limits (a run past them would hang or exhaust
// the fuzzer, which reports it).

#include "FuzzSupport.h"

#include "analysis/FormulaEngine.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

// Small limits, so that a hostile formula reaches them quickly; the checks are the same at any
// size.
constexpr analysis::FormulaLimits kLimits{4u << 20, 200'000};
constexpr int kBars = 40;

const std::array<protocol::ChartBar, kBars>& bars()
{
    static const std::array<protocol::ChartBar, kBars> series = [] {
        std::array<protocol::ChartBar, kBars> out{};
        for (int i = 0; i < kBars; ++i) {
            protocol::DailyKLine& k = out[std::size_t(i)].kline;
            k.date = 20261216 - i;
            k.open = 10.0f + float(i % 7);
            k.high = k.open + 1.0f;
            k.low = k.open - 1.0f;
            k.close = k.open + 0.5f;
            k.volume = 1000 * (i + 1);
            k.amount = float(k.volume) * k.close;
        }
        return out;
    }();
    return series;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::application();
    if (size == 0)
        return 0;
    const QByteArray source(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (data[0] & 1) {
        analysis::FormulaEngine engine(kLimits);
        FUZZ_CHECK(engine.valid());
        if (engine.Load(source, QStringLiteral("Fuzz")))
            engine.Run(bars());
        FUZZ_CHECK(engine.memoryInUse() <= kLimits.memoryBytes);
        for (const auto& [name, values] : engine.Outputs())
            FUZZ_CHECK(int(values.size()) == engine.barCount());
    } else {
        analysis::FormulaSlot slot(kLimits);
        FUZZ_CHECK(slot.valid());
        if (slot.Load(source, QStringLiteral("Fuzz")))
            slot.Run(kBars);
        FUZZ_CHECK(slot.memoryInUse() <= kLimits.memoryBytes);
    }
    return 0;
}
