#pragma once
// CAbstractList: the list view under every quote table. A grid of columns and of the lines that
// fit on screen, one cell per visible line and column, a header line, a selection, paging through
// a data set much longer than the screen, and frozen leading columns. It holds no market data: a
// subclass refills the cells of the visible lines before each redraw of its back layer and sets
// lastLine and lastCell whenever its data set changes. User-interface thread.

#include "ui/framework/UIWnd.h"
#include "ui/quotes/AbstractItem.h"

#include <QColor>
#include <QString>

#include <QRegion>

#include <vector>

namespace quotes {

struct ListColumn
{
    std::vector<AbstractItem> cells; // one per visible line; index 0 is the first line on screen
    QString caption;                 // also the column's identity for subclasses
    float width = 0;                 // pixels
    int hidden = 0;                  // 1: never shown
    int visible = 0;                 // computed: drawn at the current horizontal scroll position
};

// Bits of layoutFlags.
constexpr int kLayoutEqualWidths = 1;     // every column gets width / columnCount
constexpr int kLayoutFixedLines = 2;      // lineHeight follows from visibleLines
constexpr int kLayoutLinesFromHeight = 4; // visibleLines follows from lineHeight
constexpr int kLayoutCountPartial = 8;    // with 4: a cut-off last line counts

// scrollMode and selectMode values.
constexpr int kScrollCells = 0;
constexpr int kScrollPages = 1;
constexpr int kScrollCellsMoving = 2; // arrow keys move along the cells
constexpr int kSelectLine = 0;
constexpr int kSelectCell = 1;

// Results of Select and Page.
constexpr int kFirstLineMoved = 1;
constexpr int kSelectionMoved = 0;
constexpr int kNothingChanged = -1;

class CAbstractList : public ui::CUIControl
{
public:
    int OnEvent(int code, ui::WindowMessage* msg, int targetId) override;
    void OnSize() override;
    void DrawFore(QPainter& dc) override;

    // Draws one line (-1: the header) in rect. The default draws nothing.
    virtual void DrawLine(QPainter& dc, int line, const ui::Rect& rect);
    virtual void OnSelectionChanged() {}
    // The set of lines on screen changed (layout, scrolling, paging).
    virtual void OnLinesChanged() {}

    // visibleLines = lines, columnCount = columns; columns keep caption, width and flags; every
    // column's cells become lines default cells.
    void SetGridSize(int lines, int columns);
    // REQUIRES: column < columnCount, line < visibleLines.
    AbstractItem& GetCell(int column, int line)
    {
        return m_columns[std::size_t(column)].cells[std::size_t(line)];
    }
    void SetCell(int column, int line, const AbstractItem& item) { GetCell(column, line) = item; }
    void SetCell(int column, int line, AbstractItem&& item) { GetCell(column, line) = std::move(item); }
    // Every column's cells become visibleLines default cells.
    void ClearCells();
    // Hides exactly the columns whose captions are given (the first column of each caption).
    void SetHiddenColumns(const QString* captions, int count);
    void SetHiddenColumns(const std::vector<QString>& captions)
    {
        SetHiddenColumns(captions.data(), int(captions.size()));
    }

    // Line -1 is the header.
    ui::Rect LineRect(int line) const;
    // Empty when the column is not visible.
    ui::Rect CellRect(int line, int column) const;
    void ComputeVisibleColumns();

    // Both return kFirstLineMoved (the caller calls OnLinesChanged and Invalidate(7)),
    // kSelectionMoved (the caller repaints the host) or kNothingChanged.
    int Select(int line, int cell);
    int Page(int direction);

    // --- State (the design's fields). ---
    std::vector<ListColumn>& columns() { return m_columns; }
    const std::vector<ListColumn>& columns() const { return m_columns; }
    int visibleLines() const { return m_visibleLines; }
    int columnCount() const { return m_columnCount; }
    int selectedLine() const { return m_selectedLine; }
    int selectedCell() const { return m_selectedCell; }
    int firstLine() const { return m_firstLine; }
    int lastLine() const { return m_lastLine; }
    int lastCell() const { return m_lastCell; }
    int headerHeight() const { return m_headerHeight; }
    int firstScrollColumn() const { return m_firstScrollColumn; }
    int sortColumn() const { return m_sortColumn; }
    int sortDirection() const { return m_sortDirection; }
    float lineHeight() const { return m_lineHeight; }
    int partialLine() const { return m_partialLine; }
    int frozenColumns() const { return m_frozenColumns; }

protected:
    // The linear position of (line, cell).
    long long Linear(int line, int cell) const;
    void SetSelection(int line, int cell)
    {
        m_selectedLine = line;
        m_selectedCell = cell;
    }
    // After Select or Page from an event.
    void ApplyMoveResult(int result);
    // While DrawFore runs for a part of the view only: that part (client coordinates).
    const QRegion* paintClip() const { return m_paintClip; }
    // Whether a cell's drawing may reach into the part being painted: glyphs may stand out of
    // their cell by this much.
    static constexpr int kTextOverflow = 4;
    bool Reaches(const ui::Rect& cell) const
    {
        return !m_paintClip || m_paintClip->intersects(cell.qrect().adjusted(-kTextOverflow, -kTextOverflow,
                                                                             kTextOverflow, kTextOverflow));
    }

    std::vector<ListColumn> m_columns;
    int m_visibleLines = 0;
    int m_columnCount = 0;
    int m_cellOrder = 0;
    int m_selectedLine = -1;
    int m_selectedCell = -1;
    int m_firstLine = 0;
    int m_firstCell = 0;
    int m_lastLine = -1;
    int m_lastCell = -1;
    int m_headerHeight = 0;
    int m_firstScrollColumn = 0;
    int m_sortColumn = -1;
    int m_sortDirection = 0;
    float m_lineHeight = 0;
    int m_partialLine = 0;
    int m_frozenColumns = 0;
    int m_layoutFlags = 0;
    int m_arrowAxis = 0;
    int m_scrollMode = 0;
    int m_selectMode = 0;
    int m_pageOverlap = 0;
    QColor m_headerTextColour;
    QColor m_lineTextColour;

private:
    const QRegion* m_paintClip = nullptr;
    int OnMouseDown(ui::WindowMessage* msg);
    int OnKeyDown(int key);
    bool OnScreen(int line, int n) const
    {
        return line >= m_firstLine && line < m_firstLine + n - m_partialLine;
    }
};

} // namespace quotes
