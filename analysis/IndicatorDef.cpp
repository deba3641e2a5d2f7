/*
 * Keeps a fixed list of built-in indicators and derives from it the definitions of an indicator
 * table, the list of names and the default params. Creating the built-ins goes through
 * find-or-create, so it can run on a filled table, while a rebuild clears the table first and so
 * drops computed values as well. Money-flow entries are not in the list; they are made when first
 * asked for. The params string stays text in a definition and is turned into numbers by
 * ParseParams when a calculation needs them.
 */
#include "analysis/IndicatorDef.h"

#include <QByteArray>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace analysis {

namespace {

// The pointers refer to string literals, which live as long as the program. Both lists may be
// shorter than lineCount; a line without an entry gets an empty name or style.
struct Builtin
{
    const char16_t* name;
    const char16_t* params;
    int lineCount;
    // Line names: a list, or "%s%d" numbering when numbered is set.
    bool numbered;
    std::vector<const char16_t*> lineNames;
    std::vector<const char16_t*> styles;
};

const std::vector<Builtin>& Builtins()
{
    static const std::vector<Builtin> builtins{
        {u"VOLMA", u"5,10,20,60", 4, true, {}, {}},
        {u"MA", u"5,10,20,60", 4, true, {}, {}},
        {u"EMA", u"5,10,20,60", 4, true, {}, {}},
        {u"MACD", u"9,12,26", 3, false, {u"DIFF", u"DEA", u"MACD"}, {u"", u"", u"COLORSTICK"}},
        {u"RSI", u"6,12,24", 3, true, {}, {}},
        {u"DMA", u"10,50,10", 2, false, {u"DDD", u"AMA"}, {}},
        {u"TRIX", u"12,9", 2, false, {}, {}},
        {u"BRAR", u"26", 2, false, {}, {}},
        {u"CR", u"26,3,5,10", 4, false, {}, {}},
        {u"VR", u"26", 1, false, {}, {}},
        {u"OBV", u"", 1, false, {}, {}},
        {u"ASI", u"", 1, false, {}, {}},
        {u"EMV", u"14,9", 2, false, {}, {}},
        {u"WVAD", u"", 1, false, {}, {}},
        {u"WR", u"14", 1, false, {}, {}},
        {u"DMI", u"14,6", 4, false, {}, {}},
        {u"KDJ", u"9,3,3", 3, false, {}, {}},
        {u"CCI", u"14", 1, false, {}, {}},
        {u"ROC", u"12,6", 2, false, {}, {}},
    };
    return builtins;
}

} // namespace

IndicatorDef& FindIndicator(IndicatorTable& table, const QString& name)
{
    return table.Find(name);
}

void CreateBuiltinIndicators(IndicatorTable& table)
{
    for (const Builtin& b : Builtins()) {
        const QString name = QString::fromUtf16(b.name);
        IndicatorDef& def = table.Find(name);
        def.params = QString::fromUtf16(b.params);
        // Lines that remain keep their computed values; only names and styles are overwritten
        // below.
        def.lines.resize(std::size_t(b.lineCount));
        for (int k = 0; k < b.lineCount; ++k) {
            IndicatorLine& line = def.lines[std::size_t(k)];
            // Numbering starts at 1, so the lines of MA are MA1 to MA4.
            if (b.numbered)
                line.name = name + QString::number(k + 1);
            else if (std::size_t(k) < b.lineNames.size())
                line.name = QString::fromUtf16(b.lineNames[std::size_t(k)]);
            else
                line.name.clear();
            line.style =
                std::size_t(k) < b.styles.size() ? QString::fromUtf16(b.styles[std::size_t(k)]) : QString();
        }
    }
    // Goes over the whole table, so an entry that a failed lookup inserted with an empty name gets
    // one too.
    for (auto& [key, def] : table)
        def.name = key;
}

void RebuildKLineIndicators(IndicatorTable& table)
{
    // CalcEMA keeps a line that already holds enough values, so without this the averages of the
    // previous series could stay on display.
    table.Clear();
    CreateBuiltinIndicators(table);
}

IndicatorDef& FindMoneyFlowIndicator(IndicatorTable& minuteTable, const QString& name)
{
    IndicatorDef& def = minuteTable.Find(name);
    // No lines means the entry was just inserted. An existing one is returned with its values
    // untouched, and a name other than the three gets one line without a label.
    if (def.lines.empty()) {
        def.name = name;
        def.lines.resize(1);
        if (name == kNetBought)
            def.lines[0].name = QStringLiteral("净流入(万)");
        else if (name == kNetBoughtAmountRatio)
            def.lines[0].name = QStringLiteral("资金比");
        else if (name == kNetBoughtVolumeLHRatio)
            def.lines[0].name = QStringLiteral("大单比");
    }
    return def;
}

const QStringList& BuiltinIndicatorNames()
{
    static const QStringList names = [] {
        QStringList list;
        for (const Builtin& b : Builtins())
            list << QString::fromUtf16(b.name);
        return list;
    }();
    return names;
}

const QStringList& IndicatorTabCaptions()
{
    // The built-in names in the same order but without VOLMA, so tab 0 is MA and tab 17 is ROC.
    // RefreshIndicators picks the calculation by this index, so reordering changes what a
    // selection computes.
    static const QStringList tabs{QStringLiteral("MA"),   QStringLiteral("EMA"), QStringLiteral("MACD"),
                                  QStringLiteral("RSI"),  QStringLiteral("DMA"), QStringLiteral("TRIX"),
                                  QStringLiteral("BRAR"), QStringLiteral("CR"),  QStringLiteral("VR"),
                                  QStringLiteral("OBV"),  QStringLiteral("ASI"), QStringLiteral("EMV"),
                                  QStringLiteral("WVAD"), QStringLiteral("WR"),  QStringLiteral("DMI"),
                                  QStringLiteral("KDJ"),  QStringLiteral("CCI"), QStringLiteral("ROC")};
    return tabs;
}

QString DefaultParams(const QString& name)
{
    for (const Builtin& b : Builtins())
        if (name == QString::fromUtf16(b.name))
            return QString::fromUtf16(b.params);
    return {};
}

QString PaneTitle(const IndicatorDef& def)
{
    // Both places are filled in one pass, so a "%2" inside the name would not be replaced.
    return QStringLiteral("%1(%2)").arg(def.name, def.params);
}

std::vector<int> ParseParams(const QString& params)
{
    std::vector<int> values;
    // Splitting an empty string gives one empty item, which would read as a given 0 and keep the
    // default from being used.
    if (params.isEmpty())
        return values;
    const QStringList items = params.split(QLatin1Char(','));
    values.reserve(std::size_t(items.size()));
    for (const QString& item : items) {
        // atoi's reading (leading blanks, sign, digits, stop at the first other character), but
        // clamped instead of undefined on overflow.
        const QByteArray bytes = item.toLatin1();
        const long v = std::strtol(bytes.constData(), nullptr, 10);
        // An item without leading digits gives 0, so "5,,x" becomes 5, 0, 0 and later items keep
        // their positions.
        values.push_back(int(std::clamp<long>(v, INT_MIN, INT_MAX)));
    }
    return values;
}

} // namespace analysis
