#pragma once
// CSimpleMinuteWnd: one small intraday chart of the multi-stock view, showing the detail-quote
// slot slot + 1: price and average lines over a volume pane, the price axis centred on the
// previous close, and the security's name and code as its title. Owned by the multi-stock grid,
// which fills the slot. User-interface thread.

#include "store/MarketStore.h"
#include "ui/charts/MinutePaneCoordinate.h"
#include "ui/framework/UIWnd.h"

namespace charts {

class CSimpleMinuteWnd : public ui::CUIControl
{
public:
    // Room for the axis labels at the sides and for the title above the panes.
    static constexpr int kSideMargin = 40;
    static constexpr int kTopMargin = 15;
    // The panes' grid rows, also their height weights.
    static constexpr int kPriceRows = 6;
    static constexpr int kVolumeRows = 2;
    static constexpr int kLastMinute = 240;
    static constexpr int kGridColumns = 3;

    // slot: 0 to 8, the chart's position in the 3 × 3 grid; it shows detail-quote slot slot + 1.
    // The store outlives the chart.
    CSimpleMinuteWnd(store::MarketStore& store, int slot);

    int slot() const { return m_slot; }
    // Set by OnPrepareBack: the slot is in use and its minute line built.
    bool hasData() const { return m_hasData; }
    // The title drawn for the slot's security ("" when the slot is not in use).
    QString Title() const;

    const CMinutePaneCoordinate& priceCoordinate() const { return m_priceCoordinate; }
    const CMinutePaneCoordinate& volumeCoordinate() const { return m_volumeCoordinate; }

    void OnCreate() override;
    void OnSize() override;
    void OnPrepareBack() override;
    void DrawBack(QPainter& dc) override;
    void DrawFore(QPainter& dc) override;

private:
    const store::DetailSlot& detailSlot() const;

    store::MarketStore& m_store;
    const int m_slot;
    CMinutePaneCoordinate m_priceCoordinate;
    CMinutePaneCoordinate m_volumeCoordinate;
    bool m_hasData = false;
    float m_reference = 0;
};

} // namespace charts
