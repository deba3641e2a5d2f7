#include "tests/ui/UiTestSupport.h"

#include "ui/framework/UICanva.h"

#include <gtest/gtest.h>

using namespace uitest;
using ui::Rect;
using ui::WindowMessage;

namespace {

// root (0,0,200,100) with children a (10,10,60,50) and b (70,10,120,50); b holds c at
// (5,5,25,25) relative to b, i.e. (75,15,95,35) in host coordinates.
class ViewTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host.host.AttachRoot(&root, -1);
        root.AddChild(&a, {10, 10, 60, 50}, ui::kBufferBoth);
        root.AddChild(&b, {70, 10, 120, 50}, ui::kBufferBoth);
        b.AddChild(&c, {5, 5, 25, 25}, ui::kBufferBoth);
    }
    int send(std::uint32_t message, QPoint p = {}, int code = ui::UIEVT_RAW_MESSAGE, int target = -1,
             ui::CUIWnd* to = nullptr)
    {
        WindowMessage msg{&host.host, message, 0, ui::MakePointLParam(p.x(), p.y()), 0, {}};
        return (to ? to : &root)->Dispatch(code, &msg, target);
    }
    std::vector<int> receivers(bool pre = false) const
    {
        std::vector<int> ids;
        for (const EventRecord& r : log)
            if (r.pre == pre)
                ids.push_back(r.viewId);
        return ids;
    }
    const EventRecord* recordOf(int viewId) const
    {
        for (const EventRecord& r : log)
            if (r.viewId == viewId && !r.pre)
                return &r;
        return nullptr;
    }

    TestScheme scheme;
    TestHost host{scheme.scheme, 200, 100};
    std::vector<EventRecord> log;
    ProbeView root{&log}, a{&log}, b{&log}, c{&log};
};

TEST_F(ViewTree, AttachingHandsOutIdsAndPlacesViews)
{
    EXPECT_EQ(root.id(), 0);
    EXPECT_EQ(a.id(), 1);
    EXPECT_EQ(b.id(), 2);
    EXPECT_EQ(c.id(), 3);
    EXPECT_EQ(host.host.nextId(), 4);
    EXPECT_EQ(host.host.rootView(), &root);
    EXPECT_EQ(root.root(), &root);
    EXPECT_EQ(c.root(), &root);
    EXPECT_EQ(c.parent(), &b);
    EXPECT_EQ(root.parent(), nullptr);
    EXPECT_EQ(root.redrawPolicy(), 1);
    EXPECT_EQ(a.redrawPolicy(), 4);
    EXPECT_EQ(root.bufferMode(), ui::kBufferRoot);
    EXPECT_TRUE(root.isVisible() && a.isVisible() && c.isVisible());
    EXPECT_EQ(root.rect(), (Rect{0, 0, 200, 100}));
    // A grandchild of a buffered view is kept in host coordinates.
    EXPECT_EQ(c.rect(), (Rect{75, 15, 95, 35}));
    EXPECT_EQ(c.clientRect(), (Rect{0, 0, 20, 20}));
    EXPECT_EQ((std::vector<const char*>{"create", "size"}), a.order);
    EXPECT_EQ(a.shows, std::vector<bool>{true});
    // The root holds no fore layer; buffered children hold both, at their size.
    EXPECT_TRUE(root.foreLayer().isNull());
    EXPECT_EQ(a.backLayer().image().size(), QSize(50, 40));
    EXPECT_EQ(a.foreLayer().image().size(), QSize(50, 40));
}

TEST_F(ViewTree, SetRectWithTheSameRectangleDoesNothing)
{
    host.host.Render(); // clears the dirty flags
    ASSERT_FALSE(c.foreDirty() || c.backDirty());
    const int sizes = c.sizes;
    const uchar* bits = c.backLayer().image().constBits();

    c.SetRect({5, 5, 25, 25}); // relative to b, as given first
    EXPECT_EQ(c.sizes, sizes);
    EXPECT_FALSE(c.foreDirty() || c.backDirty());
    EXPECT_EQ(c.backLayer().image().constBits(), bits);

    c.SetRect({5, 5, 35, 25});
    EXPECT_EQ(c.sizes, sizes + 1);
    EXPECT_TRUE(c.foreDirty() && c.backDirty());
    EXPECT_EQ(c.rect(), (Rect{75, 15, 105, 35}));
    EXPECT_EQ(c.backLayer().image().size(), QSize(30, 20));
}

