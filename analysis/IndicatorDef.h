#pragma once
// Indicator definitions and their computed lines, and the two indicator tables (K-line, minute)
// that the market data store holds. Plain values: the user-interface thread owns and fills them.

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace analysis {

// Drawing style names of a line; the empty style is a polyline.
inline const QString kStyleKLine = QStringLiteral("KLINE");
inline const QString kStyleVolStick = QStringLiteral("VOLSTICK");
inline const QString kStyleColorStick = QStringLiteral("COLORSTICK");
inline const QString kStyleMVolStick = QStringLiteral("MVOLSTICK");

struct IndicatorLine
{
    int param1 = 0; // two integers nothing reads
    int param2 = 0;
    QString style;             // "", "KLINE", "VOLSTICK", "COLORSTICK" or "MVOLSTICK"
    QString name;              // legend name, may be empty
    std::vector<float> values; // newest bar first for K-line indicators, first minute first for money flow
};

struct IndicatorDef
{
    QString name;
    QString params; // comma-separated integers, "5,10,20,60"
    std::vector<IndicatorLine> lines;
};

// Indicator definitions by name. A lookup that finds nothing inserts an empty definition.
class IndicatorTable
{
public:
    using Map = std::map<QString, IndicatorDef>;

    IndicatorDef& Find(const QString& name) { return m_defs[name]; }
    const IndicatorDef* Get(const QString& name) const
    {
        auto it = m_defs.find(name);
        return it == m_defs.end() ? nullptr : &it->second;
    }
    bool Contains(const QString& name) const { return m_defs.count(name) != 0; }
    void Clear() { m_defs.clear(); }
    std::size_t size() const { return m_defs.size(); }
    Map::iterator begin() { return m_defs.begin(); }
    Map::iterator end() { return m_defs.end(); }
    Map::const_iterator begin() const { return m_defs.begin(); }
    Map::const_iterator end() const { return m_defs.end(); }

private:
    Map m_defs;
};

// Find-or-create lookup.
IndicatorDef& FindIndicator(IndicatorTable& table, const QString& name);

// Fills the K-line table with the built-in definitions: entries with these names are reused, their
// line lists resized, params, line names and styles overwritten; then every name is set to its key.
void CreateBuiltinIndicators(IndicatorTable& table);

// What a reload of the K-line set does: empties the table and recreates the built-ins, so nothing
// carries over from one security or period to the next.
void RebuildKLineIndicators(IndicatorTable& table);

// The minute table's money-flow entry of that name, created with its one labelled line if missing.
IndicatorDef& FindMoneyFlowIndicator(IndicatorTable& minuteTable, const QString& name);

// The built-in K-line names in creation order, and the indicator pane's 18 tab captions in order
// (the tab index is the pane's selection).
const QStringList& BuiltinIndicatorNames();
const QStringList& IndicatorTabCaptions();

// The default params of a built-in indicator (empty for unknown names).
QString DefaultParams(const QString& name);

// "%s(%s)" of name and params: "MACD(9,12,26)", "OBV()".
QString PaneTitle(const IndicatorDef& def);

// The params string split at "," with each item converted as the C library's atoi does.
std::vector<int> ParseParams(const QString& params);

// Money-flow indicator names of the minute table, by the money-flow pane's selection 0, 1, 2.
inline const QString kNetBought = QStringLiteral("NetBought");
inline const QString kNetBoughtAmountRatio = QStringLiteral("NetBoughtAmountRatio");
inline const QString kNetBoughtVolumeLHRatio = QStringLiteral("NetBoughtVolumeLHRatio");

} // namespace analysis
