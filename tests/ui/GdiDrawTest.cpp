/*
 * Checks the drawing helpers in two ways. Each drawing is made once without a clip and once with
 * one, and the two images must match pixel for pixel, at device pixel ratios 1 and 2. That
 * comparison cannot see an error common to both paths, so a second test pins single pixels and
 * counts on the unclipped path.
 */
#include "ui/framework/GdiDraw.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QColor kInk(250, 10, 10);

QImage blank(qreal ratio = 1.0)
{
    // A ratio of 2 gives 80 x 60 device pixels, while drawing coordinates still span 40 x 30.
    QImage image(int(40 * ratio), int(30 * ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::black);
    return image;
}

// The drawn pixels as text rows, for comparing the straight and the painter paths.
QImage draw(const std::function<void(QPainter&)>& f, bool clipped, qreal ratio = 1.0)
{
    QImage image = blank(ratio);
    QPainter p(&image);
    p.translate(2, 1);
    if (clipped) // a clip sends every drawing through the painter
        p.setClipRect(QRect(-100, -100, 400, 400));
    f(p);
    p.end();
    return image;
}

TEST(GdiDraw, StraightAndPainterPathsAgree)
{
    const std::vector<std::function<void(QPainter&)>> drawings = {
        [](QPainter& p) {
            ui::FillSolid(p, {3, 4, 9, 6}, kInk);
        },
        [](QPainter& p) {
            // The same rectangle as above with its corners swapped.
            ui::FillSolid(p, {9, 6, 3, 4}, kInk);
        }, // corners in any order
        [](QPainter& p) {
            ui::FrameRectangle(p, {1, 1, 8, 6}, kInk);
        },
        [](QPainter& p) { ui::VLine(p, 5, 9, 2, kInk); },
        [](QPainter& p) { ui::HLine(p, 5, 2, 9, kInk); },
        [](QPainter& p) {
            ui::FillSolid(p, {-5, -5, 100, 2}, kInk);
        }, // beyond the image
        [](QPainter& p) {
            const QPoint points[] = {{0, 0}, {10, 0}, {10, 8}, {20, 8}};
            ui::Polyline(p, points, 4, kInk);
        },
        [](QPainter& p) {
            // The shapes overlap and are translucent, so the result depends on blending and
            // drawing order; both lines also run past the image's edges.
            ui::FillSolid(p, {3, 4, 19, 16}, QColor(90, 200, 40, 150));
            ui::FillSolid(p, {1, 20, 30, 22}, QColor(90, 20, 140, 100));
            ui::VLine(p, 6, -2, 40, QColor(250, 250, 250, 13));
            ui::HLine(p, 9, 0, 50, QColor(0, 0, 255, 254));
        },
        // Dashes keep the texture's phase and compose a translucent colour as the painter does.
        [](QPainter& p) { ui::DashedHLine(p, 3, 1, 30, kInk); },
        [](QPainter& p) { ui::DashedVLine(p, 7, 25, -3, kInk); },
        [](QPainter& p) {
            ui::DashedHLine(p, 5, -4, 60, QColor(90, 200, 40, 150));
            ui::DashedVLine(p, 11, 0, 40, QColor(90, 200, 40, 150));
        },
        [](QPainter& p) {
            // Moves the origin of the dash texture, so a path that ignored it would put its gaps
            // elsewhere.
            p.setBrushOrigin(3, 2);
            ui::DashedHLine(p, 2, 0, 20, QColor(10, 20, 230, 77));
            ui::DashedVLine(p, 4, 1, 20, kInk);
        },
    };
    for (std::size_t i = 0; i < drawings.size(); ++i) {
        for (qreal ratio : {1.0, 2.0})
            EXPECT_EQ(draw(drawings[i], false, ratio), draw(drawings[i], true, ratio))
                << i << " at " << ratio;
    }
}

TEST(GdiDraw, PixelRules)
{
    QImage image = draw([](QPainter& p) { ui::FillSolid(p, {3, 4, 9, 6}, kInk); }, false);
    // Far edges are outside; the painter's translation (2, 1) applies.
    EXPECT_EQ(image.pixelColor(5, 5), kInk);
    // Columns 3 to 8 and rows 4 to 5 are filled, which the shift moves to 5 to 10 and 5 to 6. This
    // is the last filled corner; the next two checks are one pixel beyond it.
    EXPECT_EQ(image.pixelColor(10, 6), kInk);
    EXPECT_EQ(image.pixelColor(11, 6), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(10, 7), QColor(Qt::black));

    image = draw([](QPainter& p) { ui::FrameRectangle(p, {0, 0, 5, 4}, kInk); }, false);
    EXPECT_EQ(image.pixelColor(2, 1), kInk);
    // The frame's last pixel is (4, 3), shifted to (6, 4).
    EXPECT_EQ(image.pixelColor(6, 4), kInk);
    EXPECT_EQ(image.pixelColor(7, 4), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(4, 2), QColor(Qt::black)); // hollow

    // A diagonal segment covers both its ends and one pixel a column.
    image = draw(
        [](QPainter& p) {
            const QPoint points[] = {{0, 0}, {6, 3}};
            ui::Polyline(p, points, 2, kInk);
        },
        false);
    EXPECT_EQ(image.pixelColor(2, 1), kInk);
    EXPECT_EQ(image.pixelColor(8, 4), kInk);
    // Counts exact matches only, so a pixel blended at the line's edge would not count.
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            lit += image.pixelColor(x, y) == kInk;
    // Columns 0 to 6, one pixel each.
    EXPECT_EQ(lit, 7);

    // Dashed lines show gaps.
    image = draw([](QPainter& p) { ui::DashedHLine(p, 3, 0, 30, kInk); }, false);
    int on = 0;
    for (int x = 2; x <= 32; ++x)
        on += image.pixelColor(x, 4) == kInk;
    // Of the 31 pixels scanned, 16 to 27 must be lit: enough for a line, with at least four dark,
    // without fixing the exact dash pattern.
    EXPECT_GT(on, 15);
    EXPECT_LT(on, 28);
}

} // namespace