TEST_F(ViewTree, InvalidateFlags)
{
    host.host.Render();
    a.Invalidate(ui::kInvalidateFore);
    EXPECT_TRUE(a.foreDirty());
    EXPECT_FALSE(a.backDirty());
    b.Invalidate(ui::kInvalidateBack | ui::kInvalidateChildren);
    EXPECT_TRUE(b.backDirty() && c.backDirty());
    EXPECT_FALSE(b.foreDirty() || c.foreDirty());
    EXPECT_FALSE(a.backDirty());
}

TEST_F(ViewTree, MousePointsReachTheViewsUnderThemInLocalCoordinates)
{
    a.clientOverride = Rect{4, 6, 50, 40};
    a.SetRect({10, 10, 61, 50});        // a new rectangle, so OnSize sets the client offset
    send(ui::WM_LBUTTONDOWN, {80, 20}); // inside b and c
    EXPECT_EQ(receivers(), (std::vector<int>{c.id(), b.id(), root.id()}));
    EXPECT_EQ(recordOf(c.id())->point, QPoint(5, 5));
    EXPECT_EQ(recordOf(b.id())->point, QPoint(10, 10));
    EXPECT_EQ(recordOf(root.id())->point, QPoint(80, 20));
    EXPECT_EQ(recordOf(c.id())->code, ui::UIEVT_MESSAGE);

    log.clear();
    send(ui::WM_MOUSEMOVE, {20, 30}); // inside a, whose client area starts at (4, 6)
    EXPECT_EQ(receivers(), (std::vector<int>{a.id(), root.id()}));
    EXPECT_EQ(recordOf(a.id())->point, QPoint(20 - 10 - 4, 30 - 10 - 6));

    log.clear();
    send(ui::WM_RBUTTONUP, {300, 300}); // outside every view, even the root
    EXPECT_TRUE(log.empty());
}

TEST_F(ViewTree, AHiddenViewAndItsSubtreeGetNothing)
{
    b.Show(false);
    EXPECT_EQ(b.shows.back(), false);
    send(ui::WM_LBUTTONDOWN, {80, 20});
    EXPECT_EQ(receivers(), (std::vector<int>{root.id()}));
    log.clear();
    send(ui::WM_TIMER);
    EXPECT_EQ(receivers(), (std::vector<int>{a.id(), root.id()}));
}

TEST_F(ViewTree, TimersReachEveryVisibleView)
{
    send(ui::WM_TIMER);
    EXPECT_EQ(receivers(), (std::vector<int>{a.id(), c.id(), b.id(), root.id()}));
}

TEST_F(ViewTree, KeyDownReachesOnlyTheFocusedView)
{
    send(ui::WM_KEYDOWN);
    EXPECT_TRUE(log.empty()); // focusId -1
    host.host.SetFocusId(c.id());
    send(ui::WM_KEYDOWN);
    EXPECT_EQ(receivers(), (std::vector<int>{c.id()}));
}

TEST_F(ViewTree, AConsumedEventStopsLaterSiblingsAndTheParent)
{
    a.eventResult = -1;
    EXPECT_EQ(send(ui::WM_TIMER), 0);
    EXPECT_EQ(receivers(), (std::vector<int>{a.id()}));

    // One level only: c consuming stops b's own OnEvent, but the root still sees the event.
    a.eventResult = 0;
    c.eventResult = -1;
    log.clear();
    send(ui::WM_TIMER);
    EXPECT_EQ(receivers(), (std::vector<int>{a.id(), c.id(), root.id()}));
}

TEST_F(ViewTree, MessagesOutsideTheRoutedSetReachNobody)
{
    for (std::uint32_t message :
         {ui::WM_KEYUP, ui::WM_CHAR, ui::WM_MOUSELEAVE, ui::WM_RBUTTONDBLCLK, 15011u}) {
        EXPECT_EQ(send(message, {80, 20}), -1) << message;
    }
    EXPECT_TRUE(log.empty());
    // The routed set, for comparison.
    for (std::uint32_t message :
         {ui::WM_MOUSEMOVE, ui::WM_KEYDOWN, ui::WM_LBUTTONDBLCLK, ui::WM_LBUTTONDOWN, ui::WM_LBUTTONUP,
          ui::WM_RBUTTONDOWN, ui::WM_RBUTTONUP, ui::WM_TIMER, ui::WM_MOUSEWHEEL, ui::WM_MOUSEHOVER})
        EXPECT_TRUE(ui::IsRoutedMessage(message)) << message;
}

