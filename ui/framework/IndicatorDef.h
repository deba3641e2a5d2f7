#pragma once
// The indicator definitions the chart coordinates build series from are the analysis
// subsystem's; the views name them in their own namespace.

#include "analysis/IndicatorDef.h"

namespace ui {
using IndicatorDef = analysis::IndicatorDef;
using IndicatorLine = analysis::IndicatorLine;
} // namespace ui
