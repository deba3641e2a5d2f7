/*
 * Shows the figures under the chart's crosshair in a small floating panel. Texts() reads the
 * cursor and the data area afresh at each paint and returns positioned lines, which DrawFore
 * draws; Refresh therefore only has to invalidate. The window around the canvas handles the mouse:
 * a drag with the left button moves the whole panel, and other moves are passed on to the window
 * set as mouse target. The dialog creates that window, keeps it at its own size and hands focus
 * back to its owner.
 */
#include "ui/charts/InfoPanel.h"

#include "platform/DialogUnits.h"
#include "settings/ColorScheme.h"
#include "store/DataAreas.h"
#include "ui/framework/MinuteCoordinate.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace ui {

using settings::ColorKey;

namespace {

constexpr int kLineStep = 15;
constexpr int kMargin = 3;
// The K-line text of an intraday bar: nine label and value pairs and the time line.
constexpr int kMostLines = 2 * 9 + 1;

// A ratio in percent, 0 when the divisor is 0 or the figures are not finite.
QString percentText(float numerator, float divisor)
{
    // A zero divisor is caught before the division, and the finite test below catches the rest.
    // For 0.5 over 10 the text is 5.00%.
    const float p = divisor != 0 ? numerator / divisor * 100.0f : 0.0f;
    return QString::asprintf("%.2f%%", std::isfinite(p) ? double(p) : 0.0);
}

ColorKey compared(float value, float reference)
{
    // A value that is not a number fails both comparisons and gets the Equal colour.
    return value > reference ? ColorKey::High : value < reference ? ColorKey::Low : ColorKey::Equal;
}

// Stacks lines from the top margin down. The position follows from the number of lines already
// added: the fourth starts at 3 + 3 * 15 = 48. A label and its value are separate lines, the value
// aligned right. take() moves the list out, so it comes last.
class TextLines
{
public:
    TextLines(int width, const settings::CColorScheme& scheme) : m_width(width), m_scheme(scheme) {}

    void add(const QString& text, bool value, ColorKey colour)
    {
        const int top = kMargin + kLineStep * int(m_texts.size());
        m_texts.push_back(
            {text, Rect{kMargin, top, m_width - kMargin, top + 15}, value, m_scheme.color(colour)});
    }
    void label(const QString& text) { add(text, false, ColorKey::NormalText2); }
    void value(const QString& text, ColorKey colour = ColorKey::NormalText2) { add(text, true, colour); }
    std::vector<InfoPanelText> take() { return std::move(m_texts); }

private:
    int m_width;
    const settings::CColorScheme& m_scheme;
    std::vector<InfoPanelText> m_texts;
};

} // namespace