TEST_F(ViewTree, TargetIdAddressesOneView)
{
    send(ui::WM_TIMER, {}, ui::UIEVT_MESSAGE, b.id());
    EXPECT_EQ(receivers(), (std::vector<int>{b.id()}));
    EXPECT_EQ(recordOf(b.id())->targetId, b.id());
}

TEST_F(ViewTree, OtherCodesSkipHitTesting)
{
    // A code other than 15000 is accepted by every visible view, whatever its target.
    WindowMessage msg{};
    root.Dispatch(ui::UIEVT_TAB_CHANGED, &msg, 99);
    EXPECT_EQ(receivers().size(), 4u);
}

TEST_F(ViewTree, PreEventSeesTheEventFirstAndMayStopIt)
{
    b.setPreEventEnabled(true);
    send(ui::WM_LBUTTONDOWN, {80, 20});
    ASSERT_EQ(receivers(true), std::vector<int>{b.id()});
    EXPECT_EQ(log.front().pre, true);
    EXPECT_EQ(log.front().point, QPoint(10, 10));
    EXPECT_EQ(receivers(), (std::vector<int>{c.id(), b.id(), root.id()}));

    log.clear();
    b.preResult = -1;
    EXPECT_EQ(send(ui::WM_LBUTTONDOWN, {80, 20}), 0);
    EXPECT_EQ(receivers(true), std::vector<int>{b.id()});
    EXPECT_EQ(receivers(), std::vector<int>{root.id()});
}

// ---- Painting ----

class Painting : public ::testing::Test
{
protected:
    void SetUp() override { host.host.AttachRoot(&root, -1); }
    TestScheme scheme;
    TestHost host{scheme.scheme, 100, 60};
    ProbeView root, a, b;
};

TEST_F(Painting, LayersStackInTheirOrder)
{
    const QColor backC(1, 100, 1), foreC(2, 2, 200), directC(3, 150, 150), topC(200, 4, 4),
        childForeC(5, 5, 5);
    root.AddChild(&a, {10, 10, 60, 50}, ui::kBufferBoth);
    a.AddChild(&b, {20, 0, 40, 40}, ui::kBufferBoth); // (30,10)-(50,50) in host coordinates
    a.back = {backC, {0, 0, 50, 40}};
    a.fore = {foreC, {0, 0, 10, 40}};     // host x 10..19
    a.direct = {directC, {5, 0, 30, 40}}; // host x 15..39: over the back layers, under every fore layer
    a.top = {topC, {25, 0, 28, 40}};      // host x 35..37: above b's fore layer
    b.fore = {childForeC, {0, 0, 20, 40}};
    const QImage image = host.host.Render();
    EXPECT_EQ(pixel(image, 5, 5), kBackground);  // the root's clearing
    EXPECT_EQ(pixel(image, 12, 20), foreC);      // a's fore over its back
    EXPECT_EQ(pixel(image, 17, 20), foreC);      // fore over direct
    EXPECT_EQ(pixel(image, 25, 20), directC);    // direct over back
    EXPECT_EQ(pixel(image, 32, 20), childForeC); // b's fore over a's direct
    EXPECT_EQ(pixel(image, 36, 20), topC);       // a's top over b's fore
    EXPECT_EQ(pixel(image, 45, 20), childForeC);
    EXPECT_EQ(pixel(image, 55, 20), backC);
    EXPECT_EQ(pixel(image, 65, 20), kBackground);
}

TEST_F(Painting, ForePixelsInTheBackgroundColourStayInvisible)
{
    const QColor backC(1, 100, 1), foreC(2, 2, 200);
    root.AddChild(&a, {0, 0, 60, 40}, ui::kBufferBoth);
    a.back = {backC, {0, 0, 60, 40}};
    a.fore = {kBackground, {0, 0, 30, 40}}; // drawn in exactly the transparent colour
    QImage image = host.host.Render();
    EXPECT_EQ(pixel(image, 10, 10), backC);

    // A colour one step away from the key is copied.
    a.fore = {QColor(kBackground.red() + 1, kBackground.green(), kBackground.blue()), {0, 0, 30, 40}};
    a.Invalidate(ui::kInvalidateFore);
    image = host.host.Render();
    EXPECT_EQ(pixel(image, 10, 10), QColor(kBackground.red() + 1, kBackground.green(), kBackground.blue()));
    EXPECT_EQ(pixel(image, 40, 10), backC);
}

