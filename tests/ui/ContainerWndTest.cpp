/*
 * Sends Qt events to a real host widget and checks what its view tree and its own message hook
 * receive. The probe views append to one shared log, so the order of its records is also the order
 * of delivery, child before root. Input events are sent synchronously and can be checked at once;
 * timers, hover and posted messages need the event loop, so those tests wait with a deadline. Each
 * test gets a new fixture, with an empty log and fresh views.
 */
#include "tests/ui/UiTestSupport.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace uitest;
using ui::Rect;

namespace {

// Records the message number and wParam of what reaches the host's own hook, apart from the views'
// log; lParam and payload are dropped.
class RecordingHost : public ui::CContainerWnd
{
public:
    using CContainerWnd::CContainerWnd;
    std::vector<std::pair<std::uint32_t, platform::WParam>> hostMessages;

protected:
    platform::LResult OnHostMessage(std::uint32_t message, platform::WParam wParam, platform::LParam,
                                    platform::Payload&) override
    {
        hostMessages.emplace_back(message, wParam);
        return 0;
    }
};

// A shown host of 200 x 100 with a root and one child at (20,10)-(120,60) that takes the keys.
class HostContract : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The host gets its size, views and focus before it is shown, so the tests start from a
        // complete tree.
        host.resize(200, 100);
        host.AttachRoot(&root, -1);
        root.AddChild(&child, {20, 10, 120, 60}, ui::kBufferBoth);
        host.SetFocusId(child.id());
        host.show();
    }
    // Hides the host while the views attached to it still exist.
    void TearDown() override { host.hide(); }

    // Filters the log without changing the order, so index 0 is the first view that got the
    // message.
    std::vector<EventRecord> of(std::uint32_t message) const
    {
        std::vector<EventRecord> out;
        for (const EventRecord& r : log)
            if (r.message == message)
                out.push_back(r);
        return out;
    }

    // Declaration order matters: scheme must exist before host, which is built from it, and log
    // before the views that take its address. Destruction runs backwards, so the views go before
    // the host.
    TestScheme scheme;
    RecordingHost host{scheme.scheme};
    std::vector<EventRecord> log;
    ProbeView root{&log}, child{&log};
};

TEST_F(HostContract, RootFollowsTheClientArea)
{
    EXPECT_EQ(root.rect(), (Rect{0, 0, 200, 100}));
    EXPECT_TRUE(root.isVisible());
    // One entry only: attaching and showing must together notify the root once.
    EXPECT_EQ(root.shows, std::vector<bool>{true});
    host.resize(300, 150);
    EXPECT_EQ(root.rect(), (Rect{0, 0, 300, 150}));
}

TEST_F(HostContract, MouseButtonsBecomeWindowMessages)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(30, 20), host.mapToGlobal(QPointF(30, 20)),
                      Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(&host, &press);
    const auto downs = of(ui::WM_LBUTTONDOWN);
    // One press gives two records, since the child does not keep it from the root. Each view gets
    // the point in its own coordinates: the child starts at (20, 10), so host point (30, 20)
    // becomes (10, 10) there and stays (30, 20) in the root.
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[0].viewId, child.id());
    EXPECT_EQ(downs[0].point, QPoint(10, 10));
    EXPECT_EQ(downs[0].wParam, ui::MK_LBUTTON | ui::MK_SHIFT);
    EXPECT_EQ(downs[1].viewId, root.id());
    EXPECT_EQ(downs[1].point, QPoint(30, 20));

    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(150, 80), host.mapToGlobal(QPointF(150, 80)),
                        Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&host, &release);
    const auto ups = of(ui::WM_RBUTTONUP);
    ASSERT_EQ(ups.size(), 1u); // outside the child
    EXPECT_EQ(ups[0].viewId, root.id());

    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(30, 20), host.mapToGlobal(QPointF(30, 20)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&host, &dbl);
    EXPECT_EQ(of(ui::WM_LBUTTONDBLCLK).size(), 2u);
}

TEST_F(HostContract, WheelCarriesDeltaAndClientPoint)
{
    QWheelEvent wheel(QPointF(40, 30), host.mapToGlobal(QPointF(40, 30)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&host, &wheel);
    const auto wheels = of(ui::WM_MOUSEWHEEL);
    ASSERT_EQ(wheels.size(), 2u);
    EXPECT_EQ(wheels[0].viewId, child.id());
    // Host point (40, 30) less the child's corner (20, 10).
    EXPECT_EQ(wheels[0].point, QPoint(20, 20));
    EXPECT_EQ(ui::WheelDelta(wheels[0].wParam), -120);
    // The low 16 bits of wParam carry the modifier keys, apart from the delta that WheelDelta
    // reads.
    EXPECT_EQ(wheels[0].wParam & 0xFFFF, ui::MK_CONTROL);
}

TEST_F(HostContract, KeysGoToTheFocusedViewAsVirtualKeys)
{
    for (int key : {int(Qt::Key_Up), int(Qt::Key_A), int(Qt::Key_Tab), int(Qt::Key_Escape)}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&host, &press);
    }
    const auto keys = of(ui::WM_KEYDOWN);
    // Four presses give four records, not eight: unlike mouse messages, keys are not passed on to
    // the root.
    ASSERT_EQ(keys.size(), 4u);
    for (const EventRecord& r : keys)
        EXPECT_EQ(r.viewId, child.id());
    EXPECT_EQ(keys[0].wParam, platform::WParam(ui::VK_UP));
    EXPECT_EQ(keys[1].wParam, platform::WParam('A'));
    EXPECT_EQ(keys[2].wParam, platform::WParam(ui::VK_TAB)); // Tab is a key, not a focus move
    EXPECT_EQ(keys[3].wParam, platform::WParam(ui::VK_ESCAPE));
}

