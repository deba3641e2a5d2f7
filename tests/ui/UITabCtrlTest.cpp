/*
 * Checks a tab strip's mouse selection and its drawing. The fixture nests a strip of three
 * 40-pixel tabs in a panel under the root; clicks are dispatched at the root as raw messages, and
 * the panel logs the change events that reach it. The drawing test reads borders and text colours
 * from a rendered image.
 */
#include "tests/ui/UiTestSupport.h"

#include "ui/framework/UITabCtrl.h"

#include <gtest/gtest.h>

using namespace uitest;

namespace {

// Text edges are blended, so colours are judged by channel ranges. Blue below 45 here and above 65
// in greyish keeps a pixel from counting as both.
bool yellowish(const QColor& c)
{
    return c.red() > 100 && c.blue() < 45 && std::abs(c.red() - c.green()) < 40;
}
bool greyish(const QColor& c)
{
    return c.red() > 70 && c.blue() > 65 && std::abs(c.red() - c.blue()) < 40;
}

// A panel at (10,5)-(290,35) holding a strip of three tabs at its top, drawn like the indicator
// pane's (no back buffer of its own).
class TabStrip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host.host.AttachRoot(&root);
        root.AddChild(&panel, {10, 5, 290, 35}, ui::kBufferBoth);
        for (const char* text : {"MA", "EMA", "MACD"})
            tabs.AddTab(QLatin1String(text), 40);
        panel.AddChild(&tabs, {0, 0, 200, 20}, ui::kBufferForeOnly);
    }
    // Takes x relative to the strip and adds the panel's left edge of 10. Row 12 is 7 below the
    // panel's top, inside the 20-pixel strip.
    void click(int x)
    {
        ui::WindowMessage msg{
            &host.host, ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, ui::MakePointLParam(10 + x, 12), 0, {}};
        root.Dispatch(ui::UIEVT_RAW_MESSAGE, &msg, -1);
    }
    // The panel alone writes to the log, so this counts the notices sent to the strip's parent.
    int tabChanges() const
    {
        int n = 0;
        for (const EventRecord& r : log) {
            if (r.code == ui::UIEVT_TAB_CHANGED) {
                EXPECT_EQ(r.message, 0u); // msg null
                EXPECT_EQ(r.targetId, 0);
                ++n;
            }
        }
        return n;
    }

    TestScheme scheme;
    TestHost host{scheme.scheme, 300, 40};
    std::vector<EventRecord> log;
    ProbeView root, panel{&log};
    ui::CUITabCtrl tabs;
};

TEST_F(TabStrip, ClickSelectsAndTellsTheParentOnlyOnChange)
{
    EXPECT_EQ(tabs.selectedIndex(), 0);
    click(45);
    EXPECT_EQ(tabs.selectedIndex(), 1);
    EXPECT_EQ(tabChanges(), 1);
    EXPECT_TRUE(tabs.foreDirty());

    // Rendering clears the dirty flag, so the check below shows that the second click set it
    // again.
    host.host.Render();
    click(79); // the same tab again
    EXPECT_EQ(tabChanges(), 1);
    EXPECT_TRUE(tabs.foreDirty()); // redrawn all the same

    click(130); // beyond the last tab
    EXPECT_EQ(tabs.selectedIndex(), 1);
    EXPECT_EQ(tabChanges(), 1);

    click(0);
    EXPECT_EQ(tabs.selectedIndex(), 0);
    EXPECT_EQ(tabChanges(), 2);
}

TEST_F(TabStrip, DrawsSharedBordersAndTheSelectedTabInValueText)
{
    tabs.SetSelectedIndex(1);
    const QImage image = host.host.Render();
    const int left = 10, top = 5;
    // Tabs are width + 1 wide and start on their left neighbour's right border.
    for (int x : {0, 40, 80, 120})
        EXPECT_EQ(pixel(image, left + x, top + 10), kFrame) << x;
    // Three tabs sharing borders take 3 * 40 + 1 = 121 columns, 0 to 120.
    EXPECT_EQ(pixel(image, left + 121, top + 10), kBackground);
    EXPECT_EQ(pixel(image, left + 20, top), kFrame);
    EXPECT_EQ(pixel(image, left + 20, top + 19), kFrame);
    EXPECT_EQ(pixel(image, left + 20, top + 20), kBackground);

    // Counts text pixels inside one tab, starting two pixels in so that the frame is not counted.
    const auto classify = [&](int tab) {
        int yellow = 0, grey = 0;
        for (int y = top + 2; y < top + 18; ++y)
            for (int x = left + tab * 40 + 2; x < left + tab * 40 + 39; ++x) {
                yellow += yellowish(pixel(image, x, y));
                grey += greyish(pixel(image, x, y));
            }
        return std::make_pair(yellow, grey);
    };
    const auto [y0, g0] = classify(0);
    const auto [y1, g1] = classify(1);
    EXPECT_EQ(y0, 0);
    EXPECT_GT(g0, 3);
    EXPECT_GT(y1, 3);
    EXPECT_EQ(g1, 0);
}

} // namespace
