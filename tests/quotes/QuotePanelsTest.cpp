// The quote panel (index and stock) and the trades panel of the quotation screen, offscreen on
// hand-built detail-quote slots.

#include "QuoteTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/quotes/BSInfoWnd.h"
#include "ui/quotes/DealInfoWnd.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

namespace {

using namespace uitest;
using quotes::BSInfoCell;
using quotes::CBSInfoWnd;
using quotes::CDealInfoWnd;

// Checks what the two panels make of a detail slot, first as cell texts, colours and rectangles
// and then as pixels. Each test fills slot 0 of the store through Show(), builds a panel on the
// same store area and attaches it to an offscreen host. Cells() can be read at once, while the
// trades panel's cells are read after a Render(). When a test takes the current slot away later,
// it invalidates the panel before rendering again. Tick() builds the trade records for the trades
// panel.
protocol::TickRecord Tick(std::int32_t time, char side, float price, std::int32_t volume)
{
    // The braces zero the fields that are not set below, so no test depends on leftover memory.
    protocol::TickRecord t{};
    t.time = time;
    t.side = side;
    t.price = price;
    t.volume = volume;
    return t;
}

class QuotePanelsTest : public ::testing::Test
{
protected:
    // Shows a security in slot 0, the current slot.
    store::DetailSlot& Show(std::uint8_t market, std::int32_t code, const QString& name,
                            std::uint8_t kindBits)
    {
        // The slot is returned by reference, so what a test writes to it afterwards is what the
        // panels read. Figures and flags still have to be set by the test.
        store::DetailSlot& slot = store.area().detailSlots[0];
        slot.Assign(quotetest::security(market, code, name, "X", kindBits));
        store.area().currentSlot = 0;
        return slot;
    }
    static const BSInfoCell* Find(const std::vector<BSInfoCell>& cells, const QString& label)
    {
        for (const BSInfoCell& c : cells)
            if (c.label == label)
                return &c;
        return nullptr;
    }
    QColor Colour(const quotes::AbstractItem& item) const
    {
        // kValueText1 is handed in as the plain value colour, the one expected for volumes and
        // amounts; prices are expected in the colours for above, below or equal to the previous
        // close.
        return quotes::CellTextColour(item, kValueText1, scheme.scheme);
    }

    TestScheme scheme;
    store::MarketStore store;
};

TEST_F(QuotePanelsTest, IndexPanelIsOneColumnWithTheMarketCounts)
{
    store::DetailSlot& slot = Show(0, 1, QStringLiteral("上证指数"), protocol::kKindIndex);
    protocol::SnapshotRecord& q = slot.detail.snapshot;
    q.prevClose = 3000;
    q.last = 3030;
    q.open = 2990;
    q.change = 30;
    q.changePercent = 1;
    q.volume = 123456;
    q.amount = 98765432.0f;
    q.outerVolume = 700;
    q.innerVolume = 0;
    // Without this flag the panel treats the slot as having no quote and shows "-" for the
    // figures, whatever the snapshot holds.
    slot.flags |= store::kSlotSnapshot;
    protocol::MarketSummary summary{};
    summary.markets[0].advancing = 512;
    summary.markets[0].declining = 321;
    // A decoy: the security is in market 0, so the panel has to show 512 advancing and not this 9.
    summary.markets[1].advancing = 9;
    store.area().SetSummary(summary);

    // 180 by 325 is the size the quotation layout gives the quote panel.
    TestHost host(scheme.scheme, 180, 325);
    CBSInfoWnd panel(store.area());
    host.host.AttachRoot(&panel);
    ASSERT_TRUE(panel.IsIndexPanel());
    EXPECT_EQ(panel.Title(), QStringLiteral("000001 上证指数"));
    // Lines are 16 pixels high below a 20 pixel title: 20 + 9 * 16 = 164 closes the ninth line,
    // and 324 is the bottom pixel row of the panel.
    EXPECT_EQ(panel.FrameLines(), (std::vector<int>{20, 164, 324}));

    const std::vector<BSInfoCell> cells = panel.Cells();
    const char16_t* labels[] = {u"最新指数", u"昨日收盘", u"今日开盘",     u"最高指数",     u"最低指数",
                                u"指数涨跌", u"指数涨幅", u"成交总量(手)", u"成交总额(万)", u"委买量",
                                u"委卖量",   u"委比",     u"量比",         u"上涨家数",     u"下跌家数"};
    // Asserted, because the loop below indexes labels by the cell count.
    ASSERT_EQ(cells.size(), std::size(labels));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(cells[i].label, QString::fromUtf16(labels[i]));
        EXPECT_EQ(cells[i].rect, (ui::Rect{2, 20 + 16 * int(i), 178, 36 + 16 * int(i)})) << i;
    }
    const struct
    {
        int line;
        const char* text;
        QColor colour;
    } values[] = {
        {0, "3030.00", kHigh},   {1, "3000.00", kEqual}, {2, "2990.00", kLow},       {3, "-", kLow},
        {5, "30.00", kHigh},     {6, "1.00%", kHigh},    {7, "123456", kValueText1}, {8, "9877", kValueText1},
        {9, "700", kValueText1}, {10, "-", kValueText1}, {13, "512", kValueText1},   {14, "321", kValueText1},
    };
    for (const auto& v : values) {
        EXPECT_EQ(cells[std::size_t(v.line)].value.DisplayText(), QLatin1String(v.text)) << v.line;
        EXPECT_EQ(Colour(cells[std::size_t(v.line)].value), v.colour) << v.line;
    }
}

