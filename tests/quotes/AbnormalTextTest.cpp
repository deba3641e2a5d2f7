// The abnormal-movement texts: names, symbols and colours by kind, the description formats, the
// tooltip and the symbols drawn in a stock-list cell.

#include "ui/quotes/AbnormalText.h"
#include "platform/Gbk.h"
#include "store/DataAreas.h"
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace uitest;
using namespace quotes;

namespace {

// Builds the one record the tests feed to the text and drawing functions. The braces zero what is
// not set here. The kind is narrowed to a byte, so 255 is the largest a test can pass. The default
// time reads as 09:30:00, hours first without a leading zero.
protocol::AbnormalEvent event(int kind, float amount, float percent, float turnover,
                              std::int32_t time = 93000)
{
    protocol::AbnormalEvent e{};
    e.code = 600000;
    e.time = time;
    e.kind = std::uint8_t(kind);
    e.value9 = 77.0f; // never shown
    e.turnover = turnover;
    e.percent = percent;
    e.amount = amount;
    return e;
}

// Anti-aliased symbols: a pixel counts for a colour when it is mostly that colour.
int reddish(const QImage& image, QRect area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += c.red() > 120 && c.green() < 60 && c.blue() < 70;
        }
    return n;
}
int greenOrGrey(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Grey is judged by red and green being close, without a look at blue. The background
            // must fail both halves, since the caller expects zero over a whole filled image.
            n += (c.green() > 120 && c.red() < 60) || (c.red() > 90 && std::abs(c.red() - c.green()) < 20);
        }
    return n;
}

// DescribeEvent returns GBK bytes; decoding them first lets the tests compare with literals
// through toStdString(), which gives UTF-8.
QString described(const protocol::AbnormalEvent& e, float price)
{
    return platform::fromGbk(DescribeEvent(e, price));
}

struct DescriptionCase
{
    protocol::AbnormalEvent event;
    float price;
    const char* expected;
};

TEST(AbnormalText, DescriptionsOfEveryKind)
{
    const DescriptionCase cases[] = {
        {event(10, 500, -3, 1), 10, " 现价10.00,成交金额500.00万元,下跌3.00%"},
        {event(11, 812.25f, 4.5f, 1), 9.876f, "现价9.88,成交金额812.25万元,上涨4.50%"},
        {event(12, 100, 7.25f, 1), 3, "现价3.00,成交金额100.00万元,震幅7.25%"},
        {event(13, 100, 2, 12.5f), 3, "现价3.00,成交金额100.00万元,换手12.50%"},
        {event(14, 1234.5f, 3.2f, 1.1f), 10, "现价10.00,净流入1234.50万元,资金比3.20%,换手1.10%"},
        {event(15, -1234.5f, -3.2f, 1.1f), 10, "现价10.00,净流出1234.50万元,资金比3.20%,换手1.10%"},
        {event(16, 2500.9f, 1.5f, 0.5f), 10, "现价10.00,净买入2500手,资金比1.50%,换手0.50%"},
        {event(17, -2500.9f, -1.5f, 0.5f), 10, "现价10.00,净卖出2500手,资金比1.50%,换手0.50%"},
    };
    for (const DescriptionCase& c : cases)
        EXPECT_EQ(described(c.event, c.price).toStdString(), c.expected) << int(c.event.kind);
}

TEST(AbnormalText, KindsOutsideTheTableHaveNoText)
{
    // 9 and 18 are the neighbours of the described range 10 to 17; 0 and 255 are the ends of the
    // byte that holds the kind.
    for (int kind : {0, 9, 18, 255}) {
        EXPECT_TRUE(DescribeEvent(event(kind, 1, 1, 1), 1).isEmpty()) << kind;
        EXPECT_TRUE(EventKindName(kind).isEmpty());
        EXPECT_TRUE(EventKindSymbol(kind).isEmpty());
        EXPECT_FALSE(EventKindColour(kind).has_value());
    }
    EXPECT_EQ(EventKindName(10), QStringLiteral("大幅下跌"));
    EXPECT_EQ(EventKindSymbol(12), QStringLiteral("◎"));
    EXPECT_EQ(EventKindColour(15), settings::ColorKey::Low);
}