TEST_F(Painting, ARedrawnForeLayerForgetsWhatItShowedBefore)
{
    root.AddChild(&a, {0, 0, 60, 40}, ui::kBufferBoth);
    const QColor markC(2, 2, 200);
    a.fore = {markC, {0, 0, 10, 10}};
    for (int i = 0; i < 3; ++i) // drawn and blended, then composed from its runs
        ASSERT_EQ(pixel(host.host.Render(), 5, 5), markC);
    a.fore = {markC, {30, 20, 40, 30}};
    a.Invalidate(ui::kInvalidateFore);
    QImage image = host.host.Render();
    EXPECT_EQ(pixel(image, 5, 5), kBackground);
    EXPECT_EQ(pixel(image, 35, 25), markC);
    a.fore.reset();
    a.Invalidate(ui::kInvalidateFore);
    image = host.host.Render();
    EXPECT_EQ(countColor(image, markC), 0);
}

// Layers are cleared only where the last composition saw them shown: whatever moves leaves nothing
// behind, frame after frame.
TEST_F(Painting, RedrawnLayersShowOnlyWhatWasDrawnLast)
{
    root.AddChild(&a, {0, 0, 60, 40}, ui::kBufferBoth);
    const QColor backC(1, 100, 1), foreC(2, 2, 200);
    for (int step = 0; step < 5; ++step) {
        a.back = {backC, {step * 10, 0, step * 10 + 7, 40}};
        a.fore = {foreC, {0, step * 8, 60, step * 8 + 3}};
        a.Invalidate(ui::kInvalidateFore | ui::kInvalidateBack);
        const QImage image = host.host.Render();
        EXPECT_EQ(countColor(image, backC), 7 * 40 - 7 * 3) << "step " << step;
        EXPECT_EQ(countColor(image, foreC), 60 * 3) << "step " << step;
    }
}

// Render composes straight onto its image; any other target gets a copy of the surface. Both show
// the same, and the surface that missed a paint is composed whole at the next one.
TEST_F(Painting, ComposingStraightOntoAnImageGivesTheSamePicture)
{
    root.AddChild(&a, {10, 10, 60, 50}, ui::kBufferBoth);
    a.AddChild(&b, {20, 0, 40, 40}, ui::kBufferBoth);
    a.back = {QColor(1, 100, 1), {0, 0, 50, 40}};
    a.fore = {QColor(2, 2, 200), {0, 0, 10, 40}};
    a.direct = {QColor(3, 150, 150), {5, 0, 30, 40}};
    a.top = {QColor(200, 4, 4), {25, 0, 28, 40}};
    b.fore = {QColor(5, 5, 5), {0, 10, 20, 20}};
    root.back = {QColor(7, 7, 70), {0, 0, 5, 60}};
    const QImage direct = host.host.Render();

    a.Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateChildren);
    QImage wider(130, 60, QImage::Format_ARGB32_Premultiplied);
    wider.fill(Qt::black);
    {
        QPainter dc(&wider);
        root.PaintRoot(dc);
    }
    EXPECT_EQ(wider.copy(0, 0, 100, 60), direct);
    EXPECT_EQ(pixel(wider, 110, 30), QColor(Qt::black));

    host.host.Render();
    b.fore = {QColor(6, 6, 6), {0, 10, 20, 20}};
    b.InvalidateArea({0, 10, 20, 20}, ui::kInvalidateFore | ui::kInvalidateHost);
    QImage screen(100, 60, QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::black);
    QPainter dc(&screen);
    EXPECT_EQ(root.PaintRootArea(dc, QRegion()), QRegion(0, 0, 100, 60));
    dc.end();
    EXPECT_EQ(countColor(screen, QColor(Qt::black)), 0);
    EXPECT_EQ(countColor(screen, QColor(6, 6, 6)), 17 * 10); // a's top layer covers three columns
    EXPECT_EQ(pixel(screen, 15, 30), QColor(2, 2, 200));
}