TEST_F(QuotePanelsTest, StockPanelHasTwoColumnsAndTheOrderBook)
{
    store::DetailSlot& slot = Show(0, 600000, QStringLiteral("浦发银行"), protocol::kKindAShare);
    protocol::DetailQuote& d = slot.detail;
    d.snapshot.prevClose = 10;
    d.snapshot.last = 10.2f;
    d.snapshot.volume = 5000;
    d.snapshot.amount = 5100000;
    d.snapshot.turnover = 0.35f;
    d.snapshot.orderRatio = -12.5f;
    d.snapshot.orderDiff = -300;
    for (int level = 0; level < 5; ++level) {
        // Volume comes first, then price. Bids fall by 0.01 a level, from 10.19 to 10.15, and asks
        // rise from 10.21 to 10.25, so each level can be told apart in the cells.
        d.snapshot.bids[level] = {100 + level, 10.19f - 0.01f * float(level)};
        d.snapshot.asks[level] = {200 + level, 10.21f + 0.01f * float(level)};
    }
    d.averagePrice = 10.2f;
    d.lastTickVolume = 42;
    slot.flags |= store::kSlotSnapshot;

    TestHost host(scheme.scheme, 180, 325);
    CBSInfoWnd panel(store.area());
    host.host.AttachRoot(&panel);
    ASSERT_FALSE(panel.IsIndexPanel());
    EXPECT_EQ(panel.Title(), QStringLiteral("600000 浦发银行"));
    // The title, one line for the order ratio, five asks (36 + 5 * 16 = 116), five bids (to 196),
    // seven lines of figures (to 308) and a last line.
    EXPECT_EQ(panel.FrameLines(), (std::vector<int>{20, 36, 116, 196, 308, 324}));

    const std::vector<BSInfoCell> cells = panel.Cells();
    // 19 lines of two cells each; the indices used below go up to 37.
    ASSERT_EQ(cells.size(), 38u);
    // (2, 20, 2 + (180 - 14) / 2, 36), then right by its width + 10, then back on the next line.
    EXPECT_EQ(cells[0].rect, (ui::Rect{2, 20, 85, 36}));
    EXPECT_EQ(cells[1].rect, (ui::Rect{95, 20, 178, 36}));
    EXPECT_EQ(cells[2].rect, (ui::Rect{2, 36, 85, 52}));
    EXPECT_EQ(cells[37].rect, (ui::Rect{95, 308, 178, 324}));

    // Asks are listed from the fifth level down to the first, so ask level n (from 0) has its
    // price in cell 2 + 2 * (4 - n) and its volume in the next; bid prices follow at 12 + 2 * n.
    // The amount 5100000 shows as 510 ten-thousands. The percent change and the outer volume were
    // not set and read "-", and cell 35 is blank in both label and value.
    const struct
    {
        std::size_t cell;
        const char16_t* label;
        const char* text;
        QColor colour;
    } expect[] = {
        {0, u"委比", "-12.50%", kLow},      {1, u"委差", "-300", kLow},
        {2, u"卖五", "10.25", kHigh},       {3, u"", "204", kValueText1},
        {10, u"卖一", "10.21", kHigh},      {11, u"", "200", kValueText1},
        {12, u"买一", "10.19", kHigh},      {20, u"买五", "10.15", kHigh},
        {22, u"成交", "10.20", kHigh},      {23, u"均价", "10.20", kHigh},
        {25, u"昨收", "10.00", kEqual},     {26, u"涨幅", "-", kEqual},
        {28, u"总量", "5000", kValueText1}, {30, u"现量", "42", kValueText1},
        {32, u"金额", "510", kValueText1},  {34, u"换手", "0.35%", kValueText1},
        {35, u"", "", kValueText1},         {36, u"外盘", "-", kValueText1},
    };
    for (const auto& e : expect) {
        const BSInfoCell& c = cells[e.cell];
        EXPECT_EQ(c.label, QString::fromUtf16(e.label)) << e.cell;
        EXPECT_EQ(c.value.DisplayText(), QLatin1String(e.text)) << e.cell;
        EXPECT_EQ(Colour(c.value), e.colour) << e.cell;
    }

    // Without a detail quote every figure shows "-".
    slot.flags &= ~store::kSlotSnapshot;
    // The numbers are still in the slot and only the flag is gone. Cells() works from the slot at
    // each call, so no Invalidate is needed here. Empty texts are let through for blank cells such
    // as 35.
    for (const BSInfoCell& c : panel.Cells())
        EXPECT_TRUE(c.value.DisplayText() == QStringLiteral("-") || c.value.DisplayText().isEmpty())
            << qPrintable(c.label);
}

