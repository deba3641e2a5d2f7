#include "ui/framework/Layer.h"

#include <QtMath>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ui {
namespace {

// The first x in [x, end) whose pixel differs from key (equal: false) or equals it (equal: true).
int scan(const quint32* row, int x, int end, quint32 key, bool equal)
{
#if defined(__SSE2__)
    const __m128i k = _mm_set1_epi32(int(key));
    const int stop = equal ? 0 : 0xFFFF;
    while (x + 4 <= end) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi32(v, k));
        if (mask != stop)
            return x + (__builtin_ctz(unsigned(equal ? mask : ~mask & 0xFFFF)) >> 2);
        x += 4;
    }
#endif
    while (x < end && (row[x] == key) != equal)
        ++x;
    return x;
}

void copyPixels(quint32* dst, const quint32* src, int n)
{
    if (n <= 8) {
        for (int i = 0; i < n; ++i)
            dst[i] = src[i];
    } else {
        std::memcpy(dst, src, std::size_t(n) * 4);
    }
}

// The part of the block src placed at `at` that lies inside dst, and the matching source block.
bool clip(const QImage& dst, QPoint& at, QRect& src)
{
    const QRect to = QRect(at, src.size()).intersected(QRect(0, 0, dst.width(), dst.height()));
    if (to.isEmpty())
        return false;
    src = QRect(src.topLeft() + (to.topLeft() - at), to.size());
    at = to.topLeft();
    return true;
}

} // namespace

void CLayer::Reset(int width, int height, qreal dpr, QRgb fill)
{
    const int w = width > 0 ? qCeil(width * dpr) : 0;
    const int h = height > 0 ? qCeil(height * dpr) : 0;
    Changed();
    if (w == 0 || h == 0) {
        m_image = QImage();
        return;
    }
    if (m_image.width() != w || m_image.height() != h)
        m_image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    m_image.setDevicePixelRatio(dpr);
    m_image.fill(fill);
    m_boundsKnown = true;
    m_bounds = QRect();
    m_boundsKey = fill;
}

void CLayer::Release()
{
    m_image = QImage();
    m_runs.clear();
    Changed();
}

void CLayer::Changed()
{
    m_runsValid = false;
    m_dense = false;
    m_copies = 0;
    m_boundsKnown = false;
}

std::optional<QRect> CLayer::KnownContent(QRgb key) const
{
    if (!m_boundsKnown || m_boundsKey != key)
        return std::nullopt;
    return m_bounds;
}

void CLayer::setBounds(QRect block, QRect bounds, QRgb key)
{
    // Only a block that is the whole image tells where everything lies.
    if (block != QRect(0, 0, m_image.width(), m_image.height()))
        return;
    m_boundsKnown = true;
    m_bounds = bounds;
    m_boundsKey = key;
}

void CLayer::CopyTo(QImage& dst, QPoint at, QRect src, bool keyed, QRgb key)
{
    src = src.intersected(QRect(0, 0, m_image.width(), m_image.height()));
    if (src.isEmpty() || dst.isNull())
        return;
    if (!keyed) {
        copyPlain(dst, at, src);
        return;
    }
    if (m_runsValid && (m_runsRect != src || m_runsKey != key)) {
        m_runsValid = false;
        m_dense = false;
    }
    if (m_runsValid) {
        copyRuns(dst, at);
        return;
    }
    // A layer copied for the first time since it was drawn may be drawn again before the next
    // paint (a chart following the data): blending costs no more than finding its runs.
    if (m_copies++ == 0 || m_dense) {
        blend(dst, at, src, key);
        return;
    }
    findRuns(src, key);
    if (m_runsValid)
        copyRuns(dst, at);
    else
        blend(dst, at, src, key);
}

void CLayer::CopyPart(QImage& dst, QPoint at, QRect src, bool keyed, QRgb key)
{
    src = src.intersected(QRect(0, 0, m_image.width(), m_image.height()));
    if (src.isEmpty() || dst.isNull())
        return;
    if (keyed)
        blend(dst, at, src, key);
    else
        copyPlain(dst, at, src);
}

void CLayer::copyPlain(QImage& dst, QPoint at, QRect src) const
{
    if (!clip(dst, at, src))
        return;
    const qsizetype srcStride = m_image.bytesPerLine();
    const qsizetype dstStride = dst.bytesPerLine();
    const uchar* s = m_image.constBits() + src.y() * srcStride + qsizetype(src.x()) * 4;
    uchar* d = dst.bits() + at.y() * dstStride + qsizetype(at.x()) * 4;
    const std::size_t bytes = std::size_t(src.width()) * 4;
    for (int y = 0; y < src.height(); ++y, s += srcStride, d += dstStride)
        std::memcpy(d, s, bytes);
}

