// "导出数据…" of the K-line chart's menu: the file written through the menu, read back against
// the bars the chart shows and the indicator values it drew, for the tabs that add lines and for
// a scrolled window. "预警设置…" of the same menu hands over the chart's security.

#include "ui/workbench/ChartExport.h"
#include "store/BarAssembly.h"
#include "tests/charts/KLineTestSupport.h"
#include "tests/quotes/QuoteTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/quotes/QuoteIds.h"
#include "ui/quotes/WndQuotation.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include <gtest/gtest.h>

#include <optional>

using namespace quotetest;

namespace {

constexpr int kBars = 400;

class ChartExport : public ::testing::Test
{
protected:
    ChartExport() : host(scheme.scheme, store, sender, nullptr, clock, {60000})
    {
        clock.setLocal(2024, 10, 16, 16, 0, 0);
        addSecurities(store, {security(klinetest::kMarket, klinetest::kCode, QStringLiteral("浦发银行"),
                                       "PFYH", protocol::kKindAShare)});
        host.resize(1000, 600);
        host.SetSecurity(*store.Security(klinetest::kMarket, klinetest::kCode), -1);
        host.show();
        host.ShowKLineSet(store::kPeriodDay);
        // After the reload, which empties the cache.
        klinetest::putDaily(store, klinetest::walk(QDate(2024, 10, 15), kBars), true);
        host.Render();
        host.chartExport().setFileChooser([this] { return path; });
    }
    QAction* menuItem(int id) const
    {
        for (QAction* action : host.klineMenu()->actions())
            if (action->data().toInt() == id)
                return action;
        return nullptr;
    }
    // Exports through the menu and reads the file back: the lines split into fields.
    std::vector<QStringList> exportThroughMenu()
    {
        QAction* item = menuItem(quotes::ID_EXPORT_CHART_DATA);
        EXPECT_NE(item, nullptr);
        if (!item)
            return {};
        EXPECT_EQ(item->text(), QStringLiteral("导出数据…"));
        item->trigger();
        const QByteArray bytes = testsupport::readAll(path);
        EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
        std::vector<QStringList> rows;
        for (const QString& line : QString::fromUtf8(bytes.mid(3)).split(u'\n', Qt::SkipEmptyParts))
            rows.push_back(line.split(u','));
        return rows;
    }
    // Every row against the chart: its bar (oldest first) and each column's drawn value.
    void expectChartValues(const std::vector<QStringList>& rows, const QStringList& indicators)
    {
        ui::CKLineWnd& chart = host.canvas().klineChart();
        const int shown = std::min(int(chart.bars().size()), chart.windowEnd() - chart.windowFirst());
        ASSERT_GT(shown, 0);
        ASSERT_EQ(int(rows.size()), shown + 1);
        const QStringList& header = rows[0];
        ASSERT_EQ(header.mid(0, 7),
                  (QStringList{QStringLiteral("date"), QStringLiteral("open"), QStringLiteral("high"),
                               QStringLiteral("low"), QStringLiteral("close"), QStringLiteral("volume"),
                               QStringLiteral("amount")}));
        // The column of each line of the indicators, in their order.
        const analysis::IndicatorTable& table = store.area().klineIndicators;
        struct Column
        {
            const analysis::IndicatorLine* line;
            int field;
        };
        std::vector<Column> columns;
        int field = 7;
        for (const QString& key : indicators) {
            const analysis::IndicatorDef* def = table.Get(key);
            ASSERT_NE(def, nullptr) << key.toStdString();
            ASSERT_FALSE(def->lines.empty()) << key.toStdString();
            for (std::size_t k = 0; k < def->lines.size(); ++k) {
                const analysis::IndicatorLine& line = def->lines[k];
                ASSERT_LT(field, header.size());
                // As tulve-cli names them: a line without a name by its number.
                EXPECT_EQ(header[field],
                          def->name + u'.' + (line.name.isEmpty() ? QString::number(k + 1) : line.name));
                columns.push_back({&line, field++});
            }
        }
        EXPECT_EQ(header.size(), field) << "a column of a line not shown";
        for (const Column& c : columns)
            EXPECT_FALSE(rows.back()[c.field].isEmpty()) << "the newest bar has every line's value";
        for (int i = 0; i < shown; ++i) {
            const QStringList& row = rows[std::size_t(shown - i)]; // bar i is newest first
            const protocol::ChartBar& bar = chart.bars()[std::size_t(i)];
            SCOPED_TRACE(+bar.kline.date); // a copy: the bars are packed
            ASSERT_EQ(row.size(), header.size());
            EXPECT_EQ(row[0], QString::number(+bar.kline.date));
            EXPECT_EQ(row[4], QString::number(double(+bar.kline.close), 'f', 2));
            EXPECT_EQ(row[5], QString::number(+bar.kline.volume));
            for (const Column& c : columns) {
                const float v = std::size_t(i) < c.line->values.size() ? c.line->values[std::size_t(i)] : NAN;
                EXPECT_EQ(row[c.field], std::isfinite(v) ? QString::number(double(v), 'f', 4) : QString());
            }
        }
    }
    int tabOf(const QString& caption)
    {
        const auto& tabs = host.canvas().indexPane().tabs().tabs();
        for (std::size_t i = 0; i < tabs.size(); ++i)
            if (tabs[i].text == caption)
                return int(i);
        return -1;
    }

