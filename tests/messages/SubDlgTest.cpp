/*
 * Creates dialogs with different frame flags, sends them mouse events and system commands, and
 * checks geometry, hit codes, painted pixels and lifetime. makeDlg places a dialog at (100, 120)
 * with 400 x 300 pixels, and the expected numbers are worked out from that. Buttons 0, 1 and 2
 * minimise, maximise or restore, and close; their rectangles are asked for anew at a click, since
 * they move with the window's right edge.
 */
#include "messages/SubDlg.h"
#include "tests/messages/FrameTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>

#include <gtest/gtest.h>

#include <memory>

using messages::CSubDlg;
using namespace frametest;

namespace {

const QColor kTitle(48, 121, 173);
const QColor kHot(192, 0, 0);

constexpr int kAll = 15;
// The low four bits without the resizable one; the tests below take single flags out of kAll in
// the same way.
constexpr int kFixed = 15 & ~messages::kFrameResizable;

std::unique_ptr<CSubDlg> makeDlg(int flags, const QString& title = QStringLiteral("测试"))
{
    auto dlg = std::make_unique<CSubDlg>(messages::IDD_WEB_WINDOW, title, flags, testsupport::builtAppDir());
    dlg->setGeometry(100, 120, 400, 300);
    return dlg;
}

QRect workArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// A plain sendPostedEvents leaves a deleteLater() pending when no event loop is running, so
// DeferredDelete is asked for by type in a second call.
void flushDeferred()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// A resizable frame takes 3 pixels on each side, a fixed one 1, and the title bar 20 more at the
// top. For 400 x 300 that leaves 400 - 6 = 394 by 300 - 6 - 20 = 274, or 398 by 278.
TEST(SubDlgTest, InnerRectangleAndHitBandsFollowTheResizableFlag)
{
    struct Case
    {
        int flags;
        QRect inner;
        QRect titleBar;
    } cases[] = {
        {kAll, QRect(3, 23, 394, 274), QRect(3, 3, 394, 20)},
        {kFixed, QRect(1, 21, 398, 278), QRect(1, 1, 398, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        auto dlg = makeDlg(c.flags);
        auto* content = new QWidget;
        dlg->setContent(content);
        dlg->show();
        EXPECT_EQ(dlg->innerRect(), c.inner);
        EXPECT_EQ(dlg->titleBarRect(), c.titleBar);
        EXPECT_EQ(content->geometry(), c.inner);
        // The buttons start 80 pixels before the bar's right end; right() is the last pixel
        // inside, so one is added. For the resizable frame that is 397 - 80 = 317.
        EXPECT_EQ(dlg->buttonRect(0).topLeft(), QPoint(c.titleBar.right() + 1 - 80, c.titleBar.top() + 3));
        EXPECT_EQ(dlg->buttonRect(2).left() - dlg->buttonRect(1).left(), 25);

        dlg->resize(520, 330);
        EXPECT_EQ(content->geometry(), dlg->innerRect());
        EXPECT_EQ(dlg->innerRect().size(), c.inner.size() + QSize(120, 30));
    }

    auto resizable = makeDlg(kAll);
    // Several points lie on either side of a band's edge: y = 2 is still the top band and y = 3 is
    // client area, x = 397 is the right band and x = 396 is not. The fixed frame has no bands and
    // reports client for the same points.
    const struct
    {
        QPoint pos;
        int hit;
    } hits[] = {
        {{0, 0}, CSubDlg::kHitTopLeft},      {{399, 0}, CSubDlg::kHitTopRight},
        {{200, 2}, CSubDlg::kHitTop},        {{200, 3}, CSubDlg::kHitClient},
        {{2, 150}, CSubDlg::kHitLeft},       {{397, 150}, CSubDlg::kHitRight},
        {{396, 150}, CSubDlg::kHitClient},   {{200, 299}, CSubDlg::kHitBottom},
        {{0, 299}, CSubDlg::kHitBottomLeft}, {{399, 297}, CSubDlg::kHitBottomRight},
    };
    auto fixed = makeDlg(kFixed);
    for (const auto& h : hits) {
        EXPECT_EQ(resizable->hitTest(h.pos), h.hit) << h.pos.x() << "," << h.pos.y();
        EXPECT_EQ(fixed->hitTest(h.pos), CSubDlg::kHitClient);
    }
}

TEST(SubDlgTest, DrawsTitleBarButtonsAndFrames)
{
    for (int flags : {kAll, kFixed}) {
        SCOPED_TRACE(flags);
        auto dlg = makeDlg(flags, QStringLiteral("系统消息"));
        const QImage img = render(dlg.get());
        const QRect bar = dlg->titleBarRect();
        EXPECT_EQ(pixel(img, 0, 0), QColor(Qt::black));
        EXPECT_EQ(pixel(img, 399, 299), QColor(Qt::black));
        // From the outside in: one black pixel, then for the resizable frame one of grey 180 and
        // one of 240. The fixed frame has the black line alone, so the title colour starts at x =
        // 1.
        if (flags & messages::kFrameResizable) {
            EXPECT_EQ(pixel(img, 1, 150), QColor(180, 180, 180));
            EXPECT_EQ(pixel(img, 2, 150), QColor(240, 240, 240));
            EXPECT_EQ(pixel(img, 398, 298), QColor(180, 180, 180));
        } else {
            EXPECT_EQ(pixel(img, 1, 10), kTitle);
        }
        EXPECT_EQ(pixel(img, bar.left() + 200, bar.bottom()), kTitle);
        // The white title text from x = 20 and the white glyphs of the three buttons.
        EXPECT_TRUE(anyPixel(img, QRect(bar.left() + 20, bar.top(), 60, 20), Qt::white, 60));
        EXPECT_FALSE(anyPixel(img, QRect(bar.left() + 2, bar.top(), 17, 20), kTitle.darker(300), 0));
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(anyPixel(img, dlg->buttonRect(i), Qt::white, 10)) << i;
        // The icon at the left is not the bar's blue.
        EXPECT_NE(pixel(img, bar.left() + 10, bar.top() + 10), kTitle);
        EXPECT_FALSE(anyPixel(img, bar, kHot, 10));
    }

    auto untitled = makeDlg(kFixed, QString());
    const QImage img = render(untitled.get());
    const QRect bar = untitled->titleBarRect();
    // The strip checked ends at x = 220, short of the buttons at 319, whose white glyphs would
    // otherwise count as title text.
    EXPECT_FALSE(anyPixel(img, QRect(bar.left() + 20, bar.top(), 200, 20), Qt::white, 60));
}

TEST(SubDlgTest, HotButtonFollowsThePointerWithCapture)
{
    auto dlg = makeDlg(kAll);
    dlg->show();
    EXPECT_EQ(dlg->hotButton(), -1);

    // Going straight from one button to the next checks that the old one loses its colour while
    // the capture is held.
    for (int i : {2, 0, 1}) {
        move(dlg.get(), dlg->buttonRect(i).center());
        EXPECT_EQ(dlg->hotButton(), i);
        EXPECT_TRUE(dlg->mouseCaptured());
        const QImage img = render(dlg.get());
        const QRect b = dlg->buttonRect(i);
        // The red ellipse shows beside the glyph, inside the button.
        EXPECT_EQ(pixel(img, b.left() + 3, b.top() + 8), kHot) << i;
        for (int j = 0; j < 3; ++j) {
            if (j != i) {
                EXPECT_FALSE(anyPixel(img, dlg->buttonRect(j), kHot, 10)) << j;
            }
        }
    }

    move(dlg.get(), QPoint(150, 150));
    EXPECT_EQ(dlg->hotButton(), -1);
    EXPECT_FALSE(dlg->mouseCaptured());
    EXPECT_FALSE(anyPixel(render(dlg.get()), dlg->titleBarRect(), kHot, 10));

    // The capture was given up by the move above, so a button is hovered again before the pointer
    // leaves the window.
    move(dlg.get(), dlg->buttonRect(2).center());
    move(dlg.get(), QPoint(600, -40)); // outside the window, seen through the capture
    EXPECT_EQ(dlg->hotButton(), -1);
    EXPECT_FALSE(dlg->mouseCaptured());
}

TEST(SubDlgTest, MaximiseThenRestoreWithTheTitleBarButton)
{
    auto dlg = makeDlg(kAll);
    dlg->show();
    const QRect normal = dlg->geometry();
    ASSERT_NE(normal, workArea());

    click(dlg.get(), dlg->buttonRect(1).center());
    EXPECT_EQ(dlg->geometry(), workArea());
    EXPECT_TRUE(dlg->coversWorkArea());
    EXPECT_EQ(dlg->innerRect(), QRect(QPoint(0, 0), workArea().size()).adjusted(3, 23, -3, -3));

    // The button moved with the window's right edge; the second click restores.
    click(dlg.get(), dlg->buttonRect(1).center());
    EXPECT_EQ(dlg->geometry(), normal);

    click(dlg.get(), dlg->buttonRect(0).center());
    EXPECT_TRUE(dlg->isMinimized());
    dlg->SysCommand(messages::SC_RESTORE);
    EXPECT_FALSE(dlg->isMinimized());
}

TEST(SubDlgTest, FrameFlagsGateMinimiseAndMaximise)
{
    struct Case
    {
        int flags;
        bool minimises;
        bool maximises;
    } cases[] = {
        {kAll, true, true},
        {kAll & ~messages::kFrameMinimize, false, true},
        {kAll & ~messages::kFrameMaximize, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        auto dlg = makeDlg(c.flags);
        dlg->show();
        const QRect normal = dlg->geometry();
        click(dlg.get(), dlg->buttonRect(1).center());
        EXPECT_EQ(dlg->geometry(), c.maximises ? workArea() : normal);
        // Restoring a window that did not maximise must leave it where it is; the minimise check
        // then starts from the normal state either way.
        dlg->SysCommand(messages::SC_RESTORE);
        EXPECT_EQ(dlg->geometry(), normal);
        click(dlg.get(), dlg->buttonRect(0).center());
        EXPECT_EQ(dlg->isMinimized(), c.minimises);
    }
}

TEST(SubDlgTest, CloseDestroysOnlyWithItsFlag)
{
    struct Case
    {
        int flags;
        bool byWindowSystem;
        bool destroyed;
    } cases[] = {
        {kAll, false, true},
        {kAll, true, true},
        {kAll & ~messages::kFrameCloseDestroys, false, false},
        {kAll & ~messages::kFrameCloseDestroys, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.byWindowSystem);
        // The dialog may delete itself, so the unique_ptr gives up ownership and a QPointer
        // watches it; keeping the unique_ptr would delete it twice.
        QPointer<CSubDlg> dlg = makeDlg(c.flags).release();
        dlg->show();
        if (c.byWindowSystem)
            dlg->close();
        else
            click(dlg, dlg->buttonRect(2).center());
        if (c.destroyed) {
            EXPECT_TRUE(testsupport::waitFor([&] { return dlg.isNull(); }));
        } else {
            // Two passes, since events handled in the first may post a deletion that the second
            // delivers. A dialog without the flag must survive both and stay visible, and is then
            // deleted by hand.
            flushDeferred();
            flushDeferred();
            ASSERT_FALSE(dlg.isNull());
            EXPECT_TRUE(dlg->isVisible());
            delete dlg.data();
        }
    }
}

TEST(SubDlgTest, DragsFromTheTitleBarAndResizesFromTheBand)
{
    auto dlg = makeDlg(kAll);
    dlg->show();
    const QPoint press(60, 10);
    // The global start is (160, 130). The moves carry global positions of their own, because the
    // window travels with the pointer and local coordinates change their meaning.
    const QPoint pressGlobal = dlg->mapToGlobal(press);
    sendMouse(dlg.get(), QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    QMouseEvent drag(QEvent::MouseMove, QPointF(press + QPoint(30, 20)),
                     QPointF(pressGlobal + QPoint(30, 20)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dlg.get(), &drag);
    QMouseEvent drag2(QEvent::MouseMove, QPointF(press + QPoint(40, 25)),
                      QPointF(pressGlobal + QPoint(40, 25)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dlg.get(), &drag2);
    sendMouse(dlg.get(), QEvent::MouseButtonRelease, press, Qt::LeftButton, Qt::NoButton);
    // The offset counts from the press, not from the previous move: 100 + 40 and 120 + 25. Adding
    // up both moves would give 170 and 165.
    EXPECT_EQ(dlg->geometry(), QRect(140, 145, 400, 300));

    const QPoint corner(399, 299);
    const QPoint cornerGlobal = dlg->mapToGlobal(corner);
    sendMouse(dlg.get(), QEvent::MouseButtonPress, corner, Qt::LeftButton, Qt::LeftButton);
    for (QPoint d : {QPoint(5, 5), QPoint(20, 10)}) {
        QMouseEvent e(QEvent::MouseMove, QPointF(corner + d), QPointF(cornerGlobal + d), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dlg.get(), &e);
    }
    sendMouse(dlg.get(), QEvent::MouseButtonRelease, corner, Qt::LeftButton, Qt::NoButton);
    // The bottom-right corner grows the window by the last offset, 400 + 20 by 300 + 10, while the
    // top left stays.
    EXPECT_EQ(dlg->geometry(), QRect(140, 145, 420, 310));

    // A maximised window is not dragged.
    dlg->SysCommand(messages::SC_MAXIMIZE);
    const QPoint inBar(60, 10);
    sendMouse(dlg.get(), QEvent::MouseButtonPress, inBar, Qt::LeftButton, Qt::LeftButton);
    QMouseEvent away(QEvent::MouseMove, QPointF(inBar + QPoint(30, 30)),
                     QPointF(dlg->mapToGlobal(inBar) + QPoint(30, 30)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(dlg.get(), &away);
    sendMouse(dlg.get(), QEvent::MouseButtonRelease, inBar, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(dlg->geometry(), workArea());
}

TEST(SubDlgTest, RendersArtifact)
{
    auto dlg = makeDlg(kAll, QStringLiteral("系统消息"));
    dlg->resize(480, 300);
    auto* content = new QLabel(QStringLiteral("消息中心的内容显示在这里。"));
    content->setAlignment(Qt::AlignCenter);
    // Without filling, the label would let the frame's background through and the white palette
    // colour would not show.
    content->setAutoFillBackground(true);
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, Qt::white);
    content->setPalette(pal);
    dlg->setContent(content);
    dlg->show();
    move(dlg.get(), dlg->buttonRect(2).center());
    const QImage img = render(dlg.get());
    ASSERT_TRUE(img.save(testsupport::artifactsDir() + QStringLiteral("/sub-dialog.png")));
}
