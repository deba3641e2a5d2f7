/*
 * Holds the value of a table cell and puts it on screen. DrawCell hands a drawable its rectangle;
 * for other kinds it picks the pen with CellTextColour, formats the value with DisplayText and
 * draws it directly or through a TextCache. The cache holds laid-out texts for one font at a time.
 * Copies of a value clone its drawable, so no two values share one.
 */
#include "ui/quotes/AbstractItem.h"

#include "settings/ColorScheme.h"

#include <QPainter>

#include <algorithm>
#include <cstdio>

namespace quotes {

AbstractVariant::AbstractVariant(const AbstractVariant& other)
    : m_kind(other.m_kind), m_digits(other.m_digits), m_decimals(other.m_decimals), m_real(other.m_real),
      m_integer(other.m_integer), m_text(other.m_text), m_draw(other.m_draw ? other.m_draw->Clone() : nullptr)
{
}

AbstractVariant& AbstractVariant::operator=(const AbstractVariant& other)
{
    // Without this test a self-assignment would replace the drawable by its clone and leave
    // pointers obtained from draw() dangling.
    if (this != &other) {
        m_kind = other.m_kind;
        m_digits = other.m_digits;
        m_decimals = other.m_decimals;
        m_real = other.m_real;
        m_integer = other.m_integer;
        m_text = other.m_text;
        m_draw = other.m_draw ? other.m_draw->Clone() : nullptr;
    }
    return *this;
}

QString AbstractItem::DisplayText() const
{
    if (kind() == kItemDraw)
        return {};
    if (kind() == kItemText)
        return percentSuffix == 1 ? text() + u'%' : text();
    // The test is on the value, not on its printed form: 0.001 with two decimals shows 0.00, while
    // an exact 0 shows zeroText without a percent sign.
    if (number() == 0.0f)
        return zeroText;
    // Holds the longest real: a sign, 39 digits, the point and 20 decimals make 61 characters. For
    // integers the digits are a minimum width filled with zeros, so 42 with 6 digits prints
    // 000042.
    char buffer[64];
    int n;
    if (kind() == kItemReal) {
        n = std::snprintf(buffer, sizeof buffer, "%.*f", std::clamp(decimals(), 0, 20), double(number()));
    } else {
        // The integer itself, not its single-precision image: volumes above 2^24 lots keep their
        // last digits.
        n = std::snprintf(buffer, sizeof buffer, "%0*d", std::clamp(digits(), 0, 20), int(integer()));
    }
    if (n < 0)
        return zeroText;
    QString out = QString::fromLatin1(buffer, std::min<int>(n, int(sizeof buffer) - 1));
    if (percentSuffix == 1)
        out += u'%';
    return out;
}

const QStaticText& TextCache::Get(const QString& text, const QFont& font)
{
    constexpr qsizetype kMaxTexts = 4096;
    // The key is the text alone, so a change of font must drop every entry. The size is tested
    // before inserting, so the table can reach 4097 texts before it is emptied.
    if (!(font == m_font) || m_texts.size() > kMaxTexts) {
        m_texts.clear();
        m_font = font;
    }
    auto it = m_texts.find(text);
    if (it == m_texts.end()) {
        QStaticText laidOut(text);
        // Keeps Qt from reading a text that looks like markup as rich text.
        laidOut.setTextFormat(Qt::PlainText);
        laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
        // Lays the text out now, with the font it will be drawn in, instead of at the first paint.
        laidOut.prepare(QTransform(), font);
        it = m_texts.insert(text, laidOut);
    }
    return *it;
}

void DrawCachedText(QPainter& dc, const ui::Rect& rect, int format, const QString& text, TextCache& cache)
{
    if (text.isEmpty())
        return;
    const QStaticText& laidOut = cache.Get(text, dc.font());
    const QSizeF size = laidOut.size();
    if (size.width() > rect.width()) {
        dc.drawText(rect.qrect(), format, text); // too wide: drawText clips it to the cell
        return;
    }
    qreal x = rect.left;
    // Left and top are the defaults when no flag matches. In a cell from 100 to 180, a text 50
    // wide starts at 130 when right-aligned and at 115 when centred.
    if (format & Qt::AlignRight)
        x = rect.right - size.width();
    else if (format & Qt::AlignHCenter)
        x = rect.left + (rect.width() - size.width()) / 2;
    qreal y = rect.top;
    if (format & Qt::AlignBottom)
        y = rect.bottom - size.height();
    else if (format & Qt::AlignVCenter)
        y = rect.top + (rect.height() - size.height()) / 2;
    dc.drawStaticText(QPointF(x, y), laidOut);
}

QColor CellTextColour(const AbstractItem& item, const QColor& keep, const settings::CColorScheme& scheme)
{
    if (item.colourMode == kColourFixed)
        return item.colour;
    if (item.colourMode != kColourReference)
        return keep;
    if (!item.isNumeric())
        return scheme.color(settings::ColorKey::Equal); // a "-" has nothing to compare
    const float value = item.number();
    // A NaN value or reference fails both comparisons and gets the Equal colour.
    return scheme.color(value > item.reference   ? settings::ColorKey::High
                        : value < item.reference ? settings::ColorKey::Low
                                                 : settings::ColorKey::Equal);
}

void DrawCell(QPainter& dc, const AbstractItem& item, const ui::Rect& rect, int format,
              const settings::CColorScheme& scheme, TextCache* cache)
{
    if (item.kind() == kItemDraw) {
        if (AbstractDraw* draw = item.draw())
            draw->Draw(dc, rect, format);
        return;
    }
    // Saved so that a kColourKeep cell drawn next gets the line's colour, not the one this cell
    // used.
    const QPen saved = dc.pen();
    dc.setPen(CellTextColour(item, saved.color(), scheme));
    if (cache)
        DrawCachedText(dc, rect, format, item.DisplayText(), *cache);
    else
        dc.drawText(rect.qrect(), format, item.DisplayText());
    dc.setPen(saved);
}

} // namespace quotes
