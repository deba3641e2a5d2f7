/*
 * Pins the built-in indicator definitions and the free functions that build, look up, title and
 * parse them. The tests fill an IndicatorTable of their own, change entries through the reference
 * FindIndicator returns, and read the outcome back with Get or Contains. Definitions start with
 * empty value lists, so no bars are needed here. The money-flow entries go into a separate table
 * that starts empty and is filled by lookups.
 */
#include "analysis/IndicatorDef.h"

#include <gtest/gtest.h>

#include <climits>

using namespace analysis;
using namespace Qt::StringLiterals;

namespace {

// lineNames and styles run in parallel, one entry for each line of the indicator.
struct Expected
{
    const char* name;
    const char* params;
    QStringList lineNames;
    QStringList styles;
};

TEST(IndicatorDef, BuiltinTableHoldsEveryDefinitionInOrder)
{
    const QString e;
    const std::vector<Expected> expected{
        {"VOLMA", "5,10,20,60", {u"VOLMA1"_s, u"VOLMA2"_s, u"VOLMA3"_s, u"VOLMA4"_s}, {e, e, e, e}},
        {"MA", "5,10,20,60", {u"MA1"_s, u"MA2"_s, u"MA3"_s, u"MA4"_s}, {e, e, e, e}},
        {"EMA", "5,10,20,60", {u"EMA1"_s, u"EMA2"_s, u"EMA3"_s, u"EMA4"_s}, {e, e, e, e}},
        {"MACD", "9,12,26", {u"DIFF"_s, u"DEA"_s, u"MACD"_s}, {e, e, u"COLORSTICK"_s}},
        {"RSI", "6,12,24", {u"RSI1"_s, u"RSI2"_s, u"RSI3"_s}, {e, e, e}},
        {"DMA", "10,50,10", {u"DDD"_s, u"AMA"_s}, {e, e}},
        {"TRIX", "12,9", {e, e}, {e, e}},
        {"BRAR", "26", {e, e}, {e, e}},
        {"CR", "26,3,5,10", {e, e, e, e}, {e, e, e, e}},
        {"VR", "26", {e}, {e}},
        {"OBV", "", {e}, {e}},
        {"ASI", "", {e}, {e}},
        {"EMV", "14,9", {e, e}, {e, e}},
        {"WVAD", "", {e}, {e}},
        {"WR", "14", {e}, {e}},
        {"DMI", "14,6", {e, e, e, e}, {e, e, e, e}},
        {"KDJ", "9,3,3", {e, e, e}, {e, e, e}},
        {"CCI", "14", {e}, {e}},
        {"ROC", "12,6", {e, e}, {e, e}},
    };
    IndicatorTable table;
    CreateBuiltinIndicators(table);
    // Equal sizes, together with every expected name being found below, leave no room for an extra
    // definition.
    ASSERT_EQ(table.size(), expected.size());
    QStringList order;
    for (const Expected& x : expected) {
        const QString name = QString::fromLatin1(x.name);
        order << name;
        const IndicatorDef* def = table.Get(name);
        ASSERT_NE(def, nullptr) << x.name;
        EXPECT_EQ(def->name, name);
        EXPECT_EQ(def->params, QString::fromLatin1(x.params)) << x.name;
        // Stops the test on a mismatch, because the loop below indexes both lists by the same k.
        // The line count does not follow from the parameters: DMI has two parameters and four
        // lines, OBV has no parameters and one line.
        ASSERT_EQ(def->lines.size(), std::size_t(x.lineNames.size())) << x.name;
        for (std::size_t k = 0; k < def->lines.size(); ++k) {
            EXPECT_EQ(def->lines[k].name, x.lineNames[qsizetype(k)]) << x.name << k;
            EXPECT_EQ(def->lines[k].style, x.styles[qsizetype(k)]) << x.name << k;
            EXPECT_TRUE(def->lines[k].values.empty());
        }
    }
    EXPECT_EQ(BuiltinIndicatorNames(), order);
}

TEST(IndicatorDef, RebuildRestoresDefaultsAndDropsValuesAndStrangers)
{
    IndicatorTable table;
    CreateBuiltinIndicators(table);
    IndicatorDef& macd = FindIndicator(table, u"MACD"_s);
    macd.params = u"1,2,3"_s;
    macd.lines[0].values = {1.0f, 2.0f};
    macd.lines.resize(7);
    FindIndicator(table, u"FOO"_s);
    RebuildKLineIndicators(table);
    EXPECT_FALSE(table.Contains(u"FOO"_s));
    // Looked up again because the rebuild empties the table, so the reference taken before it must
    // not be used any more.
    const IndicatorDef* def = table.Get(u"MACD"_s);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->params, u"9,12,26"_s);
    ASSERT_EQ(def->lines.size(), 3u);
    EXPECT_TRUE(def->lines[0].values.empty());

