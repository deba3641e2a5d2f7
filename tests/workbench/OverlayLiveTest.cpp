// The overlaid security in the quote main window against the in-process marketsim: "叠加品种…" in
// the K-line chart's menu opens the keyboard wizard, typing an index's code and Enter overlays it,
// its history arrives through the chart's requests and the line is drawn on the price pane;
// "取消叠加" removes it.

#include "tests/shell/MainTestSupport.h"
#include "ui/quotes/OverlayPicker.h"
#include "ui/quotes/WndQuotation.h"
#include "ui/quotes/WndStockList.h"

#include <QMenu>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Runs each test with the main window already shown. The base SetUp comes first because
// startMainShown builds on the fixture it prepares.
class LiveOverlay : public maintest::MainFixture
{
protected:
    void SetUp() override
    {
        MainFixture::SetUp();
        startMainShown();
    }
    // Finds an action by its exact text in the K-line menu and gives nullptr when there is none,
    // so callers assert on the result before triggering it.
    QAction* menuItem(const QString& text)
    {
        for (QAction* action : window->quotation().klineMenu()->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }
};

TEST_F(LiveOverlay, TheMenuPicksAnIndexThroughTheWizardAndItsLineIsDrawn)
{
    // The index to overlay: the first index of Shanghai.
    std::optional<protocol::SecurityRecord> index;
    {
        store::SecuritySeries& table = store.Securities(protocol::kMarketShanghai);
        // The table is scanned under its lock, and the record is copied out so that it stays
        // usable once the lock is released.
        std::lock_guard lock(table);
        for (std::int32_t i = 0; i < table.Count() && !index; ++i)
            if (table.At(i)->base.kindBits & protocol::kKindIndex)
                index = *table.At(i);
    }
    ASSERT_TRUE(index) << "the simulator lists no Shanghai index";

    quotes::CWndStockList& list = window->stockList();
    list.list().Select(1, 0);
    press(&list, Qt::Key_Return);
    quotes::CWndQuotation& quotation = window->quotation();
    ASSERT_TRUE(quotation.isVisible());
    press(&quotation, Qt::Key_F5);
    ui::CKLineWnd& chart = quotation.canvas().klineChart();
    // Each poll repaints before looking, so the bars tested are those of a fresh paint.
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            quotation.repaint();
            return !chart.bars().empty();
        },
        std::chrono::seconds(60)))
        << "the K-line chart got no bars";

    QAction* remove = menuItem(QStringLiteral("取消叠加"));
    ASSERT_TRUE(remove);
    QAction* pick = menuItem(QStringLiteral("叠加品种…"));
    ASSERT_TRUE(pick);
    pick->trigger();
    ASSERT_TRUE(quotation.overlayPicker());
    quotes::CWndKeyWizard& wizard = quotation.overlayPicker()->wizard();
    ASSERT_TRUE(wizard.isVisible());
    // The code is padded to six digits, so 1 is typed as 000001. Qt's digit keys are consecutive,
    // which makes Key_0 + 6 the key for '6'; the character goes along as the event's text.
    for (const QChar c : QString::asprintf("%06d", index->base.code))
        press(&wizard.edit(), Qt::Key_0 + (c.unicode() - u'0'), Qt::NoModifier, QString(c));
    const quotes::WizardEntry wanted = quotes::WizardEntry::FromSecurity(*index);
    const auto& results = wizard.list().results();
    const auto at = std::find(results.begin(), results.end(), wanted);
    ASSERT_NE(at, results.end()) << "the wizard did not list the index";
    // One Down for each entry ahead of the wanted one: an index listed third takes two. This
    // counts on the selection starting at the first row and on the results staying unchanged
    // meanwhile, as both iterators point into them.
    for (auto k = results.begin(); k != at; ++k)
        press(&wizard.edit(), Qt::Key_Down);
    press(&wizard.edit(), Qt::Key_Return);
    EXPECT_FALSE(wizard.isVisible());

    workbench::COverlaySecurity& overlay = quotation.canvas().overlaySecurity();
    ASSERT_TRUE(overlay.active());
    EXPECT_EQ(+overlay.security()->code, +index->base.code); // a copy: records are packed
    EXPECT_EQ(overlay.security()->market, index->market);
    // Bars without an overlay value hold a non-finite number. A base bar and more than half the
    // values finite are required: of 150 values, at least 76.
    const auto drawn = [&] {
        quotation.repaint();
        int finite = 0;
        for (const float v : overlay.values())
            finite += std::isfinite(v) ? 1 : 0;
        return overlay.baseIndex() >= 0 && finite > int(overlay.values().size()) / 2;
    };
    ASSERT_TRUE(testsupport::waitFor(drawn, std::chrono::seconds(60))) << "the overlay's bars never came";

    // At the base bar the line starts on the main close; its vertex there has the line's colour.
    const int base = overlay.baseIndex();
    const float start = overlay.values()[std::size_t(base)];
    EXPECT_FLOAT_EQ(start, +chart.bars()[std::size_t(base)].kline.close);
    const QImage image = quotation.Render();
    const ui::CUICoordinate& price = chart.priceCoordinate();
    const float ratio = float(image.devicePixelRatio());
    // The base counts from the window's first bar, so windowFirst is added to get the chart's
    // position; the extra 0.5 aims at the middle of the bar.
    const ui::ChartPoint p = price.ValueToPixel(float(chart.windowFirst() + base) + 0.5f, start);
    const QPoint vertex(price.rect().left + int(p.x), price.rect().top + int(p.y));
    // The vertex is in logical pixels and the image in device pixels: at a ratio of 2, (100, 50)
    // is read at (200, 100).
    EXPECT_EQ(image.pixelColor(vertex * ratio), scheme.scheme.color(settings::ColorKey::PreDefined6));
    bool labelled = false;
    for (const ui::LegendItem& item : price.LegendItems())
        labelled = labelled || item.text.startsWith(overlay.name() + u' ');
    EXPECT_TRUE(labelled);
    picture(&quotation, QStringLiteral("overlay-live.png"));

    // The menu is really opened, so the item's state is read as the user would find it.
    window->quotation().klineMenu()->popup(quotation.mapToGlobal(QPoint(10, 10)));
    EXPECT_TRUE(remove->isEnabled());
    window->quotation().klineMenu()->hide();
    remove->trigger();
    EXPECT_FALSE(overlay.active());
    EXPECT_FALSE(store.overlaidSecurity());
    // The series are read after a new paint, so they reflect the chart without the overlay.
    quotation.repaint();
    for (const ui::ChartSeries& s : price.series())
        EXPECT_NE(s.pen, settings::ColorKey::PreDefined6);
}

} // namespace