std::vector<InfoPanelText> CInfoPanelCanva::Texts() const
{
    store::ClientDataArea* area = m_source.area;
    if (!area || !host())
        return {};
    TextLines lines(rect().width(), scheme());
    if (m_source.chartMode == kChartModeKLine) {
        const ChartCursor* cursor = m_source.klineCursor;
        if (!cursor)
            return {};
        const int first = m_source.windowFirst ? m_source.windowFirst() : 0;
        protocol::ChartBar bar{};
        {
            // The lock covers just the lookup. The bar is copied out, so the formatting below does
            // not hold up other users of the series.
            std::lock_guard lock(area->chartBars);
            // The cursor counts bars on the chart's scale while At() counts from the window's
            // first bar: index 25 with first 20 reads bar 5. The wider type keeps the subtraction
            // from overflowing.
            const long long i = static_cast<long long>(cursor->index) - first;
            if (i < 0 || i >= area->chartBars.Count())
                return {};
            bar = *area->chartBars.At(std::int32_t(i));
        }
        const protocol::DailyKLine& k = bar.kline;
        const float open = k.open, high = k.high, low = k.low, close = k.close, amount = k.amount;
        lines.label(QStringLiteral("时 间:"));
        lines.value(QString::asprintf("%04d/%02d/%02d", k.date / 10000, k.date / 100 % 100, k.date % 100));
        // The time is packed as hour * 100 + minute, so 935 prints as 09:35. This extra line makes
        // the intraday text 19 lines long instead of 18.
        if (bar.intraday == 1)
            lines.value(QString::asprintf("%02d:%02d", bar.time / 100, bar.time % 100));
        lines.label(QStringLiteral("开 盘:"));
        lines.value(QString::asprintf("%.2f", double(open)));
        lines.label(QStringLiteral("最 高:"));
        lines.value(QString::asprintf("%.2f", double(high)));
        lines.label(QStringLiteral("最 低:"));
        lines.value(QString::asprintf("%.2f", double(low)));
        lines.label(QStringLiteral("收 盘:"));
        lines.value(QString::asprintf("%.2f", double(close)));
        lines.label(QStringLiteral("成交量:"));
        lines.value(QString::asprintf("%d", int(k.volume)));
        lines.label(QStringLiteral("成交金额:"));
        // Shown in units of ten thousand without decimals: 1234567 prints as 123. The minute text
        // further down prints its amount unscaled.
        lines.value(QString::asprintf("%.0f", double(amount / 10000.0f)));
        lines.label(QStringLiteral("涨 幅:"));
        lines.value(percentText(close - open, close));
        lines.label(QStringLiteral("振 幅:"));
        lines.value(percentText(high - low, low));
        return lines.take();
    }

    const ChartCursor* cursor = m_source.minuteCursor;
    // Without a minuteRow callback the row is -1, which the range check turns into an empty panel.
    const int row = m_source.minuteRow ? m_source.minuteRow() : -1;
    if (!cursor || row < 0 || row >= store::kDetailSlotCount)
        return {};
    const store::DetailSlot& slot = area->detailSlots[std::size_t(row)];
    // The slot may hold fewer points than the cursor's index, and a cursor not yet placed has
    // index -1; both give no text.
    if (cursor->index < 0 || cursor->index >= int(slot.minuteLine.size()))
        return {};
    const store::MinutePoint& m = slot.minuteLine[std::size_t(cursor->index)];
    const float prevClose = slot.detail.snapshot.prevClose;
    const float price = m.price, average = m.average, amount = m.amount;
    const std::int32_t date = slot.detail.tradingDate;
    // The time comes back as hour, minute and second digits: 93100 prints as 09:31.
    const int time = TimeOfMinuteIndex(cursor->index);
    lines.label(QStringLiteral("时 间:"));
    lines.value(QString::asprintf("%02d/%02d %02d:%02d", date / 100 % 100, date % 100, time / 10000,
                                  time / 100 % 100));
    lines.label(QStringLiteral("最新价:"));
    // Coloured against the previous close, as is the average below; the change is compared with 0
    // instead.
    lines.value(QString::asprintf("%.2f", double(price)), compared(price, prevClose));
    lines.label(QStringLiteral("涨 跌:"));
    lines.value(QString::asprintf("%.2f", double(price - prevClose)), compared(price - prevClose, 0));
    lines.label(QStringLiteral("均 价:"));
    lines.value(QString::asprintf("%.2f", double(average)), compared(average, prevClose));
    lines.label(QStringLiteral("成交量:"));
    lines.value(QString::asprintf("%d", int(m.volume)), ColorKey::ValueText1);
    lines.label(QStringLiteral("成交金额:"));
    lines.value(QString::asprintf("%.0f", double(amount)), ColorKey::ValueText1);
    return lines.take();
}

void CInfoPanelCanva::DrawFore(QPainter& dc)
{
    settings::CColorScheme& s = scheme();
    dc.save();
    dc.setPen(s.pen(ColorKey::PreDefined1));
    dc.setBrush(Qt::NoBrush);
    // Qt's outline reaches one pixel past the width and height given, so both are reduced by 1 to
    // keep the right and bottom edges inside.
    dc.drawRect(0, 0, rect().width() - 1, rect().height() - 1);
    dc.setFont(s.FontFor(14, false, QStringLiteral("宋体")));
    for (const InfoPanelText& t : Texts()) {
        dc.setPen(t.colour);
        dc.drawText(t.rect.qrect(),
                    (t.rightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine,
                    t.text);
    }
    dc.restore();
}

CInfoPanelWnd::CInfoPanelWnd(settings::CColorScheme& scheme, const InfoPanelSource& source, QWidget* parent)
    : CContainerWnd(scheme, parent), m_canva(source)
{
    AttachRoot(&m_canva);
}

void CInfoPanelWnd::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        // The click that activates the panel picks it up.
        m_dragging = 1;
        // The pointer's distance from the dialog's top left corner. A move by hand subtracts it,
        // so the panel does not jump under the pointer.
        m_grabOffset = e->globalPosition().toPoint() - window()->pos();
        grabMouse();
    }
    e->accept();
}

