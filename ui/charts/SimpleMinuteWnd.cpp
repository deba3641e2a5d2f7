/*
 * Draws one cell of the multi-stock grid from a detail-quote slot of the shared store. OnSize
 * splits the cell into a price pane above a volume pane, and OnPrepareBack turns the slot's minute
 * points into series and value ranges held by the two coordinates. DrawBack then writes the axis
 * labels from those ranges, so it shows what the last preparation left there, while DrawFore reads
 * the slot afresh for the title. m_hasData, set while preparing, decides whether labels are drawn
 * at all.
 */
#include "ui/charts/SimpleMinuteWnd.h"

#include "platform/Gbk.h"
#include "ui/charts/MinuteLine.h"
#include "ui/framework/GdiDraw.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace charts {

using settings::ColorKey;

namespace {

const QString kFace = QStringLiteral("宋体");

QString formatted(const char* format, double v)
{
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return QString::fromLatin1(text);
}

} // namespace

// The clamp keeps slot + 1, the index detailSlot() uses, between 1 and kDetailSlotCount - 1
// whatever the caller passes.
CSimpleMinuteWnd::CSimpleMinuteWnd(store::MarketStore& store, int slot)
    : m_store(store), m_slot(std::clamp(slot, 0, store::kDetailSlotCount - 2))
{
    m_priceCoordinate.SetRows(kPriceRows);
    m_volumeCoordinate.SetRows(kVolumeRows);
}

const store::DetailSlot& CSimpleMinuteWnd::detailSlot() const
{
    return m_store.area().detailSlots[std::size_t(m_slot + 1)];
}

QString CSimpleMinuteWnd::Title() const
{
    const store::DetailSlot& s = detailSlot();
    if (!s.inUse)
        return {};
    // The identity is a block of bytes laid out as SecurityBase, so the name is copied out by its
    // offset there.
    char name[sizeof(protocol::SecurityBase::name)];
    std::memcpy(name, s.identity + offsetof(protocol::SecurityBase, name), sizeof name);
    // The code as a plain integer: Shenzhen's 000001 reads 1.
    return platform::fromGbkField(name) + QString::number(s.code);
}

void CSimpleMinuteWnd::OnCreate()
{
    ui::CUICoordinate::AddCoordinate(*this, m_priceCoordinate, 1, 0, 3, 2);
    ui::CUICoordinate::AddCoordinate(*this, m_volumeCoordinate, 1, 0, 3, 2);
    // Empty series, but with the full x range 0 to 240, so the time axis is set before data
    // arrives.
    m_priceCoordinate.SetSeries({}, 0, float(kLastMinute));
    m_volumeCoordinate.SetSeries({}, 0, float(kLastMinute));
}

void CSimpleMinuteWnd::OnSize()
{
    const int width = rect().width();
    const int height = rect().height();
    const int right = std::max(kSideMargin, width - kSideMargin);
    // The height below the title is shared 6 to 2: a cell 215 high leaves 200, so the split is at
    // 15 + 200 * 6 / 8 = 165. A cell shorter than the title margin gives empty panes, not inverted
    // ones.
    const int split = kTopMargin + std::max(0, height - kTopMargin) * kPriceRows / (kPriceRows + kVolumeRows);
    m_priceCoordinate.SetRect({kSideMargin, kTopMargin, right, split});
    m_volumeCoordinate.SetRect({kSideMargin, split, right, std::max(split, height)});
}

