#pragma once
// The cell value of every quote table: AbstractVariant (a real, an integer, a text or a drawable
// object, with its digits and decimals), AbstractItem (the value with its display rules) and
// AbstractDraw (drawable cell contents). Plain values owned by the list that holds them;
// user-interface thread (drawing needs a painter).

#include "ui/framework/UIDefs.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>

#include <cstdint>
#include <memory>

class QPainter;

namespace settings {
class CColorScheme;
}

namespace quotes {

// Kinds of a value. Real and integer are the numeric kinds (kind & 3).
constexpr int kItemReal = 1;
constexpr int kItemInteger = 2;
constexpr int kItemText = 4;
constexpr int kItemDraw = 22;

// Colour modes of an item.
constexpr int kColourKeep = 0;      // the text colour already set
constexpr int kColourReference = 1; // High, Low or Equal by comparing value with reference
constexpr int kColourFixed = 2;     // colour

// Contents of a cell that draw themselves.
class AbstractDraw
{
public:
    virtual ~AbstractDraw() = default;
    virtual std::unique_ptr<AbstractDraw> Clone() const = 0;
    // Paints into the cell rectangle; format is the cell's text format (Qt alignment flags).
    virtual void Draw(QPainter& dc, const ui::Rect& rect, int format) = 0;
};

class AbstractVariant
{
public:
    // Kind 4, the empty text.
    AbstractVariant() = default;
    // Kind 1 with 2 decimals.
    explicit AbstractVariant(float value) : m_kind(kItemReal), m_decimals(2), m_real(value) {}
    // Kind 2.
    explicit AbstractVariant(std::int32_t value) : m_kind(kItemInteger), m_integer(value) {}
    // Kind 4.
    explicit AbstractVariant(QString text) : m_text(std::move(text)) {}
    // Kind 22; the value owns the object.
    explicit AbstractVariant(std::unique_ptr<AbstractDraw> draw) : m_kind(kItemDraw), m_draw(std::move(draw))
    {
    }

    virtual ~AbstractVariant() = default;
    // A copy of a kind-22 value holds a clone of the object.
    AbstractVariant(const AbstractVariant& other);
    AbstractVariant& operator=(const AbstractVariant& other);
    AbstractVariant(AbstractVariant&&) noexcept = default;
    AbstractVariant& operator=(AbstractVariant&&) noexcept = default;

    virtual void SetFormat(int digits, int decimals)
    {
        m_digits = digits;
        m_decimals = decimals;
    }

    int kind() const { return m_kind; }
    // Real or integer (a drawable's kind, 22, has bits of 3 set too but is no number).
    bool isNumeric() const { return m_kind == kItemReal || m_kind == kItemInteger; }
    int digits() const { return m_digits; }
    int decimals() const { return m_decimals; }
    // The numeric value in single precision (0 for other kinds).
    float number() const
    {
        return m_kind == kItemReal ? m_real : m_kind == kItemInteger ? float(m_integer) : 0.0f;
    }
    std::int32_t integer() const { return m_integer; }
    const QString& text() const { return m_text; }
    AbstractDraw* draw() const { return m_draw.get(); }

private:
    int m_kind = kItemText;
    int m_digits = 0;
    int m_decimals = 0;
    float m_real = 0;
    std::int32_t m_integer = 0;
    QString m_text;
    std::unique_ptr<AbstractDraw> m_draw;
};

class AbstractItem : public AbstractVariant
{
public:
    using AbstractVariant::AbstractVariant;

    QString zeroText;
    float reference = 0;
    int percentSuffix = 0;
    int colourMode = kColourKeep;
    QColor colour{0, 0, 0};

    // What the cell shows: zeroText for a numeric 0, else the formatted value (plus "%" with
    // percentSuffix); empty for a drawable.
    QString DisplayText() const;
};

// Laid-out texts of one font, so that a table redrawn every second shapes each distinct figure
// once instead of on every paint. Bounded: it starts afresh past a few thousand texts.
class TextCache
{
public:
    // The text laid out in the font; the reference lives until the next call.
    const QStaticText& Get(const QString& text, const QFont& font);

private:
    QFont m_font;
    QHash<QString, QStaticText> m_texts;
};

// The colour a cell's text is drawn in: keep (the colour already set) in mode 0, High, Low or
// Equal by comparison in mode 1, the item's colour in mode 2.
QColor CellTextColour(const AbstractItem& item, const QColor& keep, const settings::CColorScheme& scheme);

// Draws one cell into rect with the text format (Qt alignment and text flags): a drawable draws
// itself; otherwise the text in the item's colour rule, the painter's pen restored afterwards.
// With a cache (of the painter's font) the text's layout is kept for the next paint.
void DrawCell(QPainter& dc, const AbstractItem& item, const ui::Rect& rect, int format,
              const settings::CColorScheme& scheme, TextCache* cache = nullptr);
// Draws a single-line text aligned in rect as drawText does, through the cache.
void DrawCachedText(QPainter& dc, const ui::Rect& rect, int format, const QString& text, TextCache& cache);

} // namespace quotes
