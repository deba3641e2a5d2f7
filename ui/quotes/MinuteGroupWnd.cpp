/*
 * Lays out nine small charts over the detail slots that the grid's scroll position selects from
 * the quote order. The constructor creates the charts, OnCreate adds them as children and OnSize
 * places them. OnLinesChanged refills the slots and invalidates the view with its children.
 */
#include "ui/quotes/MinuteGroupWnd.h"

#include "settings/ColorScheme.h"
#include "store/MarketStore.h"
#include "store/SlotRefresh.h"
#include "ui/quotes/RankWnd.h"

namespace quotes {

CMinuteGroupWnd::CMinuteGroupWnd(store::MarketStore& store, protocol::MessageSender* sender)
    : m_store(store), m_sender(sender)
{
    m_layoutFlags = kLayoutEqualWidths | kLayoutFixedLines;
    m_selectMode = kSelectCell;
    m_scrollMode = kScrollCellsMoving;
    for (int i = 0; i < kCharts; ++i)
        m_charts[std::size_t(i)] = std::make_unique<charts::CSimpleMinuteWnd>(store, i);
}

CMinuteGroupWnd::~CMinuteGroupWnd() = default;

void CMinuteGroupWnd::OnCreate()
{
    SetGridSize(kGridSize, kGridSize);
    setPreEventEnabled(true);
    for (auto& chart : m_charts)
        AddChild(chart.get(), ui::Rect{}, ui::kBufferBoth);
}

void CMinuteGroupWnd::OnSize()
{
    CAbstractList::OnSize();
    for (int i = 0; i < kCharts; ++i)
        m_charts[std::size_t(i)]->SetRect(CellRect(i / kGridSize, i % kGridSize));
}

void CMinuteGroupWnd::OnLinesChanged()
{
    const std::vector<store::QuoteLine*>& order = m_store.area().quoteOrder;
    const int n = int(order.size());
    m_lastLine = n > 0 ? (n - 1) / kGridSize : -1;
    m_lastCell = n > 0 ? (n - 1) % kGridSize : -1;
    const int p0 = firstPosition();
    for (int i = 1; i <= kCharts; ++i) {
        store::DetailSlot& slot = m_store.area().detailSlots[std::size_t(i)];
        // Reset comes before the position test, so slots past the end of the order are emptied and
        // do not keep their former security.
        slot.Reset();
        // With a first position of 6, slot 1 takes position 6 and slot 9 position 14.
        const int position = p0 + i - 1;
        if (position < 0 || position >= n || !order[std::size_t(position)])
            continue;
        slot.Assign(order[std::size_t(position)]->record);
        if (m_sender)
            store::RequestSlot(m_store, *m_sender, i);
    }
    Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateHost | ui::kInvalidateChildren);
}

void CMinuteGroupWnd::OnPrepareBack()
{
    for (auto& chart : m_charts)
        chart->Invalidate(ui::kInvalidateFore | ui::kInvalidateBack);
}

void CMinuteGroupWnd::DrawDirect(QPainter& dc)
{
    // A selection scrolled out of the three visible lines gets no frame.
    if (m_selectedLine < m_firstLine || m_selectedCell < 0 || m_selectedLine >= m_firstLine + kGridSize)
        return;
    DrawCellFrame(dc, CellRect(m_selectedLine - m_firstLine, m_selectedCell),
                  scheme().color(settings::ColorKey::PreDefined1));
}

} // namespace quotes
