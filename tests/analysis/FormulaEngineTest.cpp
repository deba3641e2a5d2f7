/*
 * Runs small Lua formulas through the engine and checks what they save, how errors end a run and
 * which limits hold. Load compiles and executes the text once, and Run then calls func_entry for
 * one bar after another, so the script's globals carry over from bar to bar. Bars go in newest
 * first but are visited from the oldest, and Outputs keeps that visiting order; OutputNewestFirst
 * turns a line round to match BarColumns. The last test covers FormulaSlot, which is run with a
 * count instead of bars.
 */
#include "TestBars.h"

#include "analysis/FormulaEngine.h"
#include "analysis/Indicators.h"

#include <gtest/gtest.h>

using namespace analysis;
using namespace Qt::StringLiterals;

namespace {

// Keeps the newest-first order of the columns. Volume loses any fraction here.
std::vector<protocol::ChartBar> ChartBars(const BarColumns& b)
{
    std::vector<protocol::ChartBar> bars(b.size());
    for (std::size_t i = 0; i < b.size(); ++i) {
        bars[i].kline.open = b.open[i];
        bars[i].kline.high = b.high[i];
        bars[i].kline.low = b.low[i];
        bars[i].kline.close = b.close[i];
        bars[i].kline.volume = std::int32_t(b.volume[i]);
    }
    return bars;
}

TEST(FormulaEngine, ZeroBarsCallNothingAndStillSetTheCaption)
{
    FormulaEngine e;
    ASSERT_TRUE(e.Load("calls = 0\nfunction func_entry() calls = calls + 1 end", u"count"_s));
    QString caption;
    e.SetCaptionSink([&](const QString& text) { caption = text; });
    e.Run({});
    EXPECT_EQ(caption, u"0ms"_s);
    EXPECT_EQ(e.currentBar(), -1);
}

TEST(FormulaEngine, BuiltinsFollowTheirRules)
{
    FormulaEngine e;
    // proc_if takes its condition last: 0.5 picks the first value and -1.5 the second, so pick is
    // 1 * 10 + 2 = 12. The opens are 0, so proc_max and proc_ref must add up to 0 with these
    // arguments for other to be 0.
    ASSERT_TRUE(e.Load(R"(outputs = { "ma", "close", "other", "pick" }
function func_entry()
  proc_save("ma", proc_ma(proc_getvar("close"), 5, 1))
  proc_save("close", proc_getvar("close"))
  proc_save("other", proc_getvar("open") + proc_max(1, 2) + proc_ref(1, 1))
  proc_save("pick", proc_if(1, 2, 0.5) * 10 + proc_if(1, 2, -1.5))
  proc_save("missing", 42)
end)",
                       u"rules"_s));
    const BarColumns cols = analysistest::Columns({{0, 0, 0, 7, 0},
                                                   {0, 0, 0, 6, 0},
                                                   {0, 0, 0, 5, 0},
                                                   {0, 0, 0, 4, 0},
                                                   {0, 0, 0, 3, 0},
                                                   {0, 0, 0, 2, 0},
                                                   {0, 0, 0, 1, 0}});
    const auto bars = ChartBars(cols);
    e.Run(bars);
    ASSERT_TRUE(e.lastRunComplete()) << e.lastError().toStdString();
    EXPECT_EQ(e.currentBar(), 6);
    const auto& out = e.Outputs();
    EXPECT_EQ(out.size(), 4u); // "missing" was never declared
    // Oldest first, with 0 until five closes are there; then (1 + 2 + 3 + 4 + 5) / 5 = 3.
    EXPECT_EQ(out.at("ma"), (std::vector<float>{0, 0, 0, 0, 3, 4, 5}));
    EXPECT_EQ(out.at("close"), (std::vector<float>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(out.at("other"), std::vector<float>(7, 0.0f));
    EXPECT_EQ(out.at("pick"), std::vector<float>(7, 12.0f));
    EXPECT_EQ(e.OutputNewestFirst("close"), cols.close);
}

TEST(FormulaEngine, FormulaFileMaEqualsTheBuiltinMaWhereTheWindowIsFull)
{
    const QStringList files = FormulaFiles(QStringLiteral(TULVE_SOURCE_APP_DIR));
    ASSERT_FALSE(files.isEmpty());
    FormulaEngine e;
    ASSERT_TRUE(e.LoadFile(files.first())) << e.lastError().toStdString();
    const BarColumns cols = analysistest::RandomBars(500, 11);
    e.Run(ChartBars(cols));
    ASSERT_TRUE(e.lastRunComplete());
    IndicatorTable table;
    CreateBuiltinIndicators(table);
    Scratch scratch;
    CalcMA(FindIndicator(table, u"MA"_s), cols, scratch);
    const int periods[] = {5, 10, 20, 60};
    const char* names[] = {"MA5", "MA10", "MA20", "MA60"};
    for (int k = 0; k < 4; ++k) {
        const std::vector<float> formula = e.OutputNewestFirst(names[k]);
        const auto& builtin = table.Get(u"MA"_s)->lines[std::size_t(k)].values;
        ASSERT_EQ(formula.size(), builtin.size());
        // proc_ma gives 0 where the window isn't full, while the built-in line averages the bars
        // it has, so only full windows are compared. For MA60 the last one is bar 440.
        for (std::size_t i = 0; i + std::size_t(periods[k]) <= 500; ++i)
            EXPECT_FLOAT_EQ(formula[i], builtin[i]) << names[k] << " bar " << i;
    }
}

TEST(FormulaEngine, ErrorsEndTheRunAtThatBarAndKeepWhatWasSaved)
{
    FormulaEngine e;
    ASSERT_TRUE(e.Load("outputs = { \"x\" }\nn = 0\nfunction func_entry()\n n = n + 1\n proc_save(\"x\", "
                       "n)\n if n == 3 then local t = nil; t.f = 1 end\nend",
                       u"broken"_s));
    e.Run(ChartBars(analysistest::RandomBars(6, 1)));
    EXPECT_FALSE(e.lastRunComplete());
    EXPECT_EQ(e.currentBar(), 2);
    EXPECT_EQ(e.Outputs().at("x"), (std::vector<float>{1, 2, 3, 0, 0, 0}));
    EXPECT_TRUE(e.lastError().startsWith(u"broken:6:"_s)) << e.lastError().toStdString();

    FormulaEngine none;
    // Loading succeeds without func_entry; the lack of it only shows when Run reaches bar 0.
    ASSERT_TRUE(none.Load("x = 1", u"none"_s));
    none.Run(ChartBars(analysistest::RandomBars(3, 1)));
    EXPECT_FALSE(none.lastRunComplete());
    EXPECT_EQ(none.currentBar(), 0);
}

TEST(FormulaEngine, SandboxHasNoLibrariesAndRefusesBytecode)
{
    FormulaEngine e;
    // These fail inside Load because it executes the text: os, io and require are nil in the
    // sandbox, so using them is a runtime error.
    EXPECT_FALSE(e.Load("os.execute('true')", u"os"_s));
    EXPECT_FALSE(e.Load("io.open('x')", u"io"_s));
    EXPECT_FALSE(e.Load("require('x')", u"req"_s));
    EXPECT_FALSE(e.Load(QByteArray("\x1bLua\x52\x00", 6), u"bytecode"_s));
    EXPECT_FALSE(e.Load("function (", u"syntax"_s));
}

// The system's Lua 5.2.4 parser can compare a name its collector has just freed; the fuzzer found
// these texts (an address-sanitizer build reports the use after free without the fix).
TEST(FormulaEngine, TextsThatDoNotParseLeaveTheEngineUsable)
{
    const QByteArray longName(39, 'I');
    const QByteArray texts[] = {
        "function r()end\n" + longName + "A4",
        "function func_entry()-- ar\x1e\x01\xa5)\n proc_debug(\"x\")\n\n\nfunction ry()end\n" +
            QByteArray(50, 'I') +
            "\nve(\"MA4\", proe(\"MA4\", proc_ma(c, 2\"MA4\", proe(\"MA4\", proc_ma(c, 2 ,02))\nend\n",
    };
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.toStdString());
        FormulaEngine e;
        FormulaSlot slot;
        EXPECT_FALSE(e.Load(text, u"broken"_s));
        EXPECT_FALSE(slot.Load(text, u"broken"_s));
        EXPECT_TRUE(e.lastError().contains(u"syntax error"_s)) << e.lastError().toStdString();
        // Uses the engine that has just failed, as the bad text must leave nothing behind that
        // stops the next load or run.
        ASSERT_TRUE(e.Load("outputs = {\"c\"} function func_entry() proc_save(\"c\", 1) end", u"ok"_s));
        e.Run(ChartBars(analysistest::RandomBars(3, 1)));
        EXPECT_TRUE(e.lastRunComplete());
    }

