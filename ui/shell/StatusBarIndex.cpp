/*
 * Turns the store's market summary into two rows of coloured texts and paints them side by side.
 * Layout is kept apart from painting: LayoutIndexCells works from a size, font metrics and a
 * summary alone, and the widget passes in its own. Nothing is cached, so each repaint reads the
 * summary, colours and font afresh.
 */
#include "ui/shell/StatusBarIndex.h"

#include "settings/ColorScheme.h"
#include "store/MarketStore.h"
#include "ui/shell/MainIds.h"

#include <QPainter>

namespace shell {

namespace {

constexpr int kNarrowSplit = 320;
constexpr int kWideSplit = 400;
constexpr int kWideFrom = 800;
constexpr int kLeftMargin = 4;
constexpr int kCellPadding = 8;

QString twoDecimals(double value)
{
    return QString::asprintf("%.2f", value);
}

// Adds one market's cells between left and right. With a last value of 3030 and a previous close
// of 3000 it gives 3030.00, 30.00 and 1.00%, all three in the rise colour.
void layoutBlock(std::vector<IndexCell>& cells, int left, int right, int height, const QFontMetrics& fm,
                 const QString& name, const protocol::MarketSummaryBlock& block, const IndexColors& colors)
{
    std::vector<IndexCell> values;
    values.push_back({name, {}, colors.name});
    const float last = block.last;
    // An index without a value yet shows its name only.
    if (last > 0) {
        const float prevClose = block.prevClose;
        const float change = last - prevClose;
        const QColor& signColor = change > 0 ? colors.rise : change < 0 ? colors.fall : colors.even;
        values.push_back({twoDecimals(last), {}, signColor});
        values.push_back({twoDecimals(change), {}, signColor});
        // Without a previous close there is no percentage to show.
        values.push_back({prevClose != 0 ? twoDecimals(change / prevClose * 100.0) + QLatin1Char('%')
                                         : QStringLiteral("-"),
                          {},
                          signColor});
        // The figure is printed unscaled, so it has to be in units of 亿 (a hundred million)
        // already.
        values.push_back({QString::asprintf("%.2f亿", double(block.figure24)), {}, colors.amount});
    }
    messages::PlaceCellsInRow(cells, std::move(values), left + kLeftMargin, right, height, fm, kCellPadding);
}

} // namespace

int IndexBarSplit(int width)
{
    return width < kWideFrom ? kNarrowSplit : kWideSplit;
}

std::vector<IndexCell> LayoutIndexCells(int width, int height, const QFontMetrics& metrics,
                                        const protocol::MarketSummary& summary, const IndexColors& colors)
{
    std::vector<IndexCell> cells;
    // On a bar narrower than the split the first block takes the full width and the second gets
    // none: at 300 pixels both its edges are 300.
    const int split = std::min(IndexBarSplit(width), width);
    layoutBlock(cells, 0, split, height, metrics, QStringLiteral("上证指数"), summary.markets[0], colors);
    layoutBlock(cells, split, width, height, metrics, QStringLiteral("深证成指"), summary.markets[1], colors);
    return cells;
}

CSatatusBarIndex::CSatatusBarIndex(settings::CColorScheme& scheme, store::MarketStore& store, QWidget* parent)
    : QWidget(parent), m_scheme(scheme), m_store(store)
{
    setFixedHeight(kIndexBarHeight);
    // Qt no longer clears the background with this attribute, so paintEvent must fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

IndexColors CSatatusBarIndex::colors() const
{
    using settings::ColorKey;
    // Filled by position: the order must match the members of IndexColors.
    return {m_scheme.color(ColorKey::NormalText1), m_scheme.color(ColorKey::High),
            m_scheme.color(ColorKey::Low), m_scheme.color(ColorKey::Equal),
            m_scheme.color(ColorKey::ValueText2)};
}

const QFont& CSatatusBarIndex::font() const
{
    return m_scheme.FontFor(12, false, QStringLiteral("宋体"));
}

// Measures with the same font that paintEvent draws with; a different one would make the texts
// miss their rectangles.
std::vector<IndexCell> CSatatusBarIndex::cells() const
{
    return LayoutIndexCells(width(), height(), QFontMetrics(font()), m_store.area().Summary(), colors());
}

void CSatatusBarIndex::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_scheme.background());
    painter.setPen(m_scheme.color(settings::ColorKey::Frame));
    painter.drawLine(0, 0, width(), 0);
    // The same limit as in LayoutIndexCells, so that the dividing line stands where the second
    // block begins.
    const int split = std::min(IndexBarSplit(width()), width());
    painter.drawLine(split, 0, split, height());
    painter.setFont(font());
    for (const IndexCell& cell : cells()) {
        painter.setPen(cell.color);
        painter.drawText(cell.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, cell.text);
    }
}

} // namespace shell