void CInfoPanelWnd::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint global = e->globalPosition().toPoint();
    if (e->buttons() & Qt::LeftButton) {
        if (m_dragging) {
            // Cleared at the first move, so the system move is requested once per press. The mouse
            // grab is released beforehand to let the window system take the pointer.
            m_dragging = 0;
            releaseMouse();
            // The window system moves the panel by its caption area; where it cannot, the panel
            // follows the pointer by hand until the button is released.
            QWindow* w = window()->windowHandle();
            // True when there is no native window handle or the window system declines the move.
            // The mouse is then grabbed again for the moves that follow.
            m_manualMove = !(w && w->startSystemMove());
            if (m_manualMove)
                grabMouse();
        }
        if (m_manualMove) {
            // With the pointer at 500, 300 and a grab offset of 20, 10 the panel goes to 480, 290.
            // Returning here keeps these moves from the mouse target.
            window()->move(global - m_grabOffset);
            e->accept();
            return;
        }
    }
    if (m_mouseTarget) {
        // The point is converted to the target's coordinates, so the window there can track the
        // pointer while the panel covers it.
        const QPoint p = m_mouseTarget->mapFromGlobal(global);
        platform::WParam keys = 0;
        if (e->buttons() & Qt::LeftButton)
            keys |= MK_LBUTTON;
        if (e->buttons() & Qt::RightButton)
            keys |= MK_RBUTTON;
        if (e->modifiers() & Qt::ShiftModifier)
            keys |= MK_SHIFT;
        if (e->modifiers() & Qt::ControlModifier)
            keys |= MK_CONTROL;
        m_mouseTarget->ForwardMessage(WM_MOUSEMOVE, keys, MakePointLParam(p.x(), p.y()), global);
    }
    e->accept();
}

void CInfoPanelWnd::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        // Both drag states end here, whether the button was pressed without moving or the panel
        // was being moved by hand.
        m_dragging = 0;
        m_manualMove = false;
        releaseMouse();
    }
    e->accept();
}

void CInfoPanelWnd::focusInEvent(QFocusEvent* e)
{
    CContainerWnd::focusInEvent(e);
    // The keyboard stays with the charts.
    if (QWidget* owner = window()->parentWidget())
        owner->window()->activateWindow();
}

CInfoPanelDlg::CInfoPanelDlg(settings::CColorScheme& scheme, QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::FramelessWindowHint)
{
    // Showing the panel must not take activation from the window being worked in; focusInEvent
    // covers focus that arrives later.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowOpacity(kInfoPanelAlpha / 255.0);
    // The template's 83 × 153 units are too short for the K-line text of an intraday bar (19
    // lines of 15 pixels): the panel is made tall enough to show all of it.
    const QSize size = platform::DluSize(83, 153);
    // The lower limit is 2 * 3 + 19 * 15 = 291 pixels. A new line in the K-line text needs
    // kMostLines raised with it.
    resize(size.width(), std::max(size.height(), 2 * kMargin + kMostLines * kLineStep));
    m_wnd = std::make_unique<CInfoPanelWnd>(scheme, m_source, this);
    fitChild();
    // An owner of another type, or none, leaves the mouse target unset, and moves over the panel
    // are then not forwarded.
    if (auto* host = dynamic_cast<CContainerWnd*>(owner))
        m_wnd->SetMouseTarget(host);
    if (owner)
        move(owner->mapToGlobal(QPoint(5, 30)));
    m_wnd->show();
    m_wnd->setFocus();
}

CInfoPanelDlg::~CInfoPanelDlg() = default;

void CInfoPanelDlg::Refresh()
{
    m_wnd->canva().Invalidate(kInvalidateFore | kInvalidateHost);
    m_wnd->update();
}

void CInfoPanelDlg::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // The child is null until the constructor creates it; the constructor calls fitChild itself
    // once it exists.
    if (m_wnd)
        fitChild();
}

void CInfoPanelDlg::fitChild()
{
    m_wnd->setGeometry(rect());
    // A hidden widget gets its resize event only when shown; the text is laid out before that.
    m_wnd->canva().SetRect({0, 0, width(), height()});
}

} // namespace ui
