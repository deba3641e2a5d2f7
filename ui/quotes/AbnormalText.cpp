/*
 * Turns abnormal-movement events into a GBK one-line description, a multi-line hover tooltip and a
 * row of coloured symbols in a list cell. DescribeEvent picks a printf format by kind, passes the
 * arguments that format expects and cuts the result to the description size; EventTooltip calls it
 * per known event and decodes the bytes back to a QString. The format table and the switch in
 * DescribeEvent must change together, since the compiler does not check one against the other.
 */
#include "ui/quotes/AbnormalText.h"

#include "platform/Gbk.h"
#include "store/DataAreas.h"
#include "ui/framework/GdiDraw.h"

#include <QPainter>

#include <array>
#include <cstdio>
#include <limits>

namespace quotes {

namespace {

// The formats as GBK byte strings; built once from their text.
const std::array<QByteArray, 8>& formats()
{
    // The order is the lookup: entry 0 serves kind 10 and entry 7 kind 17. Being static, the array
    // keeps the constData() pointer taken in DescribeEvent valid.
    static const std::array<QByteArray, 8> f{
        platform::toGbk(QStringLiteral(" 现价%.2f,成交金额%.2f万元,下跌%.2f%%")),
        platform::toGbk(QStringLiteral("现价%.2f,成交金额%.2f万元,上涨%.2f%%")),
        platform::toGbk(QStringLiteral("现价%.2f,成交金额%.2f万元,震幅%.2f%%")),
        platform::toGbk(QStringLiteral("现价%.2f,成交金额%.2f万元,换手%.2f%%")),
        platform::toGbk(QStringLiteral("现价%.2f,净流入%.2f万元,资金比%.2f%%,换手%.2f%%")),
        platform::toGbk(QStringLiteral("现价%0.2f,净流出%.2f万元,资金比%.2f%%,换手%.2f%%")),
        platform::toGbk(QStringLiteral("现价%.2f,净买入%d手,资金比%.2f%%,换手%.2f%%")),
        platform::toGbk(QStringLiteral("现价%.2f,净卖出%d手,资金比%.2f%%,换手%.2f%%")),
    };
    return f;
}

// A float truncated toward zero into an int, saturating instead of overflowing.
int truncated(float value)
{
    // NaN is the one value unequal to itself; converting it to int is undefined, so it becomes 0.
    if (!(value == value))
        return 0;
    // The literal rounds to 2147483648, the first value an int cannot hold; the next float below
    // it, 2147483520, still converts.
    if (value >= 2147483647.0f)
        return 2147483647;
    if (value <= -2147483648.0f)
        return -2147483647 - 1;
    return int(value);
}

// -value, saturating for the one int that has no negative.
int negated(int value)
{
    return value == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : -value;
}

// Cuts GBK text to at most max bytes without splitting a two-byte character.
QByteArray cutGbk(const char* text, std::size_t length, std::size_t max)
{
    std::size_t end = 0;
    while (end < length) {
        // A byte of 0x81 or more opens a two-byte character, unless it is the last byte, which
        // counts as one.
        const std::size_t width = (static_cast<unsigned char>(text[end]) >= 0x81 && end + 1 < length) ? 2 : 1;
        // With max 59 and end at 58, a two-byte character would reach 60, so the cut stays at 58.
        if (end + width > max)
            break;
        end += width;
    }
    return QByteArray(text, qsizetype(end));
}

} // namespace

QByteArray DescribeEvent(const protocol::AbnormalEvent& event, float price)
{
    // Must precede the table lookup, which has no bounds check of its own.
    if (!IsKnownEventKind(event.kind))
        return {};
    const char* format = formats()[std::size_t(event.kind - kFirstEventKind)].constData();
    const double p = price;
    const double amount = event.amount;
    const double percent = event.percent;
    const double turnover = event.turnover;
    // Wide enough for any float printed with two decimals, then cut to the design's buffer.
    char buffer[512];
    int n = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    switch (event.kind) {
    case 10:
        // The wording already says the price fell, so the sign is turned: a percent of -3.2 prints
        // as 3.20.
        n = std::snprintf(buffer, sizeof buffer, format, p, amount, -percent);
        break;
    case 11:
    case 12:
        n = std::snprintf(buffer, sizeof buffer, format, p, amount, percent);
        break;
    case 13:
        n = std::snprintf(buffer, sizeof buffer, format, p, amount, turnover);
        break;
    case 14:
        n = std::snprintf(buffer, sizeof buffer, format, p, amount, percent, turnover);
        break;
    case 15:
        n = std::snprintf(buffer, sizeof buffer, format, p, -amount, -percent, turnover);
        break;
    case 16:
        // The format has %d here, and a float passed through variable arguments would arrive as a
        // double.
        n = std::snprintf(buffer, sizeof buffer, format, p, truncated(event.amount), percent, turnover);
        break;
    case 17:
        n = std::snprintf(buffer, sizeof buffer, format, p, negated(truncated(event.amount)), -percent,
                          turnover);
        break;
    default:
        break;
    }
#pragma GCC diagnostic pop
    if (n <= 0)
        return {};
    // snprintf returns the length it wanted, which may exceed the buffer, so it is limited to the
    // 511 bytes the buffer can hold besides the terminator.
    return cutGbk(buffer, std::min(std::size_t(n), sizeof buffer - 1), kDescriptionBufferSize - 1);
}

QString EventTooltip(std::span<const protocol::AbnormalEvent> events, float price)
{
    QString out;
    bool first = true;
    for (const protocol::AbnormalEvent& event : events) {
        // Skipped before the separator is added, so an unknown kind leaves no blank line.
        if (!IsKnownEventKind(event.kind))
            continue;
        if (!first)
            out += QStringLiteral("\r\n");
        first = false;
        // The last two digits are dropped: 93015 gives hours 9 and minutes 930 % 100 = 30, shown
        // as 09:30.
        const int hours = event.time / 10000;
        const int minutes = event.time / 100 % 100;
        char time[16];
        std::snprintf(time, sizeof time, "%02d:%02d", hours, minutes);
        out += QString::fromLatin1(time) + u' ' + EventKindName(event.kind) + u' ' +
               platform::fromGbk(DescribeEvent(event, price));
    }
    return out;
}

void CAbnormalDraw::Draw(QPainter& dc, const ui::Rect& rect, int)
{
    if (!m_line || m_line->events.empty())
        return;
    ui::PainterStateGuard guard(dc);
    dc.setFont(m_scheme->FontFor(12, false, QStringLiteral("宋体")));
    ui::Rect box = rect.translated(5, 0);
    // A cell 20 high gives a box 12 wide; the boxes then follow one another to the right.
    box.right = box.left + (rect.height() - 8);
    for (const protocol::AbnormalEvent& event : m_line->events) {
        const std::optional<settings::ColorKey> colour = EventKindColour(event.kind);
        // The box has not moved yet, so a skipped event leaves no gap.
        if (!colour)
            continue;
        dc.setPen(m_scheme->color(*colour));
        dc.drawText(box.qrect(), Qt::AlignCenter | Qt::TextSingleLine, EventKindSymbol(event.kind));
        box = box.translated(box.width(), 0);
    }
}

} // namespace quotes
