/*
 * Paints the tail of a detail slot's tick list as rows of text. Each redraw looks up the slot,
 * lets Fill turn the last ticks into grid cells, then measures those cells and lays the columns
 * out at the measured widths. The number of rows comes from OnSize, so Fill yields none until that
 * has run with room for at least one line.
 */
#include "ui/quotes/DealInfoWnd.h"

#include "settings/ColorScheme.h"
#include "store/DataAreas.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quotes {

using settings::ColorKey;

namespace {

constexpr int kLineHeight = 16;
constexpr int kColumnGap = 5;

} // namespace

const store::DetailSlot* CDealInfoWnd::slotData() const
{
    // A negative m_slot is resolved on every call, so the panel follows a change of the area's
    // current slot without being told. The range check below covers both sources of the index.
    const int index = m_slot < 0 ? m_area.currentSlot : m_slot;
    if (index < 0 || index >= store::kDetailSlotCount)
        return nullptr;
    const store::DetailSlot& slot = m_area.detailSlots[std::size_t(index)];
    return slot.inUse ? &slot : nullptr;
}

void CDealInfoWnd::OnSize()
{
    // Rounds down, so a partly visible line is not counted: a height of 100 gives 6 lines.
    m_maxLines = std::max(rect().height() / kLineHeight, 0);
}

int CDealInfoWnd::Fill()
{
    const store::DetailSlot* slot = slotData();
    if (!slot) {
        SetGridSize(0, 3);
        return 0;
    }
    protocol::SecurityBase base{};
    // Copying the bytes out gives a properly aligned SecurityBase, whatever the alignment of the
    // identity bytes.
    std::memcpy(&base, slot->identity, sizeof base);
    const bool index = base.kindBits & protocol::kKindIndex;
    const float prevClose = slot->detail.snapshot.prevClose;
    const std::size_t count = slot->ticks.size();
    const int n = int(std::min<std::size_t>(count, std::size_t(m_maxLines)));
    SetGridSize(n, 3);
    const settings::CColorScheme& s = scheme();
    for (int line = 0; line < n; ++line) {
        const protocol::TickRecord& t = slot->ticks[count - std::size_t(n) + std::size_t(line)];
        const std::int32_t time = t.time;
        // The time is a decimal number with the hour above the last four digits: 93015 is shown as
        // 09:30, its last two digits dropped.
        GetCell(0, line) = AbstractItem(QString::asprintf(" %02d:%02d", time / 10000, time / 100 % 100));

        const float price = t.price;
        // A NaN or infinite price is shown as zero.
        AbstractItem p(std::isfinite(price) ? price : 0.0f);
        p.SetFormat(0, 2);
        p.colourMode = kColourReference;
        p.reference = prevClose;
        GetCell(1, line) = std::move(p);

        const std::int32_t volume = t.volume;
        // A zero side byte becomes a space, since %c would otherwise put a null character into the
        // text.
        AbstractItem v(index ? QString::asprintf("%d万", int(volume))
                             : QString::asprintf("%d %c", int(volume), t.side ? t.side : ' '));
        v.colourMode = kColourFixed;
        // Any side other than '-' and 'B', a zero byte included, takes the Low colour.
        v.colour = s.color(t.side == '-' ? ColorKey::Equal : t.side == 'B' ? ColorKey::High : ColorKey::Low);
        GetCell(2, line) = std::move(v);
    }
    return n;
}

void CDealInfoWnd::DrawFore(QPainter& dc)
{
    if (!slotData())
        return;
    settings::CColorScheme& s = scheme();
    dc.save();
    dc.setPen(s.pen(ColorKey::Frame));
    dc.drawLine(0, 0, 0, rect().height() - 1);
    dc.setFont(s.FontFor(14, false, QStringLiteral("System")));
    const int n = Fill();

    // Needs both steps above: the font on dc must be the one the cells are drawn with, and Fill
    // must already have replaced their texts.
    const QFontMetrics metrics(dc.font());
    for (int column = 0; column < 3; ++column) {
        int widest = 0;
        for (int line = 0; line < n; ++line)
            widest = std::max(widest, metrics.horizontalAdvance(GetCell(column, line).DisplayText()));
        m_widths[std::size_t(column)] = widest;
        m_columns[std::size_t(column)].width = float(widest);
    }
    dc.setPen(s.color(ColorKey::Equal));
    for (int line = 0; line < n; ++line) {
        const int top = line * kLineHeight;
        int x = 0;
        for (int column = 0; column < 3; ++column) {
            const int w = m_widths[std::size_t(column)];
            const int format =
                (column == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter | Qt::TextSingleLine;
            DrawCell(dc, GetCell(column, line), ui::Rect{x, top, x + w, top + kLineHeight}, format, s,
                     &m_cache);
            // Widths of 40, 50 and 30 put the columns at x = 0, 45 and 100.
            x += w + kColumnGap;
        }
    }
    dc.restore();
}

} // namespace quotes