TEST(AbnormalText, AHugeDescriptionIsCutOnAWholeCharacter)
{
    for (float amount : {3e38f, -3e38f, 1e20f}) {
        for (int kind = 10; kind <= 17; ++kind) {
            // 3e38 is close to the largest float and prints as 39 digits plus decimals, so the
            // price alone takes over 40 of the 59 bytes allowed.
            const QByteArray text = DescribeEvent(event(kind, amount, 3e38f, 3e38f), 3e38f);
            EXPECT_LE(text.size(), 59) << kind;
            // The lower bound shows that the text is shortened, not dropped.
            EXPECT_GT(text.size(), 50) << kind;
            // A Chinese character takes two bytes in GBK. A cut between them would leave a lone
            // lead byte, which decodes to U+FFFD.
            EXPECT_FALSE(platform::fromGbk(text).contains(QChar(0xFFFD))) << kind;
            EXPECT_TRUE(described(event(kind, amount, 3e38f, 3e38f), 3e38f).contains(QStringLiteral("现价")));
        }
    }
    // Truncation of the lots saturates instead of overflowing.
    EXPECT_TRUE(described(event(16, 1e12f, 1, 1), 1).contains(QStringLiteral("净买入2147483647手")));
    EXPECT_TRUE(described(event(17, -1e12f, 1, 1), 1).contains(QStringLiteral("净卖出2147483647手")));
    // Kind 17 turns the sign round, so a positive amount shows up with a minus. The limit is the
    // same on both sides: 2147483647, the largest 32-bit integer.
    EXPECT_TRUE(described(event(17, 1e12f, 1, 1), 1).contains(QStringLiteral("净卖出-2147483647手")));
}

TEST(AbnormalText, TooltipHasOneLinePerEvent)
{
    // Kind 99 has no text and must leave no blank line behind: three events give two lines. The
    // time loses its seconds, so 93512 is shown as 09:35.
    const std::vector<protocol::AbnormalEvent> events{event(11, 100, 2, 1, 93512), event(99, 1, 1, 1, 100000),
                                                      event(16, 2500.9f, 1.5f, 0.5f, 101500)};
    const QString tip = EventTooltip(events, 10.0f);
    const QStringList lines = tip.split(QStringLiteral("\r\n"));
    // Fatal on purpose: the checks below index both lines.
    ASSERT_EQ(lines.size(), 2) << tip.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("09:35 大幅上涨 现价10.00,")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("10:15 大单买入 现价10.00,净买入2500手")));
    EXPECT_FALSE(tip.endsWith(QStringLiteral("\n")));
    EXPECT_TRUE(EventTooltip(std::span<const protocol::AbnormalEvent>(), 1).isEmpty());
}

TEST(AbnormalText, SymbolsAreDrawnInTheirColoursOneBoxEach)
{
    TestScheme scheme;
    store::QuoteLine line;
    // Kind 3 has no symbol. It sits in second place so that a gap left for it would push the later
    // symbols out of the boxes checked below.
    line.events = {event(11, 1, 1, 1), event(3, 1, 1, 1), event(14, 1, 1, 1), event(16, 1, 1, 1)};
    CAbnormalDraw draw(&line, scheme.scheme);
    AbstractItem cell(draw.Clone());
    QImage image(80, 20, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is filled before anything is counted.
    image.fill(kBackground);
    QPainter p(&image);
    DrawCell(p, cell, {0, 0, 80, 20}, 0, scheme.scheme);
    p.end();
    // Boxes of 12 pixels from x = 5: three symbols, the unknown kind skipped without a gap.
    for (int k = 0; k < 3; ++k)
        EXPECT_GT(reddish(image, QRect(5 + 12 * k, 0, 12, 20)), 0) << k;
    // Three boxes end at 5 + 3 × 12 = 41; from column 42 on nothing may be drawn.
    EXPECT_EQ(reddish(image, QRect(42, 0, 38, 20)), 0);
    EXPECT_EQ(greenOrGrey(image), 0);

    store::QuoteLine empty;
    CAbnormalDraw none(&empty, scheme.scheme);
    QImage blank(80, 20, QImage::Format_ARGB32_Premultiplied);
    blank.fill(kBackground);
    QPainter q(&blank);
    // Draw is called directly here, without a cell around it: with no events, all 1600 pixels must
    // keep the background.
    none.Draw(q, {0, 0, 80, 20}, 0);
    q.end();
    EXPECT_EQ(countColor(blank, kBackground), 80 * 20);
}

} // namespace