    uitest::TestScheme scheme;
    platform::ManualClock clock;
    store::MarketStore store;
    CaptureSender sender;
    quotes::CWndQuotation host;
    testsupport::TempDir dir;
    QString path = dir.file(QStringLiteral("chart.csv"));
};

TEST_F(ChartExport, TheShownBarsWithTheLinesOfEachPane)
{
    // The overlay, VOLMA and the pane's tab; a tab that is the overlay adds no second copy.
    const struct
    {
        const char* tab;
        QStringList indicators;
    } cases[] = {
        {"MACD", {QStringLiteral("MA"), QStringLiteral("VOLMA"), QStringLiteral("MACD")}},
        {"KDJ", {QStringLiteral("MA"), QStringLiteral("VOLMA"), QStringLiteral("KDJ")}},
        {"EMA", {QStringLiteral("EMA"), QStringLiteral("VOLMA")}},
        {"MA", {QStringLiteral("MA"), QStringLiteral("VOLMA")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        const int tab = tabOf(QString::fromLatin1(c.tab));
        ASSERT_GE(tab, 0);
        host.canvas().indexPane().Select(tab);
        host.Render();
        expectChartValues(exportThroughMenu(), c.indicators);
    }
}

TEST_F(ChartExport, AScrolledWindowExportsTheBarsOnScreen)
{
    ui::CKLineWnd& chart = host.canvas().klineChart();
    const int window = chart.windowEnd() - chart.windowFirst();
    ASSERT_GT(window, 10);
    chart.SetBarWindow(40, 40 + window);
    host.Render();
    ASSERT_EQ(chart.windowFirst(), 40);
    const std::vector<QStringList> rows = exportThroughMenu();
    expectChartValues(rows, {QStringLiteral("MA"), QStringLiteral("VOLMA")});
    // The newest row is the window's first bar, 40 bars before the newest one held.
    const std::vector<protocol::DailyKLine> held = klinetest::walk(QDate(2024, 10, 15), kBars);
    EXPECT_EQ(rows.back()[0], QString::number(+held[40].date));
}

TEST_F(ChartExport, AFileThatCannotBeWrittenIsReported)
{
    std::vector<QString> shown;
    host.chartExport().setMessageHandler([&](const QString& text) { shown.push_back(text); });
    path = dir.file(QStringLiteral("no-such-folder/chart.csv"));
    menuItem(quotes::ID_EXPORT_CHART_DATA)->trigger();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown.front().contains(path));
}

TEST_F(ChartExport, ThePriceAlertItemHandsOverTheChartsSecurity)
{
    QAction* item = menuItem(quotes::ID_CHART_PRICE_ALERT);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isVisible()) << "nothing handles it yet";
    std::optional<protocol::SecurityRecord> asked;
    host.setAlertHandler([&](const protocol::SecurityRecord& record) { asked = record; });
    EXPECT_TRUE(item->isVisible());
    EXPECT_EQ(item->text(), QStringLiteral("预警设置…"));
    item->trigger();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->market, klinetest::kMarket);
    EXPECT_EQ(+asked->base.code, klinetest::kCode);
}

} // namespace
