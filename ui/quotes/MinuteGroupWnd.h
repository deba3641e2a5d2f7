#pragma once
// CMinuteGroupWnd: the multi-stock view, a 3 × 3 grid of small intraday charts showing nine
// consecutive securities of the stock list's current order in detail-quote slots 1 to 9. Moving
// the selection past the grid's edge scrolls the list by a line of three. Belongs to the
// group-view canvas; the charts belong to it. User-interface thread only.

#include "ui/charts/SimpleMinuteWnd.h"
#include "ui/quotes/AbstractList.h"

#include <array>
#include <memory>

namespace protocol {
class MessageSender;
}
namespace store {
class MarketStore;
}

namespace quotes {

class CMinuteGroupWnd : public CAbstractList
{
public:
    static constexpr int kCharts = 9;

    // sender may be null (nothing is requested). Both outlive the grid.
    CMinuteGroupWnd(store::MarketStore& store, protocol::MessageSender* sender);
    ~CMinuteGroupWnd() override;

    charts::CSimpleMinuteWnd& chart(int index) { return *m_charts[std::size_t(index)]; }
    // The stock-list position the first chart shows.
    int firstPosition() const { return m_firstLine * kGridSize + m_firstCell; }

    void OnCreate() override;
    void OnSize() override;
    // Refills slots 1 to 9 from the stock list's order at the new position and requests them.
    void OnLinesChanged() override;
    void OnPrepareBack() override;
    void DrawDirect(QPainter& dc) override;

private:
    static constexpr int kGridSize = 3;

    store::MarketStore& m_store;
    protocol::MessageSender* m_sender;
    std::array<std::unique_ptr<charts::CSimpleMinuteWnd>, kCharts> m_charts;
};

} // namespace quotes
