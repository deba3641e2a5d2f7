/*
 * Fills the status strip with fixed market figures and checks the cells it lays out and the pixels
 * it paints. The strip helper sets size, figures, user and connection state; cells() then returns
 * texts, rectangles and colours in a fixed order: user name, its label, the status label and the
 * state at the right edge, then the indices from the left. The tests look cells up by text with
 * find or by position, and the paint test uses the same rectangles to know where to look in the
 * rendered image.
 */
#include "messages/StatusBarWnd.h"
#include "tests/messages/FrameTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

using messages::CStatusBarWnd;
using messages::StatusCell;
using namespace frametest;

namespace {

const QColor kRed(192, 0, 0);
const QColor kGreen(0, 120, 0);
const QColor kBlack(0, 0, 0);
const QColor kAmount(255, 162, 0);
const QColor kFace(240, 240, 240);

// The previous closes are fixed at 3200 and 10500, so the latest values decide change, percentage
// and colour: 3245.67 gives 45.67 and 45.67 / 3200 = 1.43%, while 10480.12 gives -19.88 and
// -0.19%.
protocol::MarketSummary summary(float shLast, float szLast)
{
    protocol::MarketSummary s{};
    s.markets[0].prevClose = 3200.0f;
    s.markets[0].last = shLast;
    s.markets[0].figure20 = 4.5f;
    s.markets[0].figure24 = 12.3f;
    s.markets[1].prevClose = 10500.0f;
    s.markets[1].last = szLast;
    s.markets[1].figure20 = 3.25f;
    s.markets[1].figure24 = 8.1f;
    return s;
}

std::vector<QString> texts(const std::vector<StatusCell>& cells)
{
    std::vector<QString> out;
    for (const StatusCell& c : cells)
        out.push_back(c.text);
    return out;
}

// Returns the first exact match, so "0.00" does not hit "0.00%", or null when there is none. The
// pointer leads into the given vector, so callers keep the result of cells() in a variable while
// they use it.
const StatusCell* find(const std::vector<StatusCell>& cells, const QString& text)
{
    for (const StatusCell& c : cells) {
        if (c.text == text)
            return &c;
    }
    return nullptr;
}

std::unique_ptr<CStatusBarWnd> strip(int width, const protocol::MarketSummary& s, const QString& user,
                                     bool connected)
{
    auto w = std::make_unique<CStatusBarWnd>();
    w->resize(width, CStatusBarWnd::kHeight);
    w->setSummary(s);
    w->setUserName(user);
    w->setConnected(connected);
    return w;
}

} // namespace

TEST(StatusBarWndTest, NarrowStripShowsThreeValuesPerIndex)
{
    auto w = strip(900, summary(3245.67f, 10480.12f), QStringLiteral("张三"), false);
    const auto cells = w->cells();
    const std::vector<QString> expected = {
        QStringLiteral("张三"),     QStringLiteral("用户："),   QStringLiteral("状态："),
        QStringLiteral("已断开"),   QStringLiteral("上证指数"), QStringLiteral("3245.67"),
        QStringLiteral("45.67"),    QStringLiteral("1.43%"),    QStringLiteral("深证指数"),
        QStringLiteral("10480.12"), QStringLiteral("-19.88"),   QStringLiteral("-0.19%"),
    };
    EXPECT_EQ(texts(cells), expected);

    // Areas of N = (900 - 340) / 2 = 280 from x = 10; values right after the 80-pixel name.
    EXPECT_EQ(find(cells, QStringLiteral("上证指数"))->rect, QRect(10, 0, 80, 19));
    EXPECT_EQ(find(cells, QStringLiteral("深证指数"))->rect, QRect(290, 0, 80, 19));
    const QFontMetrics fm(w->stripFont());
    const StatusCell* last = find(cells, QStringLiteral("3245.67"));
    EXPECT_EQ(last->rect, QRect(90, 0, fm.horizontalAdvance(QStringLiteral("3245.67")) + 8, 19));
    EXPECT_EQ(find(cells, QStringLiteral("45.67"))->rect.left(), last->rect.right() + 1);
    EXPECT_EQ(last->color, kRed);
    EXPECT_EQ(find(cells, QStringLiteral("1.43%"))->color, kRed);
    EXPECT_EQ(find(cells, QStringLiteral("-19.88"))->color, kGreen);
    EXPECT_EQ(find(cells, QStringLiteral("10480.12"))->color, kGreen);

    // Right block: the name in a box as wide as its text, 10 pixels from the edge.
    const int u = fm.horizontalAdvance(QStringLiteral("张三"));
    EXPECT_EQ(cells[0].rect, QRect(900 - 10 - u, 0, u, 19));
    // Built from right to left without gaps: the 36-pixel user label ends where the name starts,
    // the 44-pixel state ends at l, and the status label runs from l - 80 to l - 44.
    const int l = 900 - 10 - u - 36;
    EXPECT_EQ(cells[1].rect, QRect(l, 0, 36, 19));
    EXPECT_EQ(cells[2].rect, QRect(l - 80, 0, 36, 19));
    EXPECT_EQ(cells[3].rect, QRect(l - 44, 0, 44, 19));
    EXPECT_EQ(cells[3].color, kRed);

    // 979 pixels is still narrow: N = 319.
    auto w979 = strip(979, summary(3245.67f, 10480.12f), QStringLiteral("张三"), false);
    EXPECT_EQ(w979->cells().size(), expected.size());
}