// A view that draws only its back layer: its empty fore layer costs nothing and hides nothing.
class BackOnly : public ui::CUIControl
{
public:
    QColor color;
    void DrawBack(QPainter& dc) override { ui::FillSolid(dc, {0, 0, 20, 20}, color); }
};

TEST_F(Painting, AViewWithoutForeDrawingKeepsAnEmptyForeLayer)
{
    BackOnly view;
    view.color = QColor(1, 100, 1);
    root.AddChild(&view, {10, 10, 50, 50}, ui::kBufferBoth);
    for (int i = 0; i < 3; ++i) {
        view.Invalidate(ui::kInvalidateFore | ui::kInvalidateBack);
        const QImage image = host.host.Render();
        EXPECT_EQ(pixel(image, 15, 15), view.color);
        EXPECT_EQ(pixel(image, 35, 35), kBackground);
    }
    const auto known = view.foreLayer().KnownContent(kBackground.rgba());
    ASSERT_TRUE(known);
    EXPECT_TRUE(known->isEmpty());
}

// What lies under an opaque child is never seen, so it is neither cleared nor copied; once the
// child moves away or hides, the parent's back layer is drawn again.
TEST_F(Painting, WhatAnOpaqueChildUncoversIsRedrawn)
{
    const QColor parentC(1, 100, 1), childC(2, 2, 200);
    root.AddChild(&a, {0, 0, 60, 40}, ui::kBufferBoth);
    a.AddChild(&b, {10, 10, 30, 30}, ui::kBufferBoth);
    a.back = {parentC, {0, 0, 60, 40}};
    b.back = {childC, {0, 0, 20, 20}};
    ASSERT_EQ(pixel(host.host.Render(), 15, 15), childC);

    a.back = {parentC, {0, 0, 5, 5}}; // from now on the parent leaves the middle to its clearing
    a.Invalidate(ui::kInvalidateBack);
    QImage image = host.host.Render();
    EXPECT_EQ(pixel(image, 15, 15), childC);
    EXPECT_EQ(pixel(image, 40, 20), kBackground);
    const int draws = a.backDraws;
    host.host.Render();
    EXPECT_EQ(a.backDraws, draws); // nothing uncovered, nothing redrawn

    b.Show(false);
    image = host.host.Render();
    EXPECT_EQ(a.backDraws, draws + 1);
    EXPECT_EQ(pixel(image, 15, 15), kBackground);
    EXPECT_EQ(pixel(image, 2, 2), parentC);

    b.Show(true);
    host.host.Render();
    a.back = {parentC, {0, 0, 60, 40}};
    a.Invalidate(ui::kInvalidateBack);
    host.host.Render();
    a.back = {parentC, {0, 0, 5, 5}};
    a.Invalidate(ui::kInvalidateBack);
    host.host.Render();
    b.SetRect({30, 10, 50, 30}); // moves away from (10,10)-(30,30)
    image = host.host.Render();
    EXPECT_EQ(pixel(image, 15, 15), kBackground);
    EXPECT_EQ(pixel(image, 35, 15), childC);
}

TEST_F(Painting, HiddenSubtreeIsNotPainted)
{
    const QColor aC(1, 100, 1), bC(2, 2, 200);
    root.AddChild(&a, {0, 0, 60, 40}, ui::kBufferBoth);
    a.AddChild(&b, {10, 10, 30, 30}, ui::kBufferBoth);
    a.back = {aC, {0, 0, 60, 40}};
    b.fore = {bC, {0, 0, 20, 20}};
    ASSERT_EQ(pixel(host.host.Render(), 15, 15), bC);
    a.Show(false);
    const int backDraws = a.backDraws;
    const QImage image = host.host.Render();
    EXPECT_EQ(countColor(image, aC), 0);
    EXPECT_EQ(countColor(image, bC), 0);
    EXPECT_EQ(a.backDraws, backDraws);
    a.Show(true);
    EXPECT_EQ(pixel(host.host.Render(), 15, 15), bC);
}

