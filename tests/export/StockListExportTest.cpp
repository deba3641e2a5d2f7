// "导出数据…" of the stock list: every line of the category, not only those on screen, each
// cell as the table shows it, read back from the written file.

#include "tests/quotes/QuoteTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/quotes/QuoteIds.h"
#include "ui/quotes/WndStockList.h"

#include <QMenu>

#include <gtest/gtest.h>

using namespace quotetest;

namespace {

// The list is driven through OnCommand and ExportTo without a file dialog, so the test names the
// path itself. Two categories are exported in turn to that path, and the second header is measured
// against the first.
TEST(StockListExport, EveryLineAsShownWithTheHiddenColumnsLeftOut)
{
    uitest::TestScheme scheme;
    platform::ManualClock clock;
    store::MarketStore store;
    CaptureSender sender;
    addSecurities(store, {security(0, 600000, QStringLiteral("浦发银行"), "PFYH", protocol::kKindAShare),
                          security(0, 600036, QStringLiteral("招商银行"), "ZSYH", protocol::kKindAShare),
                          security(0, 600519, QStringLiteral("贵州茅台"), "GZMT", protocol::kKindAShare)});
    // These numbers give the cells checked below: 10.5 against 10 is a rise of 5.00 percent, and
    // 123456789 in units of ten thousand is 12345.6789, shown as 12345.68. The other two
    // securities get no quote.
    setQuote(store, 0, 600000, {10, 10.5f, 10.6f, 9.9f, 123456789.0f, 1000});
    quotes::CWndStockList host(scheme.scheme, store, &sender, nullptr, clock, {60000, 30});
    // With three securities in the category, an export limited to the visible lines would write
    // three lines with its header instead of four.
    host.resize(1200, 16 + 2 * 20 + quotes::kToolbarHeight); // two lines on screen
    host.show();
    host.OnCommand(quotes::ID_SH_A);

    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("list.csv"));
    ASSERT_TRUE(host.ExportTo(path));
    const QByteArray bytes = testsupport::readAll(path);
    // These three bytes are the UTF-8 byte order mark. They have to be cut off before the split,
    // or they would stick to the first caption and the header comparison would fail.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << "the header and all three securities";
    const QStringList header = lines[0].split(u',');
    EXPECT_EQ(header.size(), quotes::kStockListColumnCount);
    EXPECT_EQ(header.mid(0, 3),
              (QStringList{QStringLiteral("顺序"), QStringLiteral("代码"), QStringLiteral("名字")}));
    EXPECT_TRUE(header.contains(QStringLiteral("涨幅(%)")));
    EXPECT_TRUE(header.contains(QStringLiteral("总成交额(万)")));

    // Finds the column by its caption, so the checks don't depend on column order. value() gives
    // an empty string when the caption is missing or the line is short, which fails the comparison
    // instead of indexing out of range.
    const auto cell = [&](int line, const QString& caption) {
        return lines[line].split(u',').value(header.indexOf(caption));
    };
    int pf = 0;
    for (int i = 1; i < lines.size(); ++i)
        pf = cell(i, QStringLiteral("代码")) == QStringLiteral("600000") ? i : pf;
    ASSERT_GT(pf, 0);
    EXPECT_EQ(cell(pf, QStringLiteral("名字")), QStringLiteral("浦发银行"));
    EXPECT_EQ(cell(pf, QStringLiteral("最新")), QStringLiteral("10.50"));
    EXPECT_EQ(cell(pf, QStringLiteral("涨幅(%)")), QStringLiteral("5.00"));
    EXPECT_EQ(cell(pf, QStringLiteral("总成交额(万)")), QStringLiteral("12345.68"));
    const int other = pf == 1 ? 2 : 1;
    EXPECT_EQ(cell(other, QStringLiteral("最新")), QStringLiteral("-")) << "0 is shown as -";

    // The index lists hide some columns; the export leaves them out too.
    host.OnCommand(quotes::ID_SH_INDEX);
    ASSERT_TRUE(host.ExportTo(path));
    const QStringList indexHeader =
        QString::fromUtf8(testsupport::readAll(path).mid(3)).split(u'\n').front().split(u',');
    EXPECT_LT(indexHeader.size(), header.size());

    // The menu offers it.
    bool offered = false;
    // findChildren searches all levels below the host, and the caption and the command id must
    // match on the same action.
    for (QMenu* menu : host.findChildren<QMenu*>())
        for (QAction* a : menu->actions())
            offered = offered || (a->text() == QStringLiteral("导出数据…") &&
                                  a->data().toInt() == quotes::ID_EXPORT_DATA);
    EXPECT_TRUE(offered);
}

} // namespace