    // Without the emptying, existing entries are reused: line lists resized, params overwritten.
    IndicatorDef& kept = FindIndicator(table, u"KDJ"_s);
    kept.params = u"1"_s;
    kept.lines.resize(9);
    kept.lines[0].values = {5.0f};
    CreateBuiltinIndicators(table);
    EXPECT_EQ(table.Get(u"KDJ"_s)->params, u"9,3,3"_s);
    EXPECT_EQ(table.Get(u"KDJ"_s)->lines.size(), 3u);
}

TEST(IndicatorDef, FindCreatesAnEmptyDefinition)
{
    IndicatorTable table;
    IndicatorDef& def = FindIndicator(table, u"XYZ"_s);
    EXPECT_TRUE(def.lines.empty());
    EXPECT_TRUE(def.params.isEmpty());
    EXPECT_TRUE(table.Contains(u"XYZ"_s));
    // A second lookup finds the entry instead of replacing it, so what a caller set through the
    // first reference is kept.
    EXPECT_EQ(&FindIndicator(table, u"XYZ"_s), &def);
}

TEST(IndicatorDef, TabsTitlesParamsAndMoneyFlowEntries)
{
    const QStringList tabs = IndicatorTabCaptions();
    // The nineteen built-ins less VOLMA, which has no tab.
    ASSERT_EQ(tabs.size(), 18);
    EXPECT_EQ(tabs.first(), u"MA"_s);
    EXPECT_EQ(tabs[2], u"MACD"_s);
    EXPECT_EQ(tabs.last(), u"ROC"_s);
    EXPECT_FALSE(tabs.contains(u"VOLMA"_s));

    IndicatorTable table;
    CreateBuiltinIndicators(table);
    EXPECT_EQ(PaneTitle(*table.Get(u"MACD"_s)), u"MACD(9,12,26)"_s);
    EXPECT_EQ(PaneTitle(*table.Get(u"OBV"_s)), u"OBV()"_s);

    EXPECT_EQ(ParseParams(u"9,12,26"_s), (std::vector<int>{9, 12, 26}));
    // A leading space is skipped, a letter ends the number, an empty field counts as 0, the sign
    // is kept, and a number above the int range stops at INT_MAX.
    EXPECT_EQ(ParseParams(u" 7x,,-3,99999999999"_s), (std::vector<int>{7, 0, -3, INT_MAX}));
    // An empty text gives no values at all, although an empty field between commas gives 0.
    EXPECT_TRUE(ParseParams(QString()).empty());

    IndicatorTable minute;
    const std::vector<std::pair<QString, QString>> flows{{kNetBought, u"净流入(万)"_s},
                                                         {kNetBoughtAmountRatio, u"资金比"_s},
                                                         {kNetBoughtVolumeLHRatio, u"大单比"_s}};
    for (const auto& [name, label] : flows) {
        // Unlike FindIndicator, this lookup gives a new entry its one labelled line.
        const IndicatorDef& def = FindMoneyFlowIndicator(minute, name);
        ASSERT_EQ(def.lines.size(), 1u);
        EXPECT_EQ(def.lines[0].name, label);
        EXPECT_TRUE(def.params.isEmpty());
    }
}

} // namespace