TEST(StatusBarWndTest, WideStripAddsTheAmountCells)
{
    // Shanghai's latest value equals its previous close, which gives a zero change in black rather
    // than red or green.
    auto w = strip(1200, summary(3200.0f, 10480.12f), QStringLiteral("张三"), true);
    const auto cells = w->cells();
    // Within an index, figure24 comes before figure20: 12.30 and then 4.50.
    const std::vector<QString> expected = {
        QStringLiteral("张三"),   QStringLiteral("用户："),   QStringLiteral("状态："),
        QStringLiteral("已连接"), QStringLiteral("上证指数"), QStringLiteral("3200.00"),
        QStringLiteral("0.00"),   QStringLiteral("0.00%"),    QStringLiteral("12.30亿"),
        QStringLiteral("4.50亿"), QStringLiteral("深证指数"), QStringLiteral("10480.12"),
        QStringLiteral("-19.88"), QStringLiteral("-0.19%"),   QStringLiteral("8.10亿"),
        QStringLiteral("3.25亿"),
    };
    EXPECT_EQ(texts(cells), expected);
    // (1200 - 340) / 2 would be 430, but an area is capped at 320, so the second one starts at 10
    // + 320.
    EXPECT_EQ(find(cells, QStringLiteral("深证指数"))->rect.left(), 330);
    EXPECT_EQ(find(cells, QStringLiteral("3200.00"))->color, kBlack);
    EXPECT_EQ(find(cells, QStringLiteral("0.00"))->color, kBlack);
    EXPECT_EQ(find(cells, QStringLiteral("12.30亿"))->color, kAmount);
    EXPECT_EQ(find(cells, QStringLiteral("3.25亿"))->color, kAmount);
}

// A latest value of zero or below counts as absent: no price, change, percentage or amount follows
// the name, in the narrow layout as in the wide one.
TEST(StatusBarWndTest, IndexWithoutLatestValueShowsItsNameAlone)
{
    for (int width : {900, 1200}) {
        auto w = strip(width, summary(3245.67f, 0.0f), QStringLiteral("张三"), true);
        const auto cells = w->cells();
        ASSERT_EQ(cells.back().text, QStringLiteral("深证指数")) << width;
        EXPECT_TRUE(find(cells, QStringLiteral("3245.67")));
    }
    auto none = strip(1200, summary(0.0f, -5.0f), QString(), false);
    // An empty user name still takes its cell, so the positions of the others in the list do not
    // shift.
    const std::vector<QString> expected = {QString(),
                                           QStringLiteral("用户："),
                                           QStringLiteral("状态："),
                                           QStringLiteral("已断开"),
                                           QStringLiteral("上证指数"),
                                           QStringLiteral("深证指数")};
    EXPECT_EQ(texts(none->cells()), expected);
}

