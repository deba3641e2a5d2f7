#pragma once
// The composite ranking screen: CRankWnd, one small table listing the top securities of one
// ranking, and CRankGroupWnd, the 3 × 3 grid of the nine tables that requests the rankings of a
// market category and refreshes the tables from the store's 'C' ranking list. The grid belongs to
// the group-view canvas; the tables belong to the grid. User-interface thread only.

#include "platform/MessageTarget.h"
#include "protocol/Records.h"
#include "ui/quotes/AbstractList.h"
#include "ui/quotes/QuoteIds.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace protocol {
class MessageSender;
}
namespace store {
class MarketStore;
}

namespace quotes {

class CRankGroupWnd;

// A ranking's place in the grid, its title and whether its value is a percentage.
struct RankingInfo
{
    const char16_t* title;
    bool percent;
};
constexpr int kRankingCount = 9;
const RankingInfo& Ranking(int index);

// The ranking request of a toolbar command: market (255 both) and category bits.
struct RankCategory
{
    std::uint8_t market;
    std::uint8_t bits;
};
// Nothing for a command that is not one of the toolbar's.
std::optional<RankCategory> RankCategoryOf(int command);

class CRankWnd : public CAbstractList
{
public:
    static constexpr int kColumns = 3;

    // index: 0 to 8, the ranking and the table's place in the grid. Both outlive the table.
    CRankWnd(store::MarketStore& store, CRankGroupWnd& group, int index);

    int index() const { return m_index; }
    const QString& title() const { return m_title; }
    // The entry on a data line of the table's list, or null.
    const protocol::RankEntry* Entry(int line) const;
    const protocol::RankEntry* SelectedEntry() const { return Entry(m_selectedLine); }
    // After the ranking list changed: its last line, and a repaint.
    void ListChanged();
    // Drops the selection (another table became active).
    void ClearSelection() { SetSelection(-1, -1); }

    void OnCreate() override;
    void OnSize() override;
    void OnPrepareBack() override;
    void DrawBack(QPainter& dc) override;
    void DrawDirect(QPainter& dc) override;
    void DrawLine(QPainter& dc, int line, const ui::Rect& rect) override;
    int OnEvent(int code, ui::WindowMessage* msg, int targetId) override;

private:
    const std::vector<protocol::RankEntry>& list() const;

    store::MarketStore& m_store;
    CRankGroupWnd& m_group;
    const int m_index;
    const QString m_title;
    TextCache m_texts;
};

class CRankGroupWnd : public CAbstractList
{
public:
    // sender may be null (nothing is requested). Both outlive the grid.
    CRankGroupWnd(store::MarketStore& store, protocol::MessageSender* sender);
    ~CRankGroupWnd() override;

    // Sends the 'C' ranking request of marketCommand; nothing for other commands.
    void RequestRankings();
    // Rebuilds the nine ranking lists from the store's 'C' list and repaints the tables. An answer
    // for another category than marketCommand's is refused (and logged once): the lists keep what
    // they showed. Returns whether the lists were rebuilt.
    bool RefreshRankings();

    int marketCommand() const { return m_marketCommand; }
    void setMarketCommand(int command) { m_marketCommand = command; }
    int activeChild() const { return m_activeChild; }
    CRankWnd& table(int index) { return *m_tables[std::size_t(index)]; }
    // The entry selected in the active table, or null (what 15006 from a table opens).
    const protocol::RankEntry* SelectedEntry() const;

    // Where the tables send 15006; 0 sends nothing.
    void setMainWindow(platform::TargetHandle window) { m_mainWindow = window; }
    platform::TargetHandle mainWindow() const { return m_mainWindow; }
    // The host's multi-stock flag: a double click opens nothing while it is set.
    void setMultiStock(bool multiStock) { m_multiStock = multiStock; }
    bool multiStock() const { return m_multiStock; }
    // The host window to repaint when the selection changes (may be null).
    void setSelectionChanged(std::function<void()> handler) { m_selectionChanged = std::move(handler); }

    void OnCreate() override;
    void OnSize() override;
    int OnPreEvent(int code, ui::WindowMessage* msg, int targetId) override;
    void DrawDirect(QPainter& dc) override;
    void OnSelectionChanged() override;

private:
    void activate(int child);

    store::MarketStore& m_store;
    protocol::MessageSender* m_sender;
    std::array<std::unique_ptr<CRankWnd>, kRankingCount> m_tables;
    int m_activeChild = -1;
    int m_marketCommand = ID_RANK_SH_A;
    std::int32_t m_refusedMark = -1;
    platform::TargetHandle m_mainWindow = 0;
    bool m_multiStock = false;
    std::function<void()> m_selectionChanged;
};

// The double frame around a selected grid cell: the cell shrunk by one pixel at the right and
// bottom, and that rectangle grown by one pixel on every side.
void DrawCellFrame(QPainter& dc, const ui::Rect& cell, const QColor& colour);

} // namespace quotes
