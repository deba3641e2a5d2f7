/*
 * Turns one detail-quote slot of the client data area into labelled cells and paints them. The
 * functions that read the quote get the slot through slotData(), so a missing or unused slot gives
 * an empty title, no cells and no separators. Cells() chooses between the index and the stock
 * layout by the security's kind bits, and FrameLines() makes the same choice with fixed y values
 * that have to match the rows Cells() lays out. DrawFore() asks for both on each redraw and paints
 * the frame first, then the title and the cells.
 */
#include "ui/quotes/BSInfoWnd.h"

#include "platform/Gbk.h"
#include "settings/ColorScheme.h"
#include "store/DataAreas.h"

#include <QPainter>

#include <cmath>
#include <cstring>

namespace quotes {

using settings::ColorKey;

namespace {

// FrameLines() holds its y values as plain numbers worked out from this height and kLineHeight, so
// a change to either one has to be carried over there by hand.
constexpr int kTitleHeight = 20;
constexpr int kLineHeight = 16;
constexpr int kColumnGap = 10;

// The value rules of the panel's tables.
AbstractItem real(float value, int decimals = 2)
{
    // A figure that is not finite is shown as missing.
    AbstractItem item(std::isfinite(value) ? value : 0.0f);
    // Callers pass 0 decimals for amounts already divided by 10,000: 12,345,678 becomes 1234.5678
    // and is shown without its fraction.
    item.SetFormat(0, decimals);
    item.zeroText = QStringLiteral("-");
    return item;
}
AbstractItem integer(std::int32_t value)
{
    AbstractItem item(value);
    item.zeroText = QStringLiteral("-");
    return item;
}
AbstractItem percent(AbstractItem item)
{
    item.percentSuffix = 1;
    return item;
}
AbstractItem against(AbstractItem item, float reference)
{
    // Prices are set against the previous close and changes against 0, so both kinds of figure
    // share one colour rule. It takes and returns the item by value, which lets it wrap real(),
    // integer() and percent().
    item.colourMode = kColourReference;
    item.reference = reference;
    return item;
}

protocol::SecurityBase identityOf(const store::DetailSlot& slot)
{
    // The slot keeps the identity as raw bytes. Copying them into a local avoids reading the
    // buffer through a pointer of another type, and the assertion stops the build if the record
    // outgrows the prefix the slot holds.
    protocol::SecurityBase base{};
    static_assert(sizeof base <= protocol::kIdentityPrefixSize);
    std::memcpy(&base, slot.identity, sizeof base);
    return base;
}

} // namespace

const store::DetailSlot* CBSInfoWnd::slotData() const
{
    // A negative m_slot follows the area's current slot, looked up anew on each call. That index
    // can be out of range too, so the check comes after the choice.
    const int index = m_slot < 0 ? m_area.currentSlot : m_slot;
    if (index < 0 || index >= store::kDetailSlotCount)
        return nullptr;
    const store::DetailSlot& slot = m_area.detailSlots[std::size_t(index)];
    return slot.inUse ? &slot : nullptr;
}

bool CBSInfoWnd::IsIndexPanel() const
{
    const store::DetailSlot* slot = slotData();
    return slot && (identityOf(*slot).kindBits & protocol::kKindIndex);
}

QString CBSInfoWnd::Title() const
{
    const store::DetailSlot* slot = slotData();
    if (!slot)
        return {};
    const protocol::SecurityBase base = identityOf(*slot);
    // The code is padded to six digits, so code 1 gives "000001 " before the name.
    return QString::asprintf("%06d ", int(base.code)) + platform::fromGbkField(base.name);
}

std::vector<BSInfoCell> CBSInfoWnd::Cells() const
{
    const store::DetailSlot* slot = slotData();
    if (!slot)
        return {};
    // Without the snapshot flag the record stays zeroed, so the panel keeps its full set of labels
    // and its figures take the zero text instead of whatever the slot last held.
    protocol::DetailQuote detail{};
    if (slot->flags & store::kSlotSnapshot)
        detail = slot->detail;
    const protocol::SnapshotRecord& q = detail.snapshot;
    const float prevClose = q.prevClose;
    const int width = rect().width();
    std::vector<BSInfoCell> cells;

    if (identityOf(*slot).kindBits & protocol::kKindIndex) {
        // Only markets 0 and 1 are looked up by number; any other value falls back to the first
        // entry, which keeps the index inside the array.
        const protocol::MarketSummaryBlock summary =
            m_area.Summary().markets[slot->market < 2 ? slot->market : 0];
        const std::pair<const char16_t*, AbstractItem> lines[] = {
            {u"最新指数", against(real(q.last), prevClose)},
            {u"昨日收盘", against(real(q.prevClose), prevClose)},
            {u"今日开盘", against(real(q.open), prevClose)},
            {u"最高指数", against(real(q.high), prevClose)},
            {u"最低指数", against(real(q.low), prevClose)},
            {u"指数涨跌", against(real(q.change), 0)},
            {u"指数涨幅", against(percent(real(q.changePercent)), 0)},
            {u"成交总量(手)", integer(q.volume)},
            {u"成交总额(万)", real(q.amount / 10000.0f, 0)},
            {u"委买量", integer(q.outerVolume)},
            {u"委卖量", integer(q.innerVolume)},
            {u"委比", percent(real(q.orderRatio))},
            {u"量比", percent(real(q.volumeRatio))},
            {u"上涨家数", integer(summary.advancing)},
            {u"下跌家数", integer(summary.declining)},
        };
        int y = kTitleHeight;
        for (const auto& [label, value] : lines) {
            cells.push_back({QString::fromUtf16(label), value, {2, y, width - 2, y + kLineHeight}});
            y += kLineHeight;
        }
        return cells;
    }

    // The order of the pairs is the layout: even entries go left, odd ones right, and each call of
    // both() makes one row. Adding or moving a row shifts the ones below it, and the separators in
    // FrameLines() must follow.
    const std::vector<std::pair<const char16_t*, AbstractItem>> pairs = [&] {
        std::vector<std::pair<const char16_t*, AbstractItem>> p;
        const auto both = [&](const char16_t* left, AbstractItem l, const char16_t* right, AbstractItem r) {
            p.emplace_back(left, std::move(l));
            p.emplace_back(right, std::move(r));
        };
        both(u"委比", against(percent(real(q.orderRatio)), 0), u"委差", against(integer(q.orderDiff), 0));
        const char16_t* asks[] = {u"卖五", u"卖四", u"卖三", u"卖二", u"卖一"};
        // The asks run from level 4 down to 0, so the best ask stands directly above the best bid.
        // The label index runs the other way: level 4 takes asks[0].
        for (int level = 4; level >= 0; --level)
            both(asks[4 - level], against(real(q.asks[level].price), prevClose), u"",
                 integer(q.asks[level].volume));
        const char16_t* bids[] = {u"买一", u"买二", u"买三", u"买四", u"买五"};
        for (int level = 0; level < 5; ++level)
            both(bids[level], against(real(q.bids[level].price), prevClose), u"",
                 integer(q.bids[level].volume));
        both(u"成交", against(real(q.last), prevClose), u"均价",
             against(real(detail.averagePrice), prevClose));
        both(u"涨跌", against(real(q.change), 0), u"昨收", against(real(q.prevClose), prevClose));
        both(u"涨幅", against(percent(real(q.changePercent)), 0), u"今开", against(real(q.open), prevClose));
        both(u"总量", integer(q.volume), u"最高", against(real(q.high), prevClose));
        both(u"现量", integer(detail.lastTickVolume), u"最低", against(real(q.low), prevClose));
        both(u"金额", real(q.amount / 10000.0f, 0), u"量比", against(percent(real(q.volumeRatio)), 0));
        // The empty right half keeps the count even; without it the next label would land in the
        // right column.
        both(u"换手", percent(real(q.turnover)), u"", AbstractItem());
        both(u"外盘", integer(q.outerVolume), u"内盘", integer(q.innerVolume));
        return p;
    }();
    // The 14 pixels are the left margin of 2, the column gap of 10 and the right margin of 2. A
    // width of 214 gives cells of 100, at 2 to 102 and 112 to 212.
    const int cellWidth = (width - 14) / 2;
    ui::Rect r{2, kTitleHeight, 2 + cellWidth, kTitleHeight + kLineHeight};
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        cells.push_back({QString::fromUtf16(pairs[i].first), pairs[i].second, r});
        // After a left cell the rectangle moves across by its width and the gap; after a right
        // cell it returns to x 2, with its top at the old bottom.
        if (i % 2 == 0)
            r = r.translated(r.width() + kColumnGap, 0);
        else
            r = ui::Rect{2, r.bottom, 2 + cellWidth, r.bottom + kLineHeight};
    }
    return cells;
}

