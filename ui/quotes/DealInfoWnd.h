#pragma once
// CDealInfoWnd: the recent-trades panel of the quotation screen: the last trades of the slot's
// security that fit, oldest of them at the top, in three columns sized to their texts. It reads
// the detail-quote slot on every redraw. User-interface thread only.

#include "ui/quotes/AbstractList.h"

#include <array>

namespace store {
class ClientDataArea;
struct DetailSlot;
} // namespace store

namespace quotes {

class CDealInfoWnd : public CAbstractList
{
public:
    // slot -1 follows the area's current slot. area outlives the panel.
    explicit CDealInfoWnd(store::ClientDataArea& area, int slot = -1) : m_area(area), m_slot(slot) {}

    void SetSlot(int slot) { m_slot = slot; }
    int slot() const { return m_slot; }
    // Lines that fit: height / 16.
    int maxLines() const { return m_maxLines; }
    // Fills the grid with the last trades that fit (nothing without a slot in use); the column
    // widths follow on the next draw. Returns the number of lines.
    int Fill();
    // The widths of the three columns as last drawn, pixels.
    const std::array<int, 3>& columnWidths() const { return m_widths; }

    void OnSize() override;
    void DrawFore(QPainter& dc) override;

private:
    // The slot shown, when in use.
    const store::DetailSlot* slotData() const;

    store::ClientDataArea& m_area;
    int m_slot;
    int m_maxLines = 0;
    std::array<int, 3> m_widths{};
    TextCache m_cache;
};

} // namespace quotes