    // The parse's own garbage is not collected while it runs: a large file still loads, and one
    // past the memory limit fails with a memory error instead of growing without bound.
    QByteArray large = "outputs = {\"c\"}\n";
    for (int i = 0; i < 5000; ++i)
        large += "v" + QByteArray::number(i) + " = 'text number " + QByteArray::number(i) + "'\n";
    FormulaEngine big;
    EXPECT_TRUE(big.Load(large, u"large"_s)) << big.lastError().toStdString();
    FormulaLimits small;
    // 256 KiB is too little for 5000 distinct globals and strings, which the engine with default
    // limits has just loaded.
    small.memoryBytes = 256u << 10;
    FormulaEngine tight(small);
    EXPECT_FALSE(tight.Load(large, u"large"_s));
    EXPECT_TRUE(tight.lastError().contains(u"memory"_s)) << tight.lastError().toStdString();
    EXPECT_LE(tight.memoryInUse(), small.memoryBytes);
}

TEST(FormulaEngine, BudgetAndMemoryLimitStopRunawayFormulas)
{
    FormulaLimits limits;
    limits.instructions = 2'000'000;
    limits.memoryBytes = 4u << 20;
    FormulaEngine e(limits);
    ASSERT_TRUE(e.Load("function func_entry() while true do end end", u"spin"_s));
    e.Run(ChartBars(analysistest::RandomBars(3, 1)));
    EXPECT_FALSE(e.lastRunComplete());
    EXPECT_TRUE(e.lastError().contains(u"instruction budget"_s)) << e.lastError().toStdString();
    EXPECT_TRUE(e.lastError().startsWith(u"spin:1:"_s)) << e.lastError().toStdString();

    FormulaEngine m(limits);
    // The string doubles on each turn, so 22 turns reach 4 MiB. The memory limit ends this long
    // before 2,000,000 instructions are used.
    ASSERT_TRUE(m.Load("function func_entry() local s = 'x' while true do s = s .. s end end", u"bomb"_s));
    m.Run(ChartBars(analysistest::RandomBars(3, 1)));
    EXPECT_FALSE(m.lastRunComplete());
    EXPECT_TRUE(m.lastError().contains(u"memory"_s)) << m.lastError().toStdString();
    EXPECT_LE(m.memoryInUse(), limits.memoryBytes);

    FormulaEngine t(limits);
    // Only the failure is checked, not which of the two limits causes it.
    ASSERT_TRUE(t.Load("function func_entry() local t = {} for i = 1, 1e9 do t[i] = i end end", u"table"_s));
    t.Run(ChartBars(analysistest::RandomBars(2, 1)));
    EXPECT_FALSE(t.lastRunComplete());

    // A load that never returns is stopped too, and the engine stays usable.
    EXPECT_FALSE(e.Load("while true do end", u"spinload"_s));
    // This engine has already been stopped once in a run and once in a load, so the instructions
    // used there must not count against the next ones.
    ASSERT_TRUE(e.Load("outputs = {\"c\"} function func_entry() proc_save(\"c\", 1) end", u"ok"_s));
    e.Run(ChartBars(analysistest::RandomBars(3, 1)));
    EXPECT_TRUE(e.lastRunComplete());
}

