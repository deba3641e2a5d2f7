/*
 * Lays out, scrolls and selects within a grid that shows a window of a longer data set. OnSize
 * derives the line height, line count and visible columns; LineRect and CellRect turn these into
 * rectangles for painting and hit tests. Page and Select move the first line and the selection and
 * return a result code, which ApplyMoveResult turns into a refill or a repaint. Screen lines count
 * from 0 at the first line shown, data lines from the start of the set, and m_firstLine is the
 * difference between them. A last line or cell of -1 means no data.
 */
#include "ui/quotes/AbstractList.h"

#include "settings/ColorScheme.h"
#include "ui/framework/ContainerWnd.h"

#include <QPainter>

#include <algorithm>

namespace quotes {

void CAbstractList::SetGridSize(int lines, int columns)
{
    m_visibleLines = std::max(lines, 0);
    m_columnCount = std::max(columns, 0);
    m_columns.resize(std::size_t(m_columnCount));
    // Columns added by the resize have no cells yet, and GetCell does not check its indexes.
    ClearCells();
}

void CAbstractList::ClearCells()
{
    for (ListColumn& column : m_columns) {
        // Emptied first because resize alone would keep the old values of the lines that remain.
        column.cells.clear();
        column.cells.resize(std::size_t(m_visibleLines));
    }
}

void CAbstractList::SetHiddenColumns(const QString* captions, int count)
{
    // Only the hidden flags change here; the visible flags follow when ComputeVisibleColumns next
    // runs. A caption that matches no column is ignored.
    for (ListColumn& column : m_columns)
        column.hidden = 0;
    for (int i = 0; i < count; ++i) {
        const auto it = std::find_if(m_columns.begin(), m_columns.end(),
                                     [&](const ListColumn& c) { return c.caption == captions[i]; });
        if (it != m_columns.end())
            it->hidden = 1;
    }
}

ui::Rect CAbstractList::LineRect(int line) const
{
    const int width = rect().right - rect().left;
    if (line < 0)
        return {0, 0, width, m_headerHeight};
    return {0, int(float(m_headerHeight) + float(line) * m_lineHeight), width,
            int(float(m_headerHeight) + float(line + 1) * m_lineHeight)};
}

ui::Rect CAbstractList::CellRect(int line, int column) const
{
    int x = 0;
    for (int j = 0; j < int(m_columns.size()); ++j) {
        const ListColumn& c = m_columns[std::size_t(j)];
        // A column that is not visible takes no room, so the next visible one moves up against the
        // one before.
        if (!c.visible)
            continue;
        const int right = int(float(x) + c.width);
        if (j == column) {
            const ui::Rect row = LineRect(line);
            return {x, row.top, right, row.bottom};
        }
        x = right;
    }
    return {};
}

void CAbstractList::ComputeVisibleColumns()
{
    for (ListColumn& c : m_columns)
        c.visible = 0;
    const float viewWidth = float(rect().width());
    float sum = 0;
    int k = 0;
    for (ListColumn& c : m_columns) {
        if (c.hidden)
            continue;
        // k counts the columns that are not hidden. With 2 frozen columns and a first scroll
        // column of 3, numbers 0 and 1 are shown, 2 to 4 are scrolled out, and 5 onwards follow
        // the frozen ones.
        if (k < m_frozenColumns || k - m_frozenColumns >= m_firstScrollColumn) {
            c.visible = 1;
            sum += c.width;
            if (sum > viewWidth)
                break; // the column crossing the right edge is drawn clipped
        }
        ++k;
    }
}

void CAbstractList::OnSize()
{
    const int w = rect().width();
    const int h = rect().height() - m_headerHeight;
    if ((m_layoutFlags & kLayoutEqualWidths) && m_columnCount > 0) {
        for (ListColumn& c : m_columns)
            c.width = float(w / m_columnCount);
    }
    // Must come before the line count below, which divides by this height. The division is between
    // integers, so up to visibleLines - 1 pixels stay unused at the bottom.
    if ((m_layoutFlags & kLayoutFixedLines) && m_visibleLines > 0)
        m_lineHeight = float(h / m_visibleLines);
    m_partialLine = 0;
    if (m_layoutFlags & kLayoutLinesFromHeight) {
        int lines = 0;
        if (m_lineHeight > 0 && m_lineHeight < float(h)) {
            const int whole = int(m_lineHeight);
            if ((m_layoutFlags & kLayoutCountPartial) && whole > 0 && h % whole != 0)
                m_partialLine = 1;
            // With 410 pixels and lines of 20, a counted partial line gives 20.5 + 1, hence 21
            // lines; without it there are 20.
            lines = int(float(h) / m_lineHeight + float(m_partialLine));
        }
        // This empties all cells, which is why OnLinesChanged comes last: by then a subclass sees
        // the final grid and can refill it.
        SetGridSize(lines, m_columnCount);
    }
    ComputeVisibleColumns();
    OnLinesChanged();
}

void CAbstractList::DrawLine(QPainter&, int, const ui::Rect&) {}

void CAbstractList::DrawFore(QPainter& dc)
{
    dc.save();
    dc.setFont(scheme().FontFor(14, false, QStringLiteral("宋体")));
    // A paint of some cells only (a refresh) skips the lines and cells outside them.
    const QRegion clip = dc.hasClipping() ? dc.clipRegion() : QRegion();
    // Points to a local region, so it has to be reset before this function returns.
    m_paintClip = dc.hasClipping() ? &clip : nullptr;
    for (int line = -1; line < m_visibleLines; ++line) {
        if (line == -1)
            dc.setPen(m_headerTextColour);
        else if (line == 0)
            dc.setPen(m_lineTextColour);
        const ui::Rect rect = LineRect(line);
        if (!Reaches(rect))
            continue;
        DrawLine(dc, line, rect);
    }
    m_paintClip = nullptr;
    dc.restore();
}

long long CAbstractList::Linear(int line, int cell) const
{
    const int stride = m_cellOrder == 1 ? m_visibleLines : m_columnCount;
    return (long long)line * stride + cell;
}

int CAbstractList::Page(int direction)
{
    if (m_lastLine < 0 || m_lastCell < 0 || m_scrollMode < 0 || m_scrollMode > 2)
        return kNothingChanged;
    // The number of data lines the view spans. With 20 lines, one of them partial, and an overlap
    // of 1, a page moves 20 - 2 - 1 + 1 = 18 lines.
    const int n = m_cellOrder == 1 ? m_columnCount : m_visibleLines;
    // A view of one or two lines would get no step (or one backwards): move at least one line.
    const int magnitude = std::max(n - 2 * m_partialLine - m_pageOverlap + 1, 1);
    const int step = magnitude * direction;
    const int newFirst = m_firstLine + step;
    if (newFirst < 0) {
        if (m_firstLine != 0) {
            m_firstLine = 0;
            m_firstCell = 0;
            m_selectedLine = 0;
            return kFirstLineMoved;
        }
        if (m_selectedLine != 0 || m_selectedCell != 0) {
            SetSelection(0, 0);
            return kSelectionMoved;
        }
        return kNothingChanged;
    }
    if (newFirst <= m_lastLine) {
        m_firstLine = newFirst;
        m_firstCell = 0;
        // The selection moves by the same step, which keeps its place on screen, and is then held
        // within the data.
        m_selectedLine = std::max(m_selectedLine + step, 0);
        if (Linear(m_selectedLine, m_selectedCell) > Linear(m_lastLine, m_lastCell))
            SetSelection(m_lastLine, m_lastCell);
        return kFirstLineMoved;
    }
    // A page past the end leaves the view where it is and only moves the selection to the last
    // cell.
    if (m_selectedLine != m_lastLine || m_selectedCell != m_lastCell) {
        SetSelection(m_lastLine, m_lastCell);
        return kSelectionMoved;
    }
    return kNothingChanged;
}

int CAbstractList::Select(int line, int cell)
{
    if (m_lastLine < 0 || m_lastCell < 0)
        return kNothingChanged;
    const int n = m_arrowAxis == 1 ? m_columnCount : m_visibleLines;
    // In this mode the view moves by whole pages only, and the cell argument is ignored: the
    // selection lands on cell 0.
    if (m_scrollMode == kScrollPages) {
        line = std::clamp(line, 0, m_lastLine);
        if (OnScreen(line, n)) {
            if (line == m_selectedLine)
                return kNothingChanged;
            SetSelection(line, 0);
            return kSelectionMoved;
        }
        // Bounded: a page always moves by at least one line.
        for (int guard = 0; guard <= m_lastLine + 1 && !OnScreen(line, n); ++guard) {
            // Page also moves the selection on its way; the SetSelection after the loop puts it on
            // the requested line.
            if (Page(line < m_firstLine ? -1 : 1) != kFirstLineMoved)
                break;
        }
        SetSelection(line, 0);
        return kFirstLineMoved;
    }
    // A negative line or cell means the very first cell; OnKeyDown relies on this when stepping
    // back from the start.
    if (line < 0 || cell < 0) {
        line = 0;
        cell = 0;
    } else if (Linear(line, cell) > Linear(m_lastLine, m_lastCell)) {
        line = m_lastLine;
        cell = m_lastCell;
    }
    if (line < m_firstLine) {
        m_firstLine = line;
    } else if (OnScreen(line, n)) {
        if (line == m_selectedLine && cell == m_selectedCell)
            return kNothingChanged;
        SetSelection(line, cell);
        return kSelectionMoved;
    } else {
        m_firstLine = m_lastLine < n - m_partialLine ? 0 : m_partialLine + line - n + 1;
    }
    m_firstCell = 0;
    SetSelection(line, cell);
    return kFirstLineMoved;
}

void CAbstractList::ApplyMoveResult(int result)
{
    // A moved first line means other data in the cells, so the subclass is told before the layers
    // are invalidated. A moved selection leaves the cells as they are and needs only a repaint.
    if (result == kFirstLineMoved) {
        OnLinesChanged();
        Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateHost);
    } else if (result == kSelectionMoved && host()) {
        host()->RequestRepaint();
    }
}

