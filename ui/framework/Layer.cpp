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

// A cell is 4 pixels of a row (one SSE vector): clearing by cells then writes little more than the
// pixels shown, even where thin bars stand a pixel apart.
constexpr int kCellShift = 2;

// Sets the bits of the cells that [from, to) touches.
void markCells(quint64* cells, int from, int to)
{
    for (int c = from >> kCellShift; c <= (to - 1) >> kCellShift; ++c)
        cells[c >> 6] |= quint64(1) << (c & 63);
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
    resetCells();
    m_cellsKnown = true;
    m_boundsKnown = true;
    m_bounds = QRect();
    m_boundsKey = fill;
}

void CLayer::resetCells()
{
    m_cellWords = ((m_image.width() + (1 << kCellShift) - 1) >> kCellShift) / 64 + 1;
    m_cells.assign(std::size_t(m_cellWords) * std::size_t(m_image.height()), 0);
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
    m_cellsKnown = false;
}

std::optional<QRect> CLayer::KnownContent(QRgb key) const
{
    if (!m_boundsKnown || m_boundsKey != key)
        return std::nullopt;
    return m_bounds;
}

bool CLayer::ClearKnown(QRgb key)
{
    if (!m_boundsKnown || !m_cellsKnown || m_boundsKey != key)
        return false;
    if (m_bounds.isEmpty())
        return true;
    const qsizetype stride = m_image.bytesPerLine();
    uchar* bits = m_image.bits();
    const int width = m_image.width();
    for (int y = m_bounds.top(); y <= m_bounds.bottom(); ++y) {
        quint64* cells = cellRow(y);
        auto* row = reinterpret_cast<quint32*>(bits + y * stride);
        for (int w = 0; w < m_cellWords; ++w) {
            quint64 word = cells[w];
            cells[w] = 0;
            // Each run of set bits is one fill.
            while (word != 0) {
                const int first = __builtin_ctzll(word);
                const quint64 rest = word | (word - 1); // ones up to the end of the run
                const int end = ~rest == 0 ? 64 : __builtin_ctzll(~rest);
                word &= end == 64 ? 0 : ~quint64(0) << end;
                const int from = (w * 64 + first) << kCellShift;
                const int to = std::min(width, (w * 64 + end) << kCellShift);
                if (from < to)
                    std::fill(row + from, row + to, quint32(key));
            }
        }
    }
    m_bounds = QRect();
    Changed();
    m_boundsKnown = m_cellsKnown = true;
    return true;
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
        copyPlain(dst, at, src, key);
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
        copyPlain(dst, at, src, key);
}

bool CLayer::learns(const QImage& dst, QPoint at, QRect src) const
{
    return src == QRect(0, 0, m_image.width(), m_image.height()) &&
           m_cells.size() == std::size_t(m_cellWords) * std::size_t(m_image.height()) &&
           QRect(0, 0, dst.width(), dst.height()).contains(QRect(at, src.size()));
}

void CLayer::copyPlain(QImage& dst, QPoint at, QRect src, QRgb key)
{
    const bool learn = learns(dst, at, src);
    if (!clip(dst, at, src))
        return;
    const qsizetype srcStride = m_image.bytesPerLine();
    const qsizetype dstStride = dst.bytesPerLine();
    const uchar* srcBits = m_image.constBits();
    uchar* dstBits = dst.bits();
    if (!learn) {
        const uchar* s = srcBits + src.y() * srcStride + qsizetype(src.x()) * 4;
        uchar* d = dstBits + at.y() * dstStride + qsizetype(at.x()) * 4;
        const std::size_t bytes = std::size_t(src.width()) * 4;
        for (int y = 0; y < src.height(); ++y, s += srcStride, d += dstStride)
            std::memcpy(d, s, bytes);
        return;
    }
    // The whole layer: while copying, note the cells that are not all key.
    const int w = src.width();
    int minX = w, maxX = -1, minY = -1, maxY = -1;
#if defined(__SSE2__)
    const __m128i k = _mm_set1_epi32(int(key));
#endif
    for (int y = 0; y < src.height(); ++y) {
        const auto* s = reinterpret_cast<const quint32*>(srcBits + y * srcStride);
        auto* d = reinterpret_cast<quint32*>(dstBits + (at.y() + y) * dstStride) + at.x();
        quint64* cells = cellRow(y);
        std::fill(cells, cells + m_cellWords, 0);
        int first = -1, last = -1;
        int x = 0;
#if defined(__SSE2__)
        for (; x + 16 <= w; x += 16) {
            const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
            const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + 4));
            const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + 8));
            const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + 12));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), v0);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x + 4), v1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x + 8), v2);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x + 12), v3);
            const int shown = (_mm_movemask_epi8(_mm_cmpeq_epi32(v0, k)) != 0xFFFF ? 1 : 0) |
                              (_mm_movemask_epi8(_mm_cmpeq_epi32(v1, k)) != 0xFFFF ? 2 : 0) |
                              (_mm_movemask_epi8(_mm_cmpeq_epi32(v2, k)) != 0xFFFF ? 4 : 0) |
                              (_mm_movemask_epi8(_mm_cmpeq_epi32(v3, k)) != 0xFFFF ? 8 : 0);
            if (shown != 0) {
                // Four cells at a multiple of four: never across two words.
                cells[x >> (kCellShift + 6)] |= quint64(shown) << ((x >> kCellShift) & 63);
                if (first < 0)
                    first = x;
                last = x + 15;
            }
        }
#endif
        for (; x < w; ++x) {
            d[x] = s[x];
            if (s[x] != key) {
                cells[x >> (kCellShift + 6)] |= quint64(1) << ((x >> kCellShift) & 63);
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
    setBounds(src, minY < 0 ? QRect() : QRect(minX, minY, std::min(w - 1, maxX) - minX + 1, maxY - minY + 1),
              key);
    m_cellsKnown = true;
}

void CLayer::blend(QImage& dst, QPoint at, QRect src, QRgb key)
{
    const bool learn = learns(dst, at, src);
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
        quint64* cells = learn ? cellRow(y) : nullptr;
        if (cells)
            std::fill(cells, cells + m_cellWords, 0);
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
            if (cells)
                cells[x >> (kCellShift + 6)] |= quint64(1) << ((x >> kCellShift) & 63);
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
                if (cells)
                    cells[x >> (kCellShift + 6)] |= quint64(1) << ((x >> kCellShift) & 63);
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
    if (learn) {
        setBounds(src, minY < 0 ? QRect() : QRect(minX, minY, maxX - minX + 1, maxY - minY + 1), key);
        m_cellsKnown = true;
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
    const bool learn = src == QRect(0, 0, m_image.width(), m_image.height()) &&
                       m_cells.size() == std::size_t(m_cellWords) * std::size_t(m_image.height());
    m_cellsKnown = false; // until every row is seen
    if (learn)
        std::fill(m_cells.begin(), m_cells.end(), 0);
    for (int y = 0; y < src.height(); ++y) {
        const auto* row = reinterpret_cast<const quint32*>(bits + (src.y() + y) * stride) + src.x();
        int x = 0;
        while (x < src.width()) {
            x = scan(row, x, src.width(), key, false);
            if (x >= src.width())
                break;
            const int end = scan(row, x, src.width(), key, true);
            m_runs.push_back({y, x, end - x});
            if (learn)
                markCells(cellRow(y), x, end);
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
    m_cellsKnown = learn;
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
