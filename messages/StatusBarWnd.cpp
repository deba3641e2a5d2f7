/*
 * Lays out and paints a one-line status strip: two index areas from the left, connection state and
 * user name from the right. LayoutStatusCells() turns width, font metrics and data into coloured
 * cells without touching the widget; cells() feeds it the widget's fields and paintEvent() draws
 * the result. The layout is not cached, so the setters only store a value and ask for a repaint.
 */
#include "messages/StatusBarWnd.h"

#include "settings/FontCache.h"

#include <QPainter>

#include <algorithm>

namespace messages {
namespace {

const QColor kFace(240, 240, 240);
const QColor kRed(192, 0, 0);
const QColor kGreen(0, 120, 0);
const QColor kBlack(0, 0, 0);
const QColor kAmount(255, 162, 0);

constexpr int kUserMax = 140;
constexpr int kRightMargin = 10;
constexpr int kLabelWidth = 36;
constexpr int kAreaLeft = 10;
constexpr int kAreaMax = 320;
constexpr int kNameWidth = 80;
constexpr int kCellPadding = 8;

// A rise is red, a fall green; zero and NaN are black.
QColor signColor(float value)
{
    return value > 0 ? kRed : value < 0 ? kGreen : kBlack;
}

QString twoDecimals(float value)
{
    return QString::asprintf("%.2f", double(value));
}

// One index area: the name, then the value cells side by side while they fit in the area. A
// cell that would run into the next area is left out rather than cut, so that no figure shows
// truncated digits.
void layoutArea(std::vector<StatusCell>& cells, int left, int area, int height, const QFontMetrics& fm,
                const QString& name, const protocol::MarketSummaryBlock& block)
{
    cells.push_back({name, QRect(left, 0, kNameWidth, height), kBlack});
    const float last = block.last;
    // The negated test also catches NaN, so it ends here like zero and negative prices, with only
    // the name shown.
    if (!(last > 0))
        return;
    const float prevClose = block.prevClose;
    const float change = last - prevClose;

    std::vector<StatusCell> values;
    // Rectangles stay empty until PlaceCellsInRow(). For last 3030 and previous close 3000 the
    // cells are "3030.00", "30.00" and "1.00%", all red.
    values.push_back({twoDecimals(last), {}, last == prevClose ? kBlack : last > prevClose ? kRed : kGreen});
    values.push_back({twoDecimals(change), {}, signColor(change)});
    if (prevClose != 0) {
        const float percent = change / prevClose * 100.0f;
        values.push_back({twoDecimals(percent) + QLatin1Char('%'), {}, signColor(change)});
    } else {
        // No previous close: there is no percentage to show.
        values.push_back({QStringLiteral("-"), {}, kBlack});
    }
    // The two amounts need the full 320-pixel area, reached from a strip width of 980. Being last
    // in the row, they are also the first to be dropped when space runs out.
    if (area >= kAreaMax) {
        values.push_back({QString::asprintf("%.2f亿", double(block.figure24)), {}, kAmount});
        values.push_back({QString::asprintf("%.2f亿", double(block.figure20)), {}, kAmount});
    }

    PlaceCellsInRow(cells, std::move(values), left + kNameWidth, left + area, height, fm, kCellPadding);
}

} // namespace

void PlaceCellsInRow(std::vector<StatusCell>& cells, std::vector<StatusCell> row, int x, int right,
                     int height, const QFontMetrics& fm, int padding)
{
    for (StatusCell& cell : row) {
        const int w = fm.horizontalAdvance(cell.text) + padding;
        // A cell ending exactly at right still fits: from 90 to 240, three cells of 50 are placed
        // and a fourth is not. The first misfit ends the row, even if a later cell is narrower.
        if (x + w > right)
            break;
        cell.rect = QRect(x, 0, w, height);
        cells.push_back(std::move(cell));
        x += w;
    }
}

std::vector<StatusCell> LayoutStatusCells(int width, int height, const QFontMetrics& fm,
                                          const QString& userName, bool connected,
                                          const protocol::MarketSummary& summary)
{
    std::vector<StatusCell> cells;
    const int u = std::min(fm.horizontalAdvance(userName), kUserMax);
    // Placed from the right edge: at width 800 with a 50-pixel name, the name starts at 740, its
    // label at 704, the state at 660 and the state's label at 624.
    const int userLeft = width - u - kRightMargin;
    cells.push_back({userName, QRect(userLeft, 0, u, height), kRed});
    const int l = userLeft - kLabelWidth;
    cells.push_back({QStringLiteral("用户："), QRect(l, 0, kLabelWidth, height), kBlack});
    cells.push_back({QStringLiteral("状态："), QRect(l - 80, 0, 36, height), kBlack});
    cells.push_back({connected ? QStringLiteral("已连接") : QStringLiteral("已断开"),
                     QRect(l - 44, 0, 44, height), kRed});

    // The areas share what is left after 340 pixels: 230 each at width 800, none at 341 or less.
    const int n = (width - 340) / 2;
    const int area = std::min(n, kAreaMax);
    if (area <= 0)
        return cells;
    layoutArea(cells, kAreaLeft, area, height, fm, QStringLiteral("上证指数"), summary.markets[0]);
    layoutArea(cells, kAreaLeft + area, area, height, fm, QStringLiteral("深证指数"), summary.markets[1]);
    return cells;
}

CStatusBarWnd::CStatusBarWnd(QWidget* parent)
    : QWidget(parent), m_ownFonts(std::make_unique<settings::CFontCache>())
{
    m_fonts = m_ownFonts.get();
    setFixedHeight(kHeight);
    // With this attribute Qt does not clear the background, so paintEvent() must fill the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CStatusBarWnd::~CStatusBarWnd() = default;

void CStatusBarWnd::setUserName(const QString& name)
{
    m_userName = name;
    update();
}

void CStatusBarWnd::setConnected(bool connected)
{
    m_connected = connected;
    update();
}

void CStatusBarWnd::setSummary(const protocol::MarketSummary& summary)
{
    m_summary = summary;
    update();
}

void CStatusBarWnd::setFontCache(settings::CFontCache* fonts)
{
    m_fonts = fonts ? fonts : m_ownFonts.get();
    update();
}

const QFont& CStatusBarWnd::stripFont() const
{
    return m_fonts->FontFor(12, false, QStringLiteral("宋体"));
}

std::vector<StatusCell> CStatusBarWnd::cells() const
{
    // Measured with the font that paintEvent() draws with; otherwise the cell widths would not
    // match their texts.
    return LayoutStatusCells(width(), height(), QFontMetrics(stripFont()), m_userName, m_connected,
                             m_summary);
}

void CStatusBarWnd::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kFace);
    p.setFont(stripFont());
    for (const StatusCell& cell : cells()) {
        if (cell.rect.width() <= 0)
            continue;
        // Cuts a name wider than its 140-pixel cap at the cell's edge. An empty name has zero
        // width and was skipped above.
        p.setClipRect(cell.rect);
        p.setPen(cell.color);
        p.drawText(cell.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, cell.text);
    }
}

} // namespace messages