TEST_F(QuotePanelsTest, QuotePanelDraws)
{
    store::DetailSlot& slot = Show(0, 600000, QStringLiteral("浦发银行"), protocol::kKindAShare);
    slot.detail.snapshot.prevClose = 10;
    slot.detail.snapshot.last = 10.2f;
    slot.flags |= store::kSlotSnapshot;
    TestHost host(scheme.scheme, 180, 325);
    CBSInfoWnd panel(store.area());
    host.host.AttachRoot(&panel);
    // A fixed pixel format without alpha keeps the colour comparisons below exact.
    const QImage image = host.host.Render().convertToFormat(QImage::Format_RGB32);
    // The saved picture is for looking at; no check depends on it.
    image.save(testsupport::artifactsDir() + QStringLiteral("/quote-panel.png"));
    EXPECT_EQ(pixel(image, 0, 200), kFrame) << "the left border";
    EXPECT_EQ(pixel(image, 60, 116), kFrame);
    EXPECT_EQ(pixel(image, 60, 324), kFrame);
    EXPECT_GT(countColor(image, kValueText1, QRect(2, 0, 176, 20)), 20) << "the title";
    EXPECT_GT(countColor(image, kEqual, QRect(2, 197, 40, 15)), 10) << "the label 成交";
    EXPECT_GT(countColor(image, kHigh, QRect(45, 197, 40, 15)), 10) << "the price, above the close";

    // No slot: only the border.
    store.area().currentSlot = -1;
    // Changing the store does not by itself tell the panel to redraw, so its foreground is marked
    // stale before the second picture.
    panel.Invalidate(ui::kInvalidateFore);
    const QImage empty = host.host.Render().convertToFormat(QImage::Format_RGB32);
    // One pixel wide and 325 high: the left border remains and the horizontal frame lines are
    // gone.
    EXPECT_EQ(countColor(empty, kFrame), 325);
}