TEST(StatusBarWndTest, NoCellLeavesItsIndexArea)
{
    // Large figures do not fit a 320-pixel area: what does not fit is left out, never drawn into
    // the neighbouring area.
    protocol::MarketSummary big = summary(3245.67f, 10480.12f);
    big.markets[0].figure20 = 98765.43f;
    big.markets[0].figure24 = 123456.78f;
    for (int width : {420, 600, 700, 900, 979, 980, 1200, 2400}) {
        SCOPED_TRACE(width);
        auto w = strip(width, big, QStringLiteral("张三"), true);
        const auto cells = w->cells();
        // The widths give areas of 40 pixels at 420, 319 at 979 and the full 320 from 980 on,
        // where the cap takes over.
        const int area = std::min((width - 340) / 2, 320);
        int index = -1;
        int nextLeft = 0;
        for (const StatusCell& c : cells) {
            if (c.text == u"上证指数" || c.text == u"深证指数") {
                ++index;
                nextLeft = c.rect.right() + 1;
                EXPECT_EQ(c.rect.left(), 10 + index * area);
                continue;
            }
            // The user and status cells come first in the list and belong to no index area.
            if (index < 0)
                continue;
            EXPECT_EQ(c.rect.left(), nextLeft) << c.text.toStdString();
            // The limit is the last pixel of the area; for the first one at width 900 that is 10 +
            // 280 - 1 = 289.
            EXPECT_LE(c.rect.right(), 10 + (index + 1) * area - 1) << c.text.toStdString();
            nextLeft = c.rect.right() + 1;
        }
        EXPECT_EQ(index, 1);
    }
}

TEST(StatusBarWndTest, PaintsConnectionStateAndCutsLongUserName)
{
    const QString longName = QStringLiteral("一个非常非常长的用户名字用来测试截断");
    auto w = strip(900, summary(3245.67f, 10480.12f), longName, false);
    const auto cells = w->cells();
    // The name box is at most 140 pixels wide and still keeps 10 from the edge: 900 - 10 - 140 =
    // 750.
    EXPECT_EQ(cells[0].rect, QRect(900 - 150, 0, 140, 19));
    EXPECT_EQ(cells[1].rect.right() + 1, 750);

    QImage img = render(w.get());
    // Background between the blocks: the index areas end at 10 + 2 * 280 = 570 and the status
    // label starts at 750 - 36 - 80 = 634.
    EXPECT_EQ(pixel(img, 600, 9), kFace);
    EXPECT_EQ(pixel(img, 899, 0), kFace);
    // The name is red up to its 140-pixel box and not beyond it.
    EXPECT_TRUE(anyPixel(img, QRect(750, 0, 140, 19), kRed, 40));
    EXPECT_FALSE(anyPixel(img, QRect(890, 0, 10, 19), kRed, 80));
    // "已断开" in red, the indices' values in red and green.
    EXPECT_TRUE(anyPixel(img, cells[3].rect, kRed, 40));
    EXPECT_TRUE(anyPixel(img, find(cells, QStringLiteral("3245.67"))->rect, kRed, 40));
    EXPECT_TRUE(anyPixel(img, find(cells, QStringLiteral("-19.88"))->rect, kGreen, 40));
    EXPECT_FALSE(anyPixel(img, find(cells, QStringLiteral("-19.88"))->rect, kRed, 60));

    EXPECT_EQ(cells[3].text, QStringLiteral("已断开"));
    w->setConnected(true);
    EXPECT_EQ(w->cells()[3].text, QStringLiteral("已连接"));
    const QImage connected = render(w.get());
    // Compares the same part of both images: setConnected has to reach the painting, not just the
    // cell list.
    EXPECT_NE(connected.copy(cells[3].rect), img.copy(cells[3].rect));
}

TEST(StatusBarWndTest, RendersArtifact)
{
    auto wide = strip(1200, summary(3245.67f, 10480.12f), QStringLiteral("研究员张三"), true);
    auto narrow =
        strip(900, summary(3190.2f, 0.0f), QStringLiteral("一个非常非常长的用户名字用来测试截断"), false);
    QImage sheet(1200, 19 * 2 + 12, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    p.drawImage(0, 0, render(wide.get()));
    p.drawImage(0, 19 + 12, render(narrow.get()));
    p.end();
    ASSERT_TRUE(sheet.save(testsupport::artifactsDir() + QStringLiteral("/status-strip.png")));
}