TEST(FormulaEngine, OverwrittenInstanceAndRunawayBarCounterAreHarmless)
{
    FormulaEngine e;
    // The formula saves 1 on every bar and x still stays 0: once it has overwritten lua_instance
    // and called proc_debug 100 times, its saves go nowhere and raise no error. proc_ma must also
    // take 99999 and -3 without ending the run.
    ASSERT_TRUE(e.Load("outputs = {\"x\"}\nfunction func_entry() lua_instance = 12345\n for i = 1, 100 do "
                       "proc_debug() end\n "
                       "proc_save(\"x\", 1) proc_ma(1, 5, 99999) proc_ma(1, -3, 1) end",
                       u"hostile"_s));
    e.Run(ChartBars(analysistest::RandomBars(4, 1)));
    EXPECT_TRUE(e.lastRunComplete()) << e.lastError().toStdString();
    EXPECT_EQ(e.Outputs().at("x"), std::vector<float>(4, 0.0f));
}

TEST(FormulaSlot, SaveSizesOnIndexZeroAndGrows)
{
    FormulaSlot s;
    // k is set once at load and grows by 1 on each of the three calls, hence 1, 2, 3. REF and EMA
    // get no arguments here and must not raise an error, and MA gives 0.
    ASSERT_TRUE(
        s.Load("k = 0\nfunction func_entry() k = k + 1\n SAVE('a', k)\n REF()\n EMA()\n SAVE('b', MA(1)) end",
               u"slot"_s));
    ASSERT_TRUE(s.Run(3));
    EXPECT_EQ(s.record().series.at("a"), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(s.record().series.at("b"), (std::vector<float>{0, 0, 0}));
}

} // namespace