TEST_F(QuotePanelsTest, TradesPanelShowsTheLastTradesThatFit)
{
    store::DetailSlot& slot = Show(0, 600000, QStringLiteral("浦发银行"), protocol::kKindAShare);
    slot.detail.snapshot.prevClose = 10;
    // Trade i is at 9:30 plus i minutes, with sides B, S and - in turn. The price passes the
    // previous close at i = 20, so trade 15 is 9.95, trade 20 is 10.00 and trade 23 is 10.03.
    for (int i = 0; i < 25; ++i)
        slot.ticks.push_back(Tick(93000 + i * 100, "BS-"[i % 3], 10.0f + 0.01f * float(i - 20), 100 + i));
    // Replaces the trade with i = 24, giving the bottom line a volume text unlike the others.
    slot.ticks.back() = Tick(95400, 'B', 10.0f, 500);

    TestHost host(scheme.scheme, 180, 160);
    CDealInfoWnd deals(store.area());
    host.host.AttachRoot(&deals);
    // 160 pixels of height over 16 pixels a line.
    EXPECT_EQ(deals.maxLines(), 10);
    const QImage image = host.host.Render().convertToFormat(QImage::Format_RGB32);
    image.save(testsupport::artifactsDir() + QStringLiteral("/trades-panel.png"));
    // Of 25 trades the last ten fit, so line n shows trade 15 + n. Checked after Render(), and
    // asserted because the cells of these lines are read next.
    ASSERT_EQ(deals.visibleLines(), 10);
    EXPECT_EQ(deals.GetCell(0, 0).DisplayText(), QStringLiteral(" 09:45")) << "the 16th trade at the top";
    EXPECT_EQ(deals.GetCell(2, 0).DisplayText(), QStringLiteral("115 B"));
    EXPECT_EQ(deals.GetCell(2, 1).DisplayText(), QStringLiteral("116 S"));
    EXPECT_EQ(deals.GetCell(0, 9).DisplayText(), QStringLiteral(" 09:54"));
    EXPECT_EQ(deals.GetCell(1, 9).DisplayText(), QStringLiteral("10.00"));
    EXPECT_EQ(deals.GetCell(2, 9).DisplayText(), QStringLiteral("500 B"));
    // The volume takes its colour from the side of the trade (B, S or -), while the price takes
    // its colour from the comparison with the previous close.
    EXPECT_EQ(Colour(deals.GetCell(2, 9)), kHigh);
    EXPECT_EQ(Colour(deals.GetCell(2, 1)), kLow);
    EXPECT_EQ(Colour(deals.GetCell(2, 2)), kEqual);
    EXPECT_EQ(Colour(deals.GetCell(1, 0)), kLow) << "9.95";
    EXPECT_EQ(Colour(deals.GetCell(1, 5)), kEqual) << "10.00";
    EXPECT_EQ(Colour(deals.GetCell(1, 8)), kHigh) << "10.03";

    // Each column is as wide as its widest text; the texts are drawn in their columns.
    const QFontMetrics metrics(scheme.scheme.FontFor(14, false, QStringLiteral("System")));
    // Measured with the font the scheme returns, so the expected widths hold on whatever font the
    // machine supplies.
    EXPECT_EQ(deals.columnWidths()[0], metrics.horizontalAdvance(QStringLiteral(" 09:45")));
    EXPECT_EQ(deals.columnWidths()[2], std::max(metrics.horizontalAdvance(QStringLiteral("500 B")),
                                                metrics.horizontalAdvance(QStringLiteral("123 S"))));
    // The columns are 5 pixels apart, so each left edge depends on the measured widths before it.
    const int priceLeft = deals.columnWidths()[0] + 5;
    const int volumeRight = priceLeft + deals.columnWidths()[1] + 5 + deals.columnWidths()[2];
    EXPECT_GT(countColor(image, kLow, QRect(priceLeft, 0, deals.columnWidths()[1], 16)), 5) << "9.95";
    // The bottom line starts at 9 * 16 = 144. Its price equals the previous close and so has
    // another colour, which leaves only the volume text to be counted.
    EXPECT_GT(countColor(image, kHigh, QRect(priceLeft, 144, volumeRight - priceLeft, 16)), 5) << "500 B";
    // Text spilling to the right of the volume column would show up here.
    EXPECT_EQ(countColor(image, kHigh, QRect(volumeRight + 1, 0, 180 - volumeRight - 1, 160)), 0);
    EXPECT_EQ(pixel(image, 0, 80), kFrame) << "the left border";
}

TEST_F(QuotePanelsTest, TradesPanelOfAnIndexFewTradesAndNoSlot)
{
    store::DetailSlot& slot = Show(1, 399001, QStringLiteral("深证成指"), protocol::kKindIndex);
    slot.ticks = {Tick(93000, '-', 9000, 1234), Tick(93100, 'B', 9010, 56789)};
    TestHost host(scheme.scheme, 180, 160);
    CDealInfoWnd deals(store.area());
    host.host.AttachRoot(&deals);
    host.host.Render();
    ASSERT_EQ(deals.visibleLines(), 2) << "fewer trades than lines";
    // For an index the volume is followed by 万 and the side letter is dropped, even for the second
    // trade, which has side B.
    EXPECT_EQ(deals.GetCell(2, 0).DisplayText(), QStringLiteral("1234万"));
    EXPECT_EQ(deals.GetCell(2, 1).DisplayText(), QStringLiteral("56789万"));
    EXPECT_EQ(deals.GetCell(1, 1).DisplayText(), QStringLiteral("9010.00"));

    store.area().currentSlot = -1;
    deals.Invalidate(ui::kInvalidateFore);
    const QImage image = host.host.Render().convertToFormat(QImage::Format_RGB32);
    // Each pixel must be background, so here even the left border goes, unlike in the quote panel,
    // which keeps its border without a slot.
    EXPECT_EQ(countColor(image, kBackground), 180 * 160) << "no slot: nothing drawn";
}

} // namespace