TEST(VirtualKeys, FromQtKeys)
{
    struct Case
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        int vk;
    };
    // Digits and letters map to their upper-case ASCII codes, whatever the shift state. The keypad
    // modifier tells a keypad 5 (VK_NUMPAD0 + 5) from the one in the top row, while both Enter
    // keys give VK_RETURN. A key without a counterpart gives 0.
    const Case cases[] = {
        {Qt::Key_0, Qt::NoModifier, '0'},
        {Qt::Key_9, Qt::NoModifier, '9'},
        {Qt::Key_5, Qt::KeypadModifier, ui::VK_NUMPAD0 + 5},
        {Qt::Key_Z, Qt::ShiftModifier, 'Z'},
        {Qt::Key_F1, Qt::NoModifier, ui::VK_F1},
        {Qt::Key_F12, Qt::NoModifier, ui::VK_F1 + 11},
        {Qt::Key_Return, Qt::NoModifier, ui::VK_RETURN},
        {Qt::Key_Enter, Qt::KeypadModifier, ui::VK_RETURN},
        {Qt::Key_PageUp, Qt::NoModifier, ui::VK_PRIOR},
        {Qt::Key_PageDown, Qt::NoModifier, ui::VK_NEXT},
        {Qt::Key_Home, Qt::NoModifier, ui::VK_HOME},
        {Qt::Key_End, Qt::NoModifier, ui::VK_END},
        {Qt::Key_Left, Qt::NoModifier, ui::VK_LEFT},
        {Qt::Key_Right, Qt::NoModifier, ui::VK_RIGHT},
        {Qt::Key_Down, Qt::NoModifier, ui::VK_DOWN},
        {Qt::Key_Delete, Qt::NoModifier, ui::VK_DELETE},
        {Qt::Key_Plus, Qt::KeypadModifier, ui::VK_ADD},
        {Qt::Key_Minus, Qt::NoModifier, ui::VK_OEM_MINUS},
        {Qt::Key_Period, Qt::KeypadModifier, ui::VK_DECIMAL},
        {Qt::Key_Space, Qt::NoModifier, ui::VK_SPACE},
        {Qt::Key_unknown, Qt::NoModifier, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::VirtualKeyFromQt(c.key, c.modifiers), c.vk) << c.key;
}

TEST_F(HostContract, TimersReachTheViewsAndTheHost)
{
    host.SetTimer(7, 1);
    // A single tick logs two records, one for each view. More ticks may arrive before the wait
    // ends, so it asks for at least two, and only the first two are checked.
    ASSERT_TRUE(testsupport::waitFor([&] { return of(ui::WM_TIMER).size() >= 2; }));
    const auto timers = of(ui::WM_TIMER);
    EXPECT_EQ(timers[0].wParam, 7u);
    EXPECT_EQ(timers[0].viewId, child.id());
    EXPECT_EQ(timers[1].viewId, root.id());
    host.KillTimer(7);
    ASSERT_FALSE(host.hostMessages.empty());
    // The timer must be the first message the hook ever got, so setting up and showing the host
    // may not send it any.
    EXPECT_EQ(host.hostMessages.front(), std::make_pair(ui::WM_TIMER, platform::WParam(7)));
}

TEST_F(HostContract, RestingPointerSendsHover)
{
    host.SetHoverTime(5);
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 40), host.mapToGlobal(QPointF(50, 40)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&host, &move);
    // The move is hit-tested: (50, 40) lies inside the child, so both views get it.
    ASSERT_EQ(of(ui::WM_MOUSEMOVE).size(), 2u);
    ASSERT_TRUE(testsupport::waitFor([&] { return of(ui::WM_MOUSEHOVER).size() == 2; }));
    // Hover is not hit-tested: every visible view gets it, with the point in host coordinates.
    const auto hovers = of(ui::WM_MOUSEHOVER);
    EXPECT_EQ(hovers[0].viewId, child.id());
    // In the child's own coordinates this would be (30, 30).
    EXPECT_EQ(hovers[0].point, QPoint(50, 40));
    EXPECT_EQ(hovers[1].viewId, root.id());
}

TEST_F(HostContract, PostedMessagesReachTheHostButNoView)
{
    // Posting only queues the message; it arrives once waitFor runs the event loop.
    platform::MessageTarget::postTo(host.handle(), 15011, 3, 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return !host.hostMessages.empty(); }));
    EXPECT_EQ(host.hostMessages.front(), std::make_pair(std::uint32_t(15011), platform::WParam(3)));
    // Holds only if setting up the fixture logged no message either.
    EXPECT_TRUE(log.empty());
}

TEST_F(HostContract, PaintEventShowsTheComposedTree)
{
    const QColor childC(1, 100, 1);
    // The rectangle is in the child's coordinates and covers its whole 100 x 50 area, which is
    // (20, 10) to (120, 60) in the host. So (25, 15) shows the child's colour, while (5, 5) and
    // (150, 80) lie outside it.
    child.back = {childC, {0, 0, 100, 50}};
    child.Invalidate(ui::kInvalidateBack);
    const QImage grabbed = host.grab().toImage();
    EXPECT_EQ(grabbed.pixelColor(25, 15), childC);
    EXPECT_EQ(grabbed.pixelColor(5, 5), kBackground);
    EXPECT_EQ(grabbed.pixelColor(150, 80), kBackground);
}

} // namespace