TEST_F(Painting, UnchangedLayersAreComposedFromTheirCache)
{
    root.AddChild(&a, {0, 0, 60, 40}, ui::kBufferBoth);
    a.back = {QColor(1, 100, 1), {0, 0, 60, 40}};
    a.fore = {QColor(2, 2, 200), {0, 0, 10, 10}};
    const QImage first = host.host.Render();
    EXPECT_EQ(a.backDraws, 1);
    EXPECT_EQ(a.foreDraws, 1);
    EXPECT_EQ(a.prepares, 1);
    EXPECT_EQ(root.backDraws, 1);

    const QImage second = host.host.Render();
    EXPECT_EQ(second, first);
    EXPECT_EQ(a.backDraws, 1);
    EXPECT_EQ(a.foreDraws, 1);
    EXPECT_EQ(a.prepares, 1);
    EXPECT_EQ(a.directDraws, 2);  // uncached
    EXPECT_EQ(root.backDraws, 2); // the root redraws on every paint
    EXPECT_EQ(root.foreDraws, 2);

    a.Invalidate(ui::kInvalidateFore);
    host.host.Render();
    EXPECT_EQ(a.foreDraws, 2);
    EXPECT_EQ(a.backDraws, 1);
    a.Invalidate(ui::kInvalidateBack);
    host.host.Render();
    EXPECT_EQ(a.backDraws, 2);
    EXPECT_EQ(a.prepares, 2);
    ASSERT_EQ(a.clearRegions().size(), 1u);
    EXPECT_EQ(a.clearRegions()[0].kind, 0);
    EXPECT_EQ(a.clearRegions()[0].area, (Rect{0, 0, 60, 40}));
}

TEST_F(Painting, AMarkedPartIsTheOnlyPartDrawnAndComposedAgain)
{
    root.AddChild(&a, {0, 0, 60, 40}, ui::kBufferBoth);
    const QColor oldC(2, 2, 200), newC(200, 2, 2), lastC(2, 200, 2);
    a.fore = {oldC, {0, 0, 60, 40}};
    host.host.Render();
    const int rootDraws = root.backDraws;

    // Only the marked part of the layer is drawn again and only that part of the surface is
    // composed: the rest still shows what the layer held before.
    a.fore = {newC, {0, 0, 60, 40}};
    a.InvalidateArea({0, 0, 10, 10}, ui::kInvalidateFore | ui::kInvalidateHost);
    QImage image = host.host.Render();
    EXPECT_EQ(pixel(image, 5, 5), newC);
    EXPECT_EQ(pixel(image, 30, 20), oldC);
    EXPECT_EQ(root.backDraws, rootDraws + 1); // the root redraws, clipped to the part

    // A whole Invalidate, or any plain repaint request, composes everything again.
    a.Invalidate(ui::kInvalidateFore | ui::kInvalidateHost);
    image = host.host.Render();
    EXPECT_EQ(pixel(image, 30, 20), newC);

    a.fore = {lastC, {0, 0, 60, 40}};
    a.InvalidateArea({50, 30, 60, 40}, ui::kInvalidateFore);
    a.InvalidateArea({0, 0, 10, 10}, ui::kInvalidateHost); // a part of the window only
    image = host.host.Render();
    EXPECT_EQ(pixel(image, 55, 35), lastC); // marked in the layer: composed too
    EXPECT_EQ(pixel(image, 5, 5), newC);    // composed again from the layer as it was
    EXPECT_EQ(pixel(image, 30, 20), newC);

    a.InvalidateArea({0, 0, 10, 10}, ui::kInvalidateFore | ui::kInvalidateHost);
    host.host.RequestRepaint();
    image = host.host.Render();
    EXPECT_EQ(pixel(image, 5, 5), lastC);
    EXPECT_EQ(pixel(image, 30, 20), newC); // the layer itself was redrawn only in the part
}

TEST_F(Painting, RedrawPolicies)
{
    struct Case
    {
        int policy;
        int backPerPaint;
        int forePerPaint;
    };
    for (const Case c : {Case{1, 1, 1}, Case{2, 0, 1}, Case{3, 1, 0}, Case{4, 0, 0}}) {
        TestHost h(scheme.scheme, 50, 50);
        ProbeView r, v;
        h.host.AttachRoot(&r);
        r.AddChild(&v, {0, 0, 20, 20}, ui::kBufferBoth);
        v.setRedrawPolicy(c.policy);
        h.host.Render();
        const int back = v.backDraws, fore = v.foreDraws;
        EXPECT_EQ(back, 1) << c.policy; // dirty after attaching
        EXPECT_EQ(fore, 1) << c.policy;
        h.host.Render();
        h.host.Render();
        EXPECT_EQ(v.backDraws - back, 2 * c.backPerPaint) << c.policy;
        EXPECT_EQ(v.foreDraws - fore, 2 * c.forePerPaint) << c.policy;
    }
    // 0 and below: never drawn at all.
    TestHost h(scheme.scheme, 50, 50);
    ProbeView r, v;
    h.host.AttachRoot(&r);
    r.AddChild(&v, {0, 0, 20, 20}, ui::kBufferBoth);
    v.setRedrawPolicy(0);
    v.back = {QColor(1, 100, 1), {0, 0, 20, 20}};
    const QImage image = h.host.Render();
    EXPECT_EQ(v.backDraws + v.foreDraws + v.prepares, 0);
    EXPECT_EQ(pixel(image, 5, 5), kBackground);
}

