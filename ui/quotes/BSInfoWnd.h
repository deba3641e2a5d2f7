#pragma once
// CBSInfoWnd: the quote panel of the quotation screen. For an index one column of index figures
// with the market's advancing and declining counts; for a stock two columns with the five-level
// order book and the day's figures. It reads a detail-quote slot and the market summary of the
// store's client data area on every redraw. User-interface thread only.

#include "ui/framework/UIWnd.h"
#include "ui/quotes/AbstractItem.h"

#include <QString>

#include <vector>

namespace store {
class ClientDataArea;
struct DetailSlot;
} // namespace store

namespace quotes {

// One line of the panel: a label and its value, drawn in the same rectangle.
struct BSInfoCell
{
    QString label;
    AbstractItem value;
    ui::Rect rect;
};

class CBSInfoWnd : public ui::CUIControl
{
public:
    // slot -1 follows the area's current slot. area outlives the panel.
    explicit CBSInfoWnd(store::ClientDataArea& area, int slot = -1) : m_area(area), m_slot(slot) {}

    void SetSlot(int slot) { m_slot = slot; }
    int slot() const { return m_slot; }
    // Whether the slot's security is an index (the one-column panel).
    bool IsIndexPanel() const;
    // The title "%06d %s" and the cells DrawFore draws, for the panel's current width; none
    // without a slot in use.
    QString Title() const;
    std::vector<BSInfoCell> Cells() const;
    // The y of the horizontal frame lines (besides the bottom edge of the index panel).
    std::vector<int> FrameLines() const;

    void DrawFore(QPainter& dc) override;

private:
    // The slot shown, when in use.
    const store::DetailSlot* slotData() const;

    store::ClientDataArea& m_area;
    int m_slot;
    TextCache m_cache;
};

} // namespace quotes