int CAbstractList::OnMouseDown(ui::WindowMessage* msg)
{
    const int x = ui::PointX(msg->lParam);
    const int y = ui::PointY(msg->lParam);
    // Stops at the last data line, so a click on an empty line below it falls through to -1.
    for (int i = 0; i < m_visibleLines && m_firstLine + i <= m_lastLine; ++i) {
        if (!LineRect(i).contains(x, y))
            continue;
        const int line = m_firstLine + i;
        if (m_selectMode == kSelectLine) {
            if (m_selectedLine == line && m_selectedCell == 0)
                return 0;
            SetSelection(line, 0);
        } else {
            int found = -1;
            for (int j = 0; j < m_columnCount; ++j) {
                // The last line may be only partly filled; a click beyond its last cell is treated
                // like one below the data.
                if (Linear(line, j) > Linear(m_lastLine, m_lastCell))
                    return -1;
                // CellRect takes the line on screen, whereas Linear above takes the line in the
                // data set.
                const ui::Rect cell = CellRect(i, j);
                if (!cell.isEmpty() && cell.contains(x, y)) {
                    found = j;
                    break;
                }
            }
            // A click that hits no cell, or the one already selected, raises no selection event.
            if (found < 0 || (m_selectedLine == line && m_selectedCell == found))
                return 0;
            SetSelection(line, found);
        }
        OnSelectionChanged();
        if (host())
            host()->RequestRepaint();
        return 0;
    }
    return -1;
}

