#pragma once
// How an abnormal-movement event is presented everywhere: its kind's name, symbol and colour,
// its one-line description and the hover tooltip of a security's events, and CAbnormalDraw, the
// drawable cell of the stock list's 异动信息 column. Kinds outside 10 to 17 are unknown: they
// have no name, symbol or description and are skipped. User-interface thread for drawing; the
// texts are pure.

#include "protocol/Records.h"
#include "settings/ColorScheme.h"
#include "ui/charts/EventKinds.h"
#include "ui/quotes/AbstractItem.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <span>

namespace store {
struct QuoteLine;
}

namespace quotes {

// The kinds' names, symbols and colours are the charts' too (the minute chart's markers).
using charts::EventKindColour;
using charts::EventKindName;
using charts::EventKindSymbol;
using charts::IsKnownEventKind;
using charts::kFirstEventKind;
using charts::kLastEventKind;
// The description buffer of the design: 59 bytes of text and the terminator.
constexpr std::size_t kDescriptionBufferSize = 60;

// The GBK description of the event at the given price, cut to at most 59 bytes on a whole
// character; empty for an unknown kind.
QByteArray DescribeEvent(const protocol::AbnormalEvent& event, float price);
// One line per known event, in list order: "HH:MM name description", lines separated by "\r\n".
QString EventTooltip(std::span<const protocol::AbnormalEvent> events, float price);

// Paints the symbols of one stock-list line's events. Holds the line, never owns it.
class CAbnormalDraw : public AbstractDraw
{
public:
    CAbnormalDraw(const store::QuoteLine* line, settings::CColorScheme& scheme)
        : m_line(line), m_scheme(&scheme)
    {
    }
    std::unique_ptr<AbstractDraw> Clone() const override { return std::make_unique<CAbnormalDraw>(*this); }
    void Draw(QPainter& dc, const ui::Rect& rect, int format) override;
    const store::QuoteLine* line() const { return m_line; }

private:
    const store::QuoteLine* m_line;
    settings::CColorScheme* m_scheme;
};

} // namespace quotes
