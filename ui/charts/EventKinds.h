#pragma once
// The kinds of abnormal-movement events (10 to 17): name, symbol and colour, shared by the minute
// chart's markers and the quote tables' texts. Pure; any thread.

#include "settings/ColorScheme.h"

#include <QString>

#include <optional>

namespace charts {

constexpr int kFirstEventKind = 10;
constexpr int kLastEventKind = 17;

bool IsKnownEventKind(int kind);
// The kind's name (大幅下跌, ...); empty for an unknown kind.
QString EventKindName(int kind);
// The kind's symbol (↓, ↑, ◎, ◆, ▲, ▼, ★); empty for an unknown kind.
QString EventKindSymbol(int kind);
// The scheme key of the kind's colour (High, Low or Equal); nothing for an unknown kind.
std::optional<settings::ColorKey> EventKindColour(int kind);

} // namespace charts