int CAbstractList::OnKeyDown(int key)
{
    int result = kNothingChanged;
    // The arrow axis decides which pair of arrows steps through lines; the other pair steps
    // through cells.
    const bool lineKeys = m_arrowAxis == 0 ? (key == ui::VK_UP || key == ui::VK_DOWN)
                                           : (key == ui::VK_LEFT || key == ui::VK_RIGHT);
    const bool cellKeys = m_arrowAxis == 0 ? (key == ui::VK_LEFT || key == ui::VK_RIGHT)
                                           : (key == ui::VK_UP || key == ui::VK_DOWN);
    if (key == ui::VK_PRIOR || key == ui::VK_NEXT) {
        result = Page(key == ui::VK_PRIOR ? -1 : 1);
    } else if (cellKeys) {
        if (m_scrollMode != kScrollCellsMoving)
            return 0;
        const int stride = m_cellOrder == 1 ? m_visibleLines : m_columnCount;
        if (stride <= 0)
            return 0;
        const bool back = key == ui::VK_LEFT || key == ui::VK_UP;
        const long long target = Linear(m_selectedLine, m_selectedCell) + (back ? -1 : 1);
        if (target < 0)
            result = Select(-1, -1);
        else
            result = Select(int(target / stride), int(target % stride));
    } else if (lineKeys) {
        const bool back = key == ui::VK_UP || key == ui::VK_LEFT;
        result = Select(m_selectedLine + (back ? -1 : 1), m_selectedCell);
    } else {
        // Any other key selects the current position again, which scrolls it back into view if it
        // had left the screen.
        result = Select(m_selectedLine, m_selectedCell);
    }
    ApplyMoveResult(result);
    return -1;
}

int CAbstractList::OnEvent(int code, ui::WindowMessage* msg, int)
{
    if (code != ui::UIEVT_MESSAGE || !msg)
        return 0;
    switch (msg->message) {
    case ui::WM_LBUTTONDOWN:
        return OnMouseDown(msg);
    case ui::WM_KEYDOWN:
        return OnKeyDown(int(msg->wParam));
    default:
        return 0;
    }
}

} // namespace quotes