TEST_F(Painting, TransparentBackLayerLetsTheParentShowThrough)
{
    const QColor parentC(1, 100, 1), childC(2, 2, 200);
    root.AddChild(&a, {0, 0, 60, 40}, ui::kBufferBoth);
    a.AddChild(&b, {0, 0, 40, 40}, ui::kBufferBoth);
    a.back = {parentC, {0, 0, 60, 40}};
    b.back = {childC, {0, 0, 10, 40}}; // the rest of b's back layer stays in the Background colour
    QImage image = host.host.Render();
    EXPECT_EQ(pixel(image, 20, 20), kBackground); // opaque: copied as it is
    b.setOpaque(false);
    image = host.host.Render();
    EXPECT_EQ(pixel(image, 5, 20), childC);
    EXPECT_EQ(pixel(image, 20, 20), parentC);
}

// A canvas keeps its content filling it; the content draws its back layer straight onto the
// composition surface and caches only its fore layer.
class Content : public ProbeView
{
};
class Canvas : public ui::CUICanva
{
public:
    Canvas() : CUICanva(content) {}
    Content content;
};

TEST_F(Painting, CanvasContentFillsItAndDrawsItsBackDirectly)
{
    Canvas canvas;
    root.AddChild(&canvas, {20, 10, 80, 50}, ui::kBufferBoth);
    EXPECT_EQ(canvas.content.bufferMode(), ui::kBufferForeOnly);
    EXPECT_EQ(canvas.content.redrawPolicy(), 4);
    EXPECT_TRUE(canvas.content.isVisible());
    EXPECT_EQ(canvas.content.rect(), (Rect{20, 10, 80, 50}));
    EXPECT_TRUE(canvas.content.backLayer().isNull());
    EXPECT_FALSE(canvas.content.foreLayer().isNull());

    const QColor backC(1, 100, 1), foreC(2, 2, 200);
    canvas.content.back = {backC, {0, 0, 10, 10}};
    canvas.content.fore = {foreC, {10, 0, 20, 10}};
    const QImage image = host.host.Render();
    EXPECT_EQ(pixel(image, 25, 15), backC);
    EXPECT_EQ(pixel(image, 35, 15), foreC);

    canvas.SetRect({0, 0, 100, 60});
    EXPECT_EQ(canvas.content.rect(), (Rect{0, 0, 100, 60}));
}

TEST_F(Painting, PaintsAtTheDevicePixelRatio)
{
    root.AddChild(&a, {10, 10, 60, 50}, ui::kBufferBoth);
    const QColor lineC(2, 2, 200);
    a.fore = {lineC, {0, 0, 1, 40}}; // a one-pixel column at host x 10
    host.host.SetDevicePixelRatioOverride(2.0);
    const QImage image = host.host.Render();
    EXPECT_EQ(image.size(), QSize(200, 120));
    EXPECT_EQ(image.devicePixelRatio(), 2.0);
    EXPECT_EQ(a.foreLayer().image().size(), QSize(100, 80));
    // The logical column is two device pixels wide, at twice the position.
    EXPECT_EQ(pixel(image, 19, 30), kBackground);
    EXPECT_EQ(pixel(image, 20, 30), lineC);
    EXPECT_EQ(pixel(image, 21, 30), lineC);
    EXPECT_EQ(pixel(image, 22, 30), kBackground);

    host.host.SetDevicePixelRatioOverride(1.0);
    EXPECT_EQ(host.host.Render().size(), QSize(100, 60));
    EXPECT_EQ(a.foreLayer().image().size(), QSize(50, 40));
}

} // namespace
