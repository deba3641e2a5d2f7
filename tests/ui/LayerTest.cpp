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

// Clearing by what the last whole copy saw must leave no shown pixel behind: layers whose width is
// no multiple of the cells, wider than one word of cells, and marks on their last column.
TEST(Layer, ClearsWhatTheLastWholeCopySaw)
{
    struct Case
    {
        int width;
        bool keyed;
        int copies; // a keyed layer copied again unchanged looks for its runs
    };
    const Case cases[] = {{37, true, 1},   {37, false, 1}, {300, true, 1}, {300, true, 2},
                          {300, false, 1}, {4, true, 2},   {1, false, 1}};
    for (const Case& c : cases) {
        for (int pattern = 0; pattern < 4; ++pattern) {
            CLayer layer;
            layer.Reset(c.width, 20, 1.0, kKey);
            paintPattern(layer, pattern);
            QImage& image = layer.image();
            image.setPixel(c.width - 1, 19, qRgb(9, 9, 9));
            image.setPixel(0, 0, qRgb(9, 9, 9));
            layer.Changed();
            EXPECT_FALSE(layer.ClearKnown(kKey)); // drawn, not yet copied
            QImage dst(c.width, 20, QImage::Format_ARGB32_Premultiplied);
            dst.fill(Qt::gray);
            const QImage before = image.copy();
            for (int i = 0; i < c.copies; ++i)
                layer.CopyTo(dst, {}, QRect(0, 0, c.width, 20), c.keyed, kKey);
            EXPECT_FALSE(layer.ClearKnown(0xFF000000)); // known for the key only
            EXPECT_EQ(image, before);
            ASSERT_TRUE(layer.ClearKnown(kKey)) << c.width << " " << pattern;
            QImage blank(c.width, 20, QImage::Format_ARGB32_Premultiplied);
            blank.fill(kKey);
            EXPECT_EQ(image, blank) << "width " << c.width << " keyed " << c.keyed << " copies " << c.copies
                                    << " pattern " << pattern;
            ASSERT_TRUE(layer.KnownContent(kKey));
            EXPECT_TRUE(layer.KnownContent(kKey)->isEmpty());
        }
    }
}

TEST(Layer, APartialCopyTeachesNothingToClearBy)
{
    CLayer layer;
    layer.Reset(40, 30, 1.0, kKey);
    paintPattern(layer, 1);
    QImage dst = surface();
    layer.CopyTo(dst, {}, QRect(0, 0, 20, 30), false, kKey); // a part
    EXPECT_FALSE(layer.ClearKnown(kKey));
    layer.CopyTo(dst, {50, 0}, QRect(0, 0, 40, 30), false, kKey); // the whole, clipped by dst
    EXPECT_FALSE(layer.ClearKnown(kKey));
    layer.CopyTo(dst, {}, QRect(0, 0, 40, 30), false, kKey);
    // A copy of a part afterwards neither uses nor spoils what the whole copy saw.
    layer.CopyPart(dst, {}, QRect(0, 0, 10, 10), true, kKey);
    EXPECT_TRUE(layer.ClearKnown(kKey));
    EXPECT_EQ(layer.image().pixel(1, 1), kKey);
    EXPECT_EQ(layer.image().pixel(36, 29), kKey);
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
