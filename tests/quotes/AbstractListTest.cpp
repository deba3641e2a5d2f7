// The list view base and its cell values: layout, visible columns, paging, selection, the
// formatting and colouring of cells.

#include "ui/quotes/AbstractList.h"
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace uitest;
using namespace quotes;

namespace {

// A list with the stock list's settings unless a test changes them.
class TestList : public CAbstractList
{
public:
    // The sizes behind the numbers in the tests: line n starts at y = 16 + 20 × n, and a last line
    // that is cut off counts as a line.
    TestList()
    {
        m_headerHeight = 16;
        m_lineHeight = 20;
        m_layoutFlags = kLayoutLinesFromHeight | kLayoutCountPartial;
        m_scrollMode = kScrollPages;
        m_pageOverlap = 1;
        m_frozenColumns = 3;
    }
    void OnCreate() override
    {
        // The columns are sized first, because the loop writes into them. Twelve columns of 50
        // take 600 pixels, so the fixture's 800 show them all until a test scrolls, hides or
        // narrows.
        SetGridSize(0, 12);
        for (int i = 0; i < 12; ++i) {
            m_columns[std::size_t(i)].caption = QStringLiteral("c%1").arg(i);
            m_columns[std::size_t(i)].width = 50;
        }
    }
    void OnLinesChanged() override { ++linesChanged; }
    void OnSelectionChanged() override { ++selectionChanges; }
    // Takes the index of the last line, not a count: 35 means 36 lines, and -1 means no data and
    // no selection. The selection is set directly, which does not raise selectionChanges.
    void setData(int lastLine, int lastCell = 0)
    {
        m_lastLine = lastLine;
        m_lastCell = lastCell;
        m_firstLine = 0;
        SetSelection(lastLine >= 0 ? 0 : -1, 0);
    }
    void set(int scrollMode, int selectMode, int arrowAxis = 0)
    {
        m_scrollMode = scrollMode;
        m_selectMode = selectMode;
        m_arrowAxis = arrowAxis;
    }
    void setFirst(int line) { m_firstLine = line; }
    // Places the selection without Select's paging, so a test can start from any position on the
    // current screen.
    void setSelected(int line, int cell) { SetSelection(line, cell); }
    // The visible flags are derived from both values, so they are recomputed after the two are
    // set.
    void setScroll(int frozen, int first)
    {
        m_frozenColumns = frozen;
        m_firstScrollColumn = first;
        ComputeVisibleColumns();
    }
    int linesChanged = 0;
    int selectionChanges = 0;
};

class ListFixture : public ::testing::Test
{
protected:
    // A list of height 16 + 10 × 20: ten whole lines.
    ListFixture() : host(scheme.scheme, 800, 216) { host.host.AttachRoot(&list, 0); }
    // A hidden host gets no resize events: the root is sized as the host would size it.
    void resize(int w, int h)
    {
        // Both steps are needed: the host's own size and the rectangle the list lays itself out
        // in.
        host.host.resize(w, h);
        list.SetRect({0, 0, w, h});
    }
    // Keys and clicks go through the host, so the tests also cover the way a message takes to the
    // list.
    void key(int vk) { host.host.ForwardMessage(ui::WM_KEYDOWN, platform::WParam(vk), 1); }
    // Returns the list's answer: 0 for a click it took, -1 for one it did not, such as below the
    // data.
    int click(int x, int y)
    {
        return host.host.ForwardMessage(ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, ui::MakePointLParam(x, y));
    }
    // The order matters: the host is built from the scheme and given a pointer to the list, and as
    // the last member it is destroyed before both.
    TestScheme scheme;
    TestList list;
    TestHost host;
};

TEST_F(ListFixture, LinesFollowTheHeightAndACutOffLineCounts)
{
    // (216 - 16) / 20 gives ten whole lines. One more pixel of height starts an eleventh, and the
    // cells of each column must grow with it.
    EXPECT_EQ(list.visibleLines(), 10);
    EXPECT_EQ(list.partialLine(), 0);
    resize(800, 217);
    EXPECT_EQ(list.visibleLines(), 11);
    EXPECT_EQ(list.partialLine(), 1);
    EXPECT_EQ(list.columns()[0].cells.size(), 11u);
    resize(800, 30); // less than one line: none
    EXPECT_EQ(list.visibleLines(), 0);
    EXPECT_GT(list.linesChanged, 0);
}

TEST_F(ListFixture, LineAndCellRectangles)
{
    EXPECT_EQ(list.LineRect(-1), (ui::Rect{0, 0, 800, 16}));
    EXPECT_EQ(list.LineRect(2), (ui::Rect{0, 56, 800, 76}));
    EXPECT_EQ(list.CellRect(2, 1), (ui::Rect{50, 56, 100, 76}));
    list.columns()[1].width = 33.7f; // widths are truncated as they add up
    list.ComputeVisibleColumns();
    // 50 + 33.7 = 83.7, so column 2 starts at 83 and ends at 133.
    EXPECT_EQ(list.CellRect(0, 2), (ui::Rect{83, 16, 133, 36}));
}

TEST_F(ListFixture, FrozenScrolledAndHiddenColumns)
{
    const auto visible = [&] {
        std::vector<int> v;
        for (int i = 0; i < list.columnCount(); ++i)
            if (list.columns()[std::size_t(i)].visible)
                v.push_back(i);
        return v;
    };
    // The scroll position counts from the first column after the frozen ones: 3 + 5 = 8, so
    // columns 3 to 7 drop out and column 8 moves up to x = 150, right after the frozen three.
    list.setScroll(3, 5);
    EXPECT_EQ(visible(), (std::vector<int>{0, 1, 2, 8, 9, 10, 11}));
    EXPECT_TRUE(list.CellRect(0, 5).isEmpty());
    EXPECT_EQ(list.CellRect(0, 8).left, 150);

    // A hidden column is neither drawn nor counted among the frozen or scrolled ones.
    const QString hidden[] = {QStringLiteral("c1"), QStringLiteral("nothing")};
    // With c1 hidden, column 3 becomes the third frozen one and scrolling by five skips 4 to 8. A
    // name that matches no column has no effect.
    list.SetHiddenColumns(hidden, 2);
    list.ComputeVisibleColumns();
    EXPECT_EQ(visible(), (std::vector<int>{0, 2, 3, 9, 10, 11}));

    // The column crossing the right edge is drawn, the ones after it not.
    list.SetHiddenColumns(nullptr, 0);
    // At a width of 420, columns 0 to 7 fill 400 pixels, column 8 runs from 400 to 450 and column
    // 9 would start outside.
    list.setScroll(3, 0);
    resize(420, 216);
    EXPECT_EQ(visible(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(ListFixture, PagingDownAndUpStopsAtTheEnds)
{
    list.setData(35);
    key(ui::VK_NEXT); // ten whole lines on screen: a page is ten lines
    EXPECT_EQ(list.firstLine(), 10);
    EXPECT_EQ(list.selectedLine(), 10);
    key(ui::VK_NEXT);
    key(ui::VK_NEXT);
    EXPECT_EQ(list.firstLine(), 30);
    EXPECT_EQ(list.selectedLine(), 30);
    EXPECT_EQ(list.Page(1), kSelectionMoved); // the last page: the last line gets selected
    EXPECT_EQ(list.selectedLine(), 35);
    EXPECT_EQ(list.Page(1), kNothingChanged);
    EXPECT_EQ(list.Page(-1), kFirstLineMoved);
    EXPECT_EQ(list.firstLine(), 20);
    EXPECT_EQ(list.selectedLine(), 25);
    EXPECT_EQ(list.Page(-1), kFirstLineMoved);
    EXPECT_EQ(list.Page(-1), kFirstLineMoved);
    EXPECT_EQ(list.firstLine(), 0);
    EXPECT_EQ(list.Page(-1), kSelectionMoved); // the first page: line 0 gets selected
    EXPECT_EQ(list.selectedLine(), 0);
    EXPECT_EQ(list.Page(-1), kNothingChanged);

    // With a cut-off last line, a page keeps one line of the previous page in view.
    resize(800, 217);
    list.setData(35);
    EXPECT_EQ(list.Page(1), kFirstLineMoved);
    EXPECT_EQ(list.firstLine(), 9);
}

TEST_F(ListFixture, NoDataMeansNoPagingNoSelectionNoClicks)
{
    list.setData(-1);
    EXPECT_EQ(list.Page(1), kNothingChanged);
    EXPECT_EQ(list.Select(3, 0), kNothingChanged);
    // y = 30 lies within the first line's area, so it is the missing data that makes the click do
    // nothing.
    click(10, 30);
    EXPECT_EQ(list.selectedLine(), -1);
    EXPECT_EQ(list.selectionChanges, 0);
}

TEST_F(ListFixture, SelectByLinePagesUntilTheLineIsOnScreen)
{
    list.setData(100);
    // The data has no cell beyond 0, so the requested cell 3 ends up as 0.
    EXPECT_EQ(list.Select(5, 3), kSelectionMoved);
    EXPECT_EQ(list.selectedCell(), 0);
    EXPECT_EQ(list.Select(5, 0), kNothingChanged);
    EXPECT_EQ(list.Select(25, 0), kFirstLineMoved);
    EXPECT_EQ(list.firstLine(), 20);
    EXPECT_EQ(list.selectedLine(), 25);
    EXPECT_EQ(list.Select(500, 0), kFirstLineMoved); // clamped to the last line
    EXPECT_EQ(list.selectedLine(), 100);
    EXPECT_LE(list.firstLine(), 100);
    EXPECT_GT(list.firstLine() + 10, 100);
    EXPECT_EQ(list.Select(-4, 0), kFirstLineMoved);
    EXPECT_EQ(list.firstLine(), 0);
    EXPECT_EQ(list.selectedLine(), 0);

    // Up and Down move the selection by one line and page at the screen's edge.
    list.setSelected(9, 0);
    key(ui::VK_DOWN);
    EXPECT_EQ(list.selectedLine(), 10);
    EXPECT_EQ(list.firstLine(), 10);
    key(ui::VK_UP);
    EXPECT_EQ(list.selectedLine(), 9);
    EXPECT_EQ(list.firstLine(), 0);
}

TEST_F(ListFixture, SelectByCellScrollsLineByLine)
{
    list.set(kScrollCellsMoving, kSelectCell);
    list.setData(40, 11);
    EXPECT_EQ(list.Select(12, 4), kFirstLineMoved); // below the screen: it becomes the last line
    EXPECT_EQ(list.firstLine(), 3);
    EXPECT_EQ(list.Select(2, 1), kFirstLineMoved); // above: it becomes the first line
    EXPECT_EQ(list.firstLine(), 2);
    EXPECT_EQ(list.Select(3, 1), kSelectionMoved);
    EXPECT_EQ(list.Select(3, 1), kNothingChanged);

    // Left and Right walk the cells across line ends.
    list.setSelected(3, 11);
    key(ui::VK_RIGHT);
    EXPECT_EQ(list.selectedLine(), 4);
    EXPECT_EQ(list.selectedCell(), 0);
    key(ui::VK_LEFT);
    EXPECT_EQ(list.selectedLine(), 3);
    EXPECT_EQ(list.selectedCell(), 11);

    // Clicks pick a cell.
    click(60 + 50 * 4, 16 + 20 * 2 + 5);
    EXPECT_EQ(list.selectedLine(), list.firstLine() + 2);
    EXPECT_EQ(list.selectedCell(), 5);
}

TEST_F(ListFixture, ArrowsAlongTheCellsNeedTheirScrollMode)
{
    list.setData(40);
    list.setSelected(3, 0);
    key(ui::VK_RIGHT); // scroll mode 1: not a selection move
    EXPECT_EQ(list.selectedLine(), 3);
    EXPECT_EQ(list.selectedCell(), 0);
}

TEST_F(ListFixture, AClickSelectsTheLineUnderIt)
{
    list.setData(4);
    EXPECT_EQ(click(100, 16 + 20 * 3 + 1), 0);
    EXPECT_EQ(list.selectedLine(), 3);
    EXPECT_EQ(list.selectionChanges, 1);
    click(100, 16 + 20 * 3 + 10); // the same line again: nothing
    EXPECT_EQ(list.selectionChanges, 1);
    EXPECT_EQ(click(100, 16 + 20 * 6), -1); // below the data
    EXPECT_EQ(list.selectedLine(), 3);
}

// One row of the table below: zeroText and percent are applied to a copy of the item before its
// text is taken, and name labels a failure.
struct TextCase
{
    const char* name;
    AbstractItem item;
    const char* zeroText;
    int percent;
    const char* expected;
};

// Takes the item by value and returns it, so a formatted item can be written inside the table.
AbstractItem withFormat(AbstractItem item, int digits, int decimals)
{
    item.SetFormat(digits, decimals);
    return item;
}

// 12.345f is stored slightly above 12.345, hence 12.35 and not 12.34. A zero is replaced by the
// zero text and then gets no percent sign, while an item that holds text ignores the zero text.
// The digits are a minimum: 1 is padded to 000001, but a longer number is not cut.
TEST(AbstractItem, Texts)
{
    const TextCase cases[] = {
        {"real, two decimals", AbstractItem(12.345f), "", 0, "12.35"},
        {"real, three decimals", withFormat(AbstractItem(1.5f), 0, 3), "", 0, "1.500"},
        {"real zero, empty zero text", AbstractItem(0.0f), "", 1, ""},
        {"real zero shows the zero text, no percent", AbstractItem(0.0f), "-", 1, "-"},
        {"percent", AbstractItem(-2.5f), "", 1, "-2.50%"},
        {"integer with leading zeros", withFormat(AbstractItem(std::int32_t(1)), 6, 0), "", 0, "000001"},
        {"integer keeps its digits", AbstractItem(std::int32_t(123456789)), "", 0, "123456789"},
        {"integer zero", AbstractItem(std::int32_t(0)), "-", 0, "-"},
        {"text", AbstractItem(QStringLiteral("浦发银行")), "", 0, "浦发银行"},
        {"default is the empty text", AbstractItem(), "x", 0, ""},
    };
    for (const TextCase& c : cases) {
        AbstractItem item = c.item;
        item.zeroText = QString::fromUtf8(c.zeroText);
        item.percentSuffix = c.percent;
        EXPECT_EQ(item.DisplayText().toStdString(), c.expected) << c.name;
    }
    // The constructor's argument type decides the kind, which is why the integers are cast to
    // std::int32_t explicitly.
    EXPECT_EQ(AbstractItem(1.0f).kind(), kItemReal);
    EXPECT_EQ(AbstractItem(1.0f).decimals(), 2);
    EXPECT_EQ(AbstractItem(std::int32_t(1)).kind(), kItemInteger);
    EXPECT_EQ(AbstractItem().kind(), kItemText);
}

// A clone gets the same counter pointer, so drawing through a copied cell is still seen by the
// test. The counter is not owned and must outlive every clone.
class CountingDraw : public AbstractDraw
{
public:
    explicit CountingDraw(int* draws) : m_draws(draws) {}
    std::unique_ptr<AbstractDraw> Clone() const override { return std::make_unique<CountingDraw>(m_draws); }
    void Draw(QPainter&, const ui::Rect&, int) override { ++*m_draws; }

private:
    int* m_draws;
};

TEST(AbstractItem, ACopyOwnsAClonedDrawable)
{
    int draws = 0;
    AbstractItem a(std::make_unique<CountingDraw>(&draws));
    AbstractItem b = a;
    EXPECT_EQ(b.kind(), kItemDraw);
    // Fatal, since the copy is drawn below. The drawable must exist and be a different object from
    // the original's, or both cells would share one.
    ASSERT_NE(b.draw(), nullptr);
    EXPECT_NE(b.draw(), a.draw());
    TestScheme scheme;
    QImage image(50, 20, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    DrawCell(p, b, {0, 0, 50, 20}, Qt::AlignRight, scheme.scheme);
    EXPECT_EQ(draws, 1);
}

// Draws a cell without anti-aliasing and counts the pixels of the three comparison colours.
struct Colours
{
    // The order is relied on: drawColours fills the four counts by position.
    int high, low, equal, fixed;
};
// Shows which colour DrawCell picked for the text. The pen is set to kPreDefined2 beforehand, so
// pixels counted as fixed mean that the cell kept the caller's colour.
Colours drawColours(const AbstractItem& item)
{
    static TestScheme scheme;
    QImage image(80, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(kBackground);
    QPainter p(&image);
    QFont font = scheme.scheme.FontFor(14, true, QStringLiteral("System"));
    // Smoothed glyph edges would blend with the background and no longer match a colour exactly.
    font.setStyleStrategy(QFont::NoAntialias);
    p.setFont(font);
    p.setPen(kPreDefined2);
    DrawCell(p, item, {0, 0, 80, 20}, Qt::AlignRight | Qt::AlignVCenter, scheme.scheme);
    EXPECT_EQ(p.pen().color(), kPreDefined2) << "the text colour is restored";
    p.end();
    return {countColor(image, kHigh), countColor(image, kLow), countColor(image, kEqual),
            countColor(image, kPreDefined2)};
}

TEST(AbstractItem, ColourRules)
{
    AbstractItem item(10.5f);
    item.colourMode = kColourReference;
    item.reference = 10.5f;
    Colours c = drawColours(item);
    EXPECT_GT(c.equal, 0);
    EXPECT_EQ(c.high + c.low + c.fixed, 0);
    item.reference = 10.0f;
    c = drawColours(item);
    EXPECT_GT(c.high, 0);
    EXPECT_EQ(c.low + c.equal, 0);
    item.reference = 11.0f;
    c = drawColours(item);
    EXPECT_GT(c.low, 0);
    // The reference is still 11.0 from the step before, so a low count of zero shows that this
    // mode ignores it.
    item.colourMode = kColourKeep;
    c = drawColours(item);
    EXPECT_GT(c.fixed, 0);
    EXPECT_EQ(c.high + c.low + c.equal, 0);
    // The item's own colour now wins over both the reference, which would give low, and the pen
    // set by the caller.
    item.colourMode = kColourFixed;
    item.colour = kHigh;
    c = drawColours(item);
    EXPECT_GT(c.high, 0);
    EXPECT_EQ(c.fixed, 0);
}

} // namespace
