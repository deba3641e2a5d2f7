#include "settings/FontCache.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using settings::CFontCache;

namespace {

TEST(FontCache, SameArgumentsGiveTheSameFont)
{
    CFontCache cache;
    const QString song = QStringLiteral("宋体");
    const QFont& bold14 = cache.FontFor(14, true, song);
    EXPECT_EQ(&cache.FontFor(14, true, song), &bold14);
    EXPECT_NE(&cache.FontFor(14, false, song), &bold14);
    EXPECT_NE(&cache.FontFor(12, true, song), &bold14);
    EXPECT_NE(&cache.FontFor(14, true, QStringLiteral("Arial")), &bold14);
    // Earlier fonts stay where they are while the cache grows.
    for (int h = 1; h < 40; ++h)
        cache.FontFor(h, h % 2 == 0, QStringLiteral("Face%1").arg(h));
    EXPECT_EQ(&cache.FontFor(14, true, song), &bold14);
}

TEST(FontCache, HeightAndWeight)
{
    CFontCache cache;
    const QFont& regular = cache.FontFor(14, false, QStringLiteral("宋体"));
    const QFont& bold = cache.FontFor(14, true, QStringLiteral("宋体"));
    EXPECT_EQ(regular.pixelSize(), 14);
    EXPECT_EQ(regular.weight(), QFont::Weight(500));
    EXPECT_EQ(bold.weight(), QFont::Weight(600));
    // "System" is the bold-ish face of the design.
    EXPECT_GE(cache.FontFor(12, false, QStringLiteral("System")).weight(), QFont::Weight(600));
}

TEST(FontCache, SongTiIsTheSimplifiedChineseFont)
{
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK SC")))
        GTEST_SKIP() << "Noto Sans CJK SC is not installed";
    CFontCache cache;
    const QFont& font = cache.FontFor(12, false, QStringLiteral("宋体"));
    EXPECT_EQ(settings::MapFontFace(QStringLiteral("宋体")).first(), QStringLiteral("Noto Sans CJK SC"));
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Noto Sans CJK SC"));
    EXPECT_TRUE(QFontMetrics(font).inFont(QChar(u'设')));

    // The Latin faces keep the Chinese font behind them, so Chinese text never falls back to a
    // Japanese variant; their own family is a sans.
    const QStringList arial = settings::MapFontFace(QStringLiteral("Arial"));
    ASSERT_EQ(arial.size(), 2);
    EXPECT_NE(arial.first(), QStringLiteral("Noto Sans CJK SC"));
    EXPECT_EQ(arial.last(), QStringLiteral("Noto Sans CJK SC"));
    EXPECT_EQ(settings::MapFontFace(QStringLiteral("System")).first(), arial.first());
    // An unknown face is asked for by its own name first.
    EXPECT_EQ(settings::MapFontFace(QStringLiteral("Courier")).first(), QStringLiteral("Courier"));
}

TEST(FontCache, ChineseTextRenders)
{
    CFontCache cache;
    QImage image(60, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setFont(cache.FontFor(14, false, QStringLiteral("宋体")));
    p.setPen(Qt::white);
    p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("界面"));
    p.end();
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            lit += qGray(image.pixel(x, y)) > 128;
    EXPECT_GT(lit, 20);
}

} // namespace
