// The multi-stock view on a stock list filled by hand: the nine charts follow the list's order,
// the keys scroll it by lines of three, the slots are requested and refreshed, and a chart's
// title and minute line.

#include "protocol/MessageTypes.h"
#include "tests/quotes/GroupTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/quotes/WndGroupView.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace grouptest;
using namespace quotes;
using quotetest::security;

namespace {

// Puts twenty hand-made securities into a store, shows the multi-stock view on them and reads back
// which security each chart's slot holds. The constructor does the shared set-up in order: clock,
// list, size, mode, then show. press() drives the view with key events, and slotCodes() is
// compared with codesFrom(), which takes the same nine codes straight from the list. Requests end
// in a capturing sender, so the test that needs a price line writes its snapshot and trades into
// the store itself.
class MultiStockView : public ::testing::Test
{
protected:
    MultiStockView() : host(scheme.scheme, store, &sender, clock)
    {
        clock.setLocal(2024, 10, 16, 15, 0, 0);
        std::vector<protocol::SecurityRecord> records;
        for (int i = 0; i < 10; ++i)
            records.push_back(security(1, i + 1,
                                       i == 0 ? QStringLiteral("平安银行") : QStringLiteral("深股%1").arg(i),
                                       "SG", protocol::kKindAShare));
        for (int i = 0; i < 10; ++i)
            records.push_back(
                security(0, 600000 + i, QStringLiteral("沪股%1").arg(i), "HG", protocol::kKindAShare));
        // The list has to be in the store before SetMode, because the charts take their securities
        // from it when the view is laid out.
        setStockOrder(store, records);
        host.resize(900, 600);
        host.SetMode(kGroupMultiStock);
        host.show();
        QCoreApplication::processEvents();
    }
    void press(int qtKey)
    {
        QKeyEvent e(QEvent::KeyPress, qtKey, Qt::NoModifier);
        // sendEvent runs the key handler before it returns; processEvents then delivers whatever
        // the handler posted, so a test can check right after press().
        QCoreApplication::sendEvent(&host, &e);
        QCoreApplication::processEvents();
    }
    // The codes in slots 1 to 9 (0 for a slot not in use).
    std::vector<std::int32_t> slotCodes() const
    {
        std::vector<std::int32_t> out;
        for (int i = 1; i <= 9; ++i) {
            const store::DetailSlot& s = store.area().detailSlots[std::size_t(i)];
            out.push_back(s.inUse ? s.code : 0);
        }
        return out;
    }
    // Expects position + count to stay within the list, as the index is not checked. With 20
    // securities, codesFrom(12, 8) reads positions 12 to 19 and gives 0 for the ninth chart; a
    // count of 0 never touches the list, so it also works on an empty one.
    std::vector<std::int32_t> codesFrom(int position, int count) const
    {
        std::vector<std::int32_t> out;
        for (int i = 0; i < 9; ++i)
            out.push_back(i < count ? store.area().quoteOrder[std::size_t(position + i)]->record.base.code
                                    : 0);
        return out;
    }