void CLayer::blend(QImage& dst, QPoint at, QRect src, QRgb key)
{
    const QRect block = src;
    const bool whole = QRect(0, 0, dst.width(), dst.height()).contains(QRect(at, src.size()));
    if (!clip(dst, at, src))
        return;
    const qsizetype srcStride = m_image.bytesPerLine();
    const qsizetype dstStride = dst.bytesPerLine();
    const uchar* srcBits = m_image.constBits();
    uchar* dstBits = dst.bits();
    const int w = src.width();
    int minX = w, maxX = -1, minY = -1, maxY = -1;
#if defined(__SSE2__)
    const __m128i k = _mm_set1_epi32(int(key));
#endif
    for (int y = 0; y < src.height(); ++y) {
        const auto* s = reinterpret_cast<const quint32*>(srcBits + (src.y() + y) * srcStride) + src.x();
        auto* d = reinterpret_cast<quint32*>(dstBits + (at.y() + y) * dstStride) + at.x();
        int first = -1, last = -1;
        int x = 0;
#if defined(__SSE2__)
        for (; x + 4 <= w; x += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
            const __m128i eq = _mm_cmpeq_epi32(v, k);
            const int mask = _mm_movemask_epi8(eq);
            if (mask == 0xFFFF)
                continue;
            if (first < 0)
                first = x;
            last = x + 3;
            auto* out = reinterpret_cast<__m128i*>(d + x);
            if (mask == 0) {
                _mm_storeu_si128(out, v);
            } else {
                const __m128i old = _mm_loadu_si128(out);
                _mm_storeu_si128(out, _mm_or_si128(_mm_and_si128(eq, old), _mm_andnot_si128(eq, v)));
            }
        }
#endif
        for (; x < w; ++x) {
            if (s[x] != key) {
                d[x] = s[x];
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first >= 0) {
            minX = std::min(minX, first);
            maxX = std::max(maxX, last);
            if (minY < 0)
                minY = y;
            maxY = y;
        }
    }
    if (whole) {
        const QRect bounds =
            minY < 0 ? QRect() : QRect(src.x() + minX, src.y() + minY, maxX - minX + 1, maxY - minY + 1);
        setBounds(block, bounds, key);
    }
}

void CLayer::findRuns(QRect src, QRgb key)
{
    m_runs.clear();
    const qsizetype stride = m_image.bytesPerLine();
    const uchar* bits = m_image.constBits();
    // Beyond one run per 32 pixels copying runs no longer pays.
    const std::size_t limit = std::size_t(src.width()) * std::size_t(src.height()) / 32 + 16;
    int minX = src.width(), maxX = -1, minY = -1, maxY = -1;
    for (int y = 0; y < src.height(); ++y) {
        const auto* row = reinterpret_cast<const quint32*>(bits + (src.y() + y) * stride) + src.x();
        int x = 0;
        while (x < src.width()) {
            x = scan(row, x, src.width(), key, false);
            if (x >= src.width())
                break;
            const int end = scan(row, x, src.width(), key, true);
            m_runs.push_back({y, x, end - x});
            minX = std::min(minX, x);
            maxX = std::max(maxX, end - 1);
            if (minY < 0)
                minY = y;
            maxY = y;
            x = end;
        }
        if (m_runs.size() > limit) {
            m_runs.clear();
            m_runs.shrink_to_fit();
            m_dense = true;
            return;
        }
    }
    m_runsRect = src;
    m_runsKey = key;
    m_runsValid = true;
    setBounds(src,
              minY < 0 ? QRect() : QRect(src.x() + minX, src.y() + minY, maxX - minX + 1, maxY - minY + 1),
              key);
}

void CLayer::copyRuns(QImage& dst, QPoint at) const
{
    if (m_runs.empty())
        return;
    const QRect bounds(0, 0, dst.width(), dst.height());
    const bool inside = bounds.contains(QRect(at, m_runsRect.size()));
    const qsizetype srcStride = m_image.bytesPerLine();
    const qsizetype dstStride = dst.bytesPerLine();
    const uchar* srcBits = m_image.constBits();
    uchar* dstBits = dst.bits();
    for (const Run& run : m_runs) {
        int x = run.x;
        int n = run.length;
        const int dy = at.y() + run.y;
        int dx = at.x() + x;
        if (!inside) {
            if (dy < 0 || dy >= bounds.height())
                continue;
            if (dx < 0) {
                x -= dx;
                n += dx;
                dx = 0;
            }
            n = std::min(n, bounds.width() - dx);
            if (n <= 0)
                continue;
        }
        const auto* s = reinterpret_cast<const quint32*>(srcBits + (m_runsRect.y() + run.y) * srcStride) +
                        m_runsRect.x() + x;
        auto* d = reinterpret_cast<quint32*>(dstBits + dy * dstStride) + dx;
        copyPixels(d, s, n);
    }
}

} // namespace ui
