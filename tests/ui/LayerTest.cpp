#include "ui/framework/Layer.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <random>

using ui::CLayer;

namespace {

constexpr QRgb kKey = 0xFF0A141E;

// What a keyed copy must give: every pixel of the block that is not the key, clipped to dst.
QImage reference(const QImage& dst, const QImage& src, QPoint at, QRect block)
{
    QImage out = dst.copy();
    for (int y = 0; y < block.height(); ++y)
        for (int x = 0; x < block.width(); ++x) {
            const QPoint to = at + QPoint(x, y);
            const QRgb pixel = src.pixel(block.x() + x, block.y() + y);
            if (pixel != kKey && out.rect().contains(to))
                out.setPixel(to, pixel);
        }
    return out;
}

QImage surface()
{
    QImage image(64, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(200, 200, 200));
    return image;
}

// Fills a layer with a pattern: sparse marks, stripes or noise (dense).
void paintPattern(CLayer& layer, int pattern)
{
    QImage& image = layer.image();
    image.fill(kKey);
    std::mt19937 random(pattern);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            bool on = false;
            switch (pattern) {
            case 0:
                on = (x == 3 && y == 4) || (y == 10 && x > 5 && x < 30);
                break;
            case 1:
                on = x % 7 < 3;
                break;
            case 2:
                on = random() % 2;
                break;
            default:
                break; // empty
            }
            if (on)
                image.setPixel(x, y, qRgb(x * 4, y * 5, 77));
        }
    layer.Changed();
}

TEST(Layer, KeyedCopiesMatchAPixelByPixelCopyOnEveryPath)
{
    struct Placement
    {
        QPoint at;
        QRect block;
    };
    const Placement placements[] = {
        {{5, 6}, {0, 0, 40, 30}},   // inside
        {{-7, -3}, {0, 0, 40, 30}}, // clipped at the top-left
        {{40, 30}, {0, 0, 40, 30}}, // clipped at the bottom-right
        {{2, 2}, {4, 3, 20, 25}},   // a part of the layer
    };
    for (int pattern = 0; pattern < 4; ++pattern) {
        for (const Placement& p : placements) {
            CLayer layer;
            layer.Reset(40, 30, 1.0, kKey);
            paintPattern(layer, pattern);
            const QImage src = layer.image().copy();
            // First copy (blend), second (runs found, or blend for a dense layer), third (runs kept).
            for (int copy = 0; copy < 3; ++copy) {
                QImage dst = surface();
                const QImage expected = reference(dst, src, p.at, p.block);
                layer.CopyTo(dst, p.at, p.block, true, kKey);
                ASSERT_EQ(dst, expected)
                    << "pattern " << pattern << " copy " << copy << " at " << p.at.x() << "," << p.at.y();
            }
        }
    }
}

TEST(Layer, PlainCopyTakesEveryPixel)
{
    CLayer layer;
    layer.Reset(10, 10, 1.0, kKey);
    layer.image().setPixel(2, 2, qRgb(1, 2, 3));
    QImage dst = surface();
    layer.CopyTo(dst, QPoint(-1, 40), QRect(0, 0, 10, 10), false, kKey);
    EXPECT_EQ(dst.pixel(0, 40), kKey);
    EXPECT_EQ(dst.pixel(1, 42), qRgb(1, 2, 3));
    EXPECT_EQ(dst.pixel(8, 47), kKey);
    EXPECT_EQ(dst.pixel(9, 47), QColor(200, 200, 200).rgba());
    EXPECT_EQ(dst.pixel(5, 39), QColor(200, 200, 200).rgba());
}

TEST(Layer, RemembersWhereItsPixelsLie)
{
    CLayer layer;
    layer.Reset(40, 30, 1.0, kKey);
    ASSERT_TRUE(layer.KnownContent(kKey));
    EXPECT_TRUE(layer.KnownContent(kKey)->isEmpty()); // just cleared
    EXPECT_FALSE(layer.KnownContent(0xFF000000));     // not for another key

    paintPattern(layer, 0);
    EXPECT_FALSE(layer.KnownContent(kKey)); // redrawn: unknown until copied
    QImage dst = surface();
    layer.CopyTo(dst, {}, QRect(0, 0, 40, 30), true, kKey);
    ASSERT_TRUE(layer.KnownContent(kKey));
    EXPECT_TRUE(layer.KnownContent(kKey)->contains(QRect(3, 4, 27, 7)));
    EXPECT_FALSE(layer.KnownContent(kKey)->contains(QPoint(35, 20)));

    // A copy of a part tells nothing about the rest.
    paintPattern(layer, 0);
    layer.CopyTo(dst, {}, QRect(0, 0, 20, 30), true, kKey);
    EXPECT_FALSE(layer.KnownContent(kKey));
}

TEST(Layer, KeepsItsAllocationForTheSameSize)
{
    CLayer layer;
    layer.Reset(40, 30, 2.0, kKey);
    EXPECT_EQ(layer.image().size(), QSize(80, 60));
    EXPECT_EQ(layer.image().devicePixelRatio(), 2.0);
    const uchar* bits = layer.image().constBits();
    layer.Reset(40, 30, 2.0, qRgb(1, 1, 1));
    EXPECT_EQ(layer.image().constBits(), bits);
    EXPECT_EQ(layer.image().pixel(79, 59), qRgb(1, 1, 1));
    layer.Reset(0, 30, 2.0, kKey);
    EXPECT_TRUE(layer.isNull());
}

} // namespace
