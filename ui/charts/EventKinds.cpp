/*
 * Looks up the name, symbol and colour of an event kind in one constant table. The three getters
 * go through info(), which gives null for a kind out of range, and each turns that null into its
 * own empty result.
 */
#include "ui/charts/EventKinds.h"

#include <array>

namespace charts {

namespace {

struct KindInfo
{
    const char16_t* name;
    const char16_t* symbol;
    settings::ColorKey colour;
};

using settings::ColorKey;
// Rows are in kind order from kFirstEventKind, so their position is the key: kind 13 reads row 3.
// Keep the order and the row count in step with kLastEventKind.
constexpr std::array<KindInfo, 8> kKinds{{
    {u"大幅下跌", u"↓", ColorKey::Low},
    {u"大幅上涨", u"↑", ColorKey::High},
    {u"宽幅震荡", u"◎", ColorKey::Equal},
    {u"成交活跃", u"◆", ColorKey::Equal},
    {u"吸筹明显", u"▲", ColorKey::High},
    {u"派发明显", u"▼", ColorKey::Low},
    {u"大单买入", u"★", ColorKey::High},
    {u"大单卖出", u"★", ColorKey::Low},
}};

const KindInfo* info(int kind)
{
    return IsKnownEventKind(kind) ? &kKinds[std::size_t(kind - kFirstEventKind)] : nullptr;
}

} // namespace

bool IsKnownEventKind(int kind)
{
    return kind >= kFirstEventKind && kind <= kLastEventKind;
}

QString EventKindName(int kind)
{
    const KindInfo* k = info(kind);
    return k ? QString::fromUtf16(k->name) : QString();
}

QString EventKindSymbol(int kind)
{
    const KindInfo* k = info(kind);
    return k ? QString::fromUtf16(k->symbol) : QString();
}

std::optional<settings::ColorKey> EventKindColour(int kind)
{
    const KindInfo* k = info(kind);
    return k ? std::optional(k->colour) : std::nullopt;
}

} // namespace charts