    // The order matters: members are built from top to bottom and host is constructed from the
    // four above it, so it stays last and is destroyed first.
    uitest::TestScheme scheme;
    platform::ManualClock clock;
    store::MarketStore store;
    quotetest::CaptureSender sender;
    CWndGroupView host;
};

TEST_F(MultiStockView, TheChartsFollowTheStockListAndTheKeysScrollItByLines)
{
    EXPECT_FALSE(host.toolbar()->isVisible()) << "no ranking toolbar in the multi-stock view";
    EXPECT_EQ(slotCodes(), codesFrom(0, 9));
    EXPECT_EQ(sender.ofType(protocol::MSG_SNAPSHOT).size(), 9u);
    EXPECT_EQ(sender.ofType(protocol::MSG_TICKS).size(), 9u);
    EXPECT_TRUE(sender.ofType(protocol::MSG_RANKING).empty());
    CMinuteGroupWnd& grid = host.charts();
    EXPECT_EQ(grid.lastLine(), 6);
    EXPECT_EQ(grid.lastCell(), 1);

    // Down line by line: the screen scrolls until the last line is on it.
    for (int i = 0; i < 10; ++i)
        press(Qt::Key_Down);
    EXPECT_EQ(grid.firstLine(), 4);
    EXPECT_EQ(grid.selectedLine(), 6);
    EXPECT_EQ(grid.firstPosition(), 12);
    EXPECT_EQ(slotCodes(), codesFrom(12, 8)) << "securities 12 to 19 and one empty chart";

    // Along the cells; past the last security nothing moves.
    press(Qt::Key_Right);
    EXPECT_EQ(grid.selectedCell(), 1);
    press(Qt::Key_Right);
    EXPECT_EQ(grid.selectedCell(), 1);
    EXPECT_EQ(grid.selectedLine(), 6);

    // Back up to the top.
    for (int i = 0; i < 10; ++i)
        press(Qt::Key_Up);
    EXPECT_EQ(grid.firstLine(), 0);
    EXPECT_EQ(slotCodes(), codesFrom(0, 9));
}

TEST_F(MultiStockView, AChartShowsItsSecurityAndTheMinuteLineOfItsTrades)
{
    putSnapshot(store, 1, 1, 10.0f);
    putTicks(store, 1, 1, trades(60));
    // The records were written behind the view's back, so it has to be told; the message is
    // handled in the processEvents below.
    platform::MessageTarget::postTo(host.handle(), protocol::UM_DATA_CHANGED, 0, 0);
    QCoreApplication::processEvents();

    const store::DetailSlot& first = store.area().detailSlots[1];
    EXPECT_EQ(first.ticks.size(), 60u);
    EXPECT_TRUE(first.flags & store::kSlotMinuteLine) << "built without the quotation screen's chart";

    const QImage picture = host.Render();
    charts::CSimpleMinuteWnd& chart = host.charts().chart(0);
    EXPECT_EQ(chart.Title(), QStringLiteral("平安银行1")) << "code 000001 prints as 1";
    EXPECT_TRUE(chart.hasData());
    // Asserted rather than expected, because series()[0] is read next.
    ASSERT_EQ(chart.priceCoordinate().series().size(), 2u);
    EXPECT_GT(chart.priceCoordinate().series()[0].count, 59);
    EXPECT_LT(chart.priceCoordinate().vMin(), 10.0f);
    EXPECT_GT(chart.priceCoordinate().vMax(), 10.0f);
    EXPECT_FLOAT_EQ((chart.priceCoordinate().vMin() + chart.priceCoordinate().vMax()) / 2, 10.0f)
        << "centred on the previous close";
    EXPECT_FALSE(host.charts().chart(1).hasData()) << "no trades, no line";

    // The price line in PreDefined1 inside the first chart, the title in NormalText2.
    const ui::Rect r = chart.rect();
    EXPECT_GT(countColour(picture, r.qrect().adjusted(40, 15, -40, 0), uitest::kPreDefined1), 20);
    EXPECT_GT(countColour(picture, QRect(r.left, r.top, 120, 18), uitest::kNormalText2), 10);
    const ui::Rect empty = host.charts().chart(1).rect();
    // The same inner area as for the first chart, so this zero shows that the colour counted there
    // came from the price line and not from something each chart draws.
    EXPECT_EQ(countColour(picture, empty.qrect().adjusted(40, 15, -40, 0), uitest::kPreDefined1), 0);
}

TEST_F(MultiStockView, AShorterListLeavesTheRestOfTheChartsEmpty)
{
    store.area().quoteOrder.resize(4);
    host.SetMode(kGroupRankings);
    host.SetMode(kGroupMultiStock); // shown again: laid out anew
    EXPECT_EQ(slotCodes(), codesFrom(0, 4));
    EXPECT_EQ(host.charts().lastLine(), 1);
    EXPECT_EQ(host.charts().lastCell(), 0);
    store.area().quoteOrder.clear();
    // Calling OnSize lays the charts out again on the emptied list; the slots must be given up and
    // not keep the four earlier codes.
    host.charts().OnSize();
    EXPECT_EQ(slotCodes(), codesFrom(0, 0));
    EXPECT_EQ(host.charts().lastLine(), -1);
    press(Qt::Key_Down); // nothing to move to
    // Nothing is checked after the key and the drawing; they only have to get through with no line
    // to select.
    host.Render();
}

} // namespace