void CSimpleMinuteWnd::OnPrepareBack()
{
    // Cleared before the early return, so a slot that is no longer in use leaves no old lines
    // behind.
    m_priceCoordinate.ClearSeries();
    m_volumeCoordinate.ClearSeries();
    m_hasData = false;
    const store::DetailSlot& s = detailSlot();
    if (!s.inUse || !(s.flags & store::kSlotMinuteLine))
        return;
    m_hasData = true;
    m_reference = s.detail.snapshot.prevClose;
    const int n = int(std::min<std::size_t>(s.minuteLine.size(), store::kMinutesPerDay));

    ui::ChartSeries price;
    price.pen = ColorKey::PreDefined1;
    ui::ChartSeries average;
    average.pen = ColorKey::PreDefined2;
    ui::ChartSeries volume;
    volume.style = ui::ChartStyle::MVolStick;
    // A price that is not a positive number is a gap, not a point at zero stretching the scale.
    const auto shown = [](float v) { return std::isfinite(v) && v > 0 ? v : NAN; };
    // Inverted start values: the first finite price replaces both, and an infinite low after the
    // loop means there was none.
    float low = INFINITY;
    float high = -INFINITY;
    for (int i = 0; i < n; ++i) {
        const store::MinutePoint& p = s.minuteLine[std::size_t(i)];
        const float pv = shown(p.price);
        const float av = shown(p.average);
        price.AddPoint(0, float(i), pv);
        average.AddPoint(0, float(i), av);
        // One range covers both lines, so the average cannot run off a scale made for the price
        // alone.
        for (float v : {pv, av}) {
            if (std::isfinite(v)) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
        }
        // The trade side travels in the argument that the two line series leave at 0.
        const float side = p.side == 'B' ? 1.0f : (p.side == 'S' ? -1.0f : 0.0f);
        volume.AddPoint(side, float(i), p.volume > 0 ? float(p.volume) : 0.0f);
    }
    price.count = average.count = volume.count = n;

    std::vector<ui::ChartSeries> priceSeries;
    priceSeries.push_back(std::move(price));
    priceSeries.push_back(std::move(average));
    m_priceCoordinate.SetSeries(std::move(priceSeries), 0, float(kLastMinute));
    std::vector<ui::ChartSeries> volumeSeries;
    volumeSeries.push_back(std::move(volume));
    m_volumeCoordinate.SetSeries(std::move(volumeSeries), 0, float(kLastMinute));
    // Must follow SetSeries: the upper end is read back from the coordinate and kept, and only the
    // lower end moves to 0.
    m_volumeCoordinate.SetValueRange(0, m_volumeCoordinate.vMax());

    // Without a usable price the range shrinks to the previous close, and the scale is built
    // around that.
    if (!std::isfinite(low))
        low = high = m_reference;
    const MinutePriceScale scale = SymmetricPriceScale(m_reference, low, high);
    m_priceCoordinate.SetValueRange(scale.vMin, scale.vMax);
    m_priceCoordinate.SetAltRange(scale.altMin, scale.altMax);
}

void CSimpleMinuteWnd::DrawBack(QPainter& dc)
{
    settings::CColorScheme& s = scheme();
    // Neighbours share their border lines: only the first column and line draw their left and top.
    const int x0 = m_slot % kGridColumns == 0 ? 0 : -1;
    const int y0 = m_slot / kGridColumns == 0 ? 0 : -1;
    ui::FrameRectangle(dc, {x0, y0, rect().width(), rect().height()}, s.color(ColorKey::Frame));
    if (!m_hasData)
        return;

    dc.setFont(s.FontFor(12, false, kFace));
    const ui::CUICoordinate& p = m_priceCoordinate;
    // Drawing is relative to this control's corner, so the pane's position is converted to an
    // offset from it.
    const int top = p.rect().top - rect().top;
    const int left = p.rect().left - rect().left;
    const int rows = p.rows();
    const float span = p.vMax() - p.vMin();
    const float altSpan = p.altMax() - p.altMin();
    // Six rows have seven lines: 0 to 2 lie above the centre, 3 is the centre and 4 to 6 lie
    // below.
    for (int k = 0; k <= rows; ++k) {
        const int y = top + int(float(p.plotTop()) + float(k) * p.rowHeight());
        const ColorKey colour =
            k < rows / 2 ? ColorKey::High : (k == rows / 2 ? ColorKey::Equal : ColorKey::Low);
        dc.setPen(s.color(colour));
        // The 12-pixel label is centred on its line but held inside the pane. The inner max keeps
        // the clamp's upper bound from dropping below its lower one when the pane is under 12
        // high.
        const int boxTop = std::clamp(y - 6, top, std::max(top, top + p.rect().height() - 12));
        const float value = p.vMax() - float(k) * span / float(rows);
        dc.drawText(QRect(1, boxTop, left - 3, 12), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                    formatted("%.2f", double(value)));
        // The sign is dropped; the colour tells a fall from a rise.
        const float percent = std::fabs(p.altMax() - float(k) * altSpan / float(rows));
        dc.drawText(QRect(left + p.plotRight() + 2, boxTop, kSideMargin - 3, 12),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    formatted("%.2f%%", double(percent)));
    }
    const ui::CUICoordinate& v = m_volumeCoordinate;
    const int vTop = v.rect().top - rect().top + v.plotTop();
    dc.setPen(s.color(ColorKey::ValueText1));
    dc.drawText(QRect(1, vTop, left - 3, 12), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                formatted("%.0f", double(v.vMax())));
}

void CSimpleMinuteWnd::DrawFore(QPainter& dc)
{
    const QString title = Title();
    if (title.isEmpty())
        return;
    settings::CColorScheme& s = scheme();
    dc.setFont(s.FontFor(14, false, kFace));
    dc.setPen(s.color(ColorKey::NormalText2));
    dc.drawText(QRect(2, 1, 200, 50), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title);
}

} // namespace charts