std::vector<int> CBSInfoWnd::FrameLines() const
{
    if (!slotData())
        return {};
    // Nine index rows of 16 below the title end at 20 + 9 * 16 = 164, which parts the index
    // figures from the order totals and counts. The last value is the panel's bottom edge.
    if (IsIndexPanel())
        return {20, 164, rect().height() - 1};
    // These follow from the stock rows: the title ends at 20, the ratio row at 36, five asks at
    // 116, five bids at 196, seven rows of figures at 308 and the outer and inner volume row at
    // 324.
    return {20, 36, 116, 196, 308, 324};
}

void CBSInfoWnd::DrawFore(QPainter& dc)
{
    settings::CColorScheme& s = scheme();
    dc.save();
    dc.setPen(s.pen(ColorKey::Frame));
    const int width = rect().width();
    const int height = rect().height();
    dc.drawLine(0, 0, 0, height - 1);
    for (int y : FrameLines())
        dc.drawLine(0, y, width - 1, y);

    if (slotData()) {
        dc.setFont(s.FontFor(16, false, QStringLiteral("宋体")));
        dc.setPen(s.color(ColorKey::ValueText1));
        dc.drawText(QRect(2, 0, width - 4, kTitleHeight), Qt::AlignCenter | Qt::TextSingleLine, Title());

        const QFont& labelFont = s.FontFor(14, false, QStringLiteral("宋体"));
        const QFont& valueFont = s.FontFor(14, false, QStringLiteral("System"));
        constexpr int kLabelFormat = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
        constexpr int kValueFormat = Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine;
        // Label and value share one rectangle, the label aligned left and the value right. Font
        // and pen are set again for both in each pass, because each half changes them for the
        // other.
        for (const BSInfoCell& cell : Cells()) {
            dc.setFont(labelFont);
            dc.setPen(s.color(ColorKey::Equal));
            dc.drawText(cell.rect.qrect(), kLabelFormat, cell.label);
            dc.setFont(valueFont);
            dc.setPen(s.color(ColorKey::ValueText1));
            DrawCell(dc, cell.value, cell.rect, kValueFormat, s, &m_cache);
        }
    }
    dc.restore();
}

} // namespace quotes
