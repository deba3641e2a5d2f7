/*
 * Holds a drawing in an off-screen image and copies it onto other images, either whole or leaving
 * out the pixels of a key colour. Along the way it learns where the pixels other than the key lie,
 * in three forms: a bit per 4-pixel cell, a bounding rectangle and a list of runs. Reset starts
 * from one known colour, copies refresh the knowledge, and Changed drops it, since it describes
 * the pixels only as they were when scanned. ClearKnown uses cells and bounds to wipe just the
 * touched places, while CopyTo uses the runs to repeat a keyed copy without looking at the empty
 * pixels again. The SSE2 paths and the plain loops give the same pixels.
 */
#include "ui/framework/Layer.h"

#include <QtMath>

#include <algorithm>
#include <cstring>
#include <limits>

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
    // The mask has four bits per pixel, set where the pixel equals key. A vector is passed over
    // when it has no hit: no bits set when looking for key, all 16 set when looking for anything
    // else.
    const int stop = equal ? 0 : 0xFFFF;
    while (x + 4 <= end) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi32(v, k));
        // Four mask bits per pixel, so the lowest hit bit divided by 4 is the pixel. With equal
        // false and the first two pixels key, mask is 0x00FF, its complement 0xFF00, the lowest
        // bit 8, and the result x + 2.
        if (mask != stop)
            return x + (__builtin_ctz(unsigned(equal ? mask : ~mask & 0xFFFF)) >> 2);
        x += 4;
    }
#endif
    // Takes the last one to three pixels, or the entire row without SSE2. With no hit x ends at
    // end, which callers read as "none".
    while (x < end && (row[x] == key) != equal)
        ++x;
    return x;
}

// Source and destination must not overlap, as longer runs go through memcpy.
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
    // to is exclusive, hence to - 1: pixels [6, 13) touch cells 1 to 3. The range must not be
    // empty, since from == to can still mark a cell; findRuns passes runs of at least one pixel.
    for (int c = from >> kCellShift; c <= (to - 1) >> kCellShift; ++c)
        cells[c >> 6] |= quint64(1) << (c & 63);
}

// The part of the block src placed at `at` that lies inside dst, and the matching source block.
bool clip(const QImage& dst, QPoint& at, QRect& src)
{
    // For a 10-pixel-wide block placed at x = -3, the part inside is 7 wide: src moves 3 to the
    // right and at.x becomes 0. When nothing is inside, both are left as they were.
    const QRect to = QRect(at, src.size()).intersected(QRect(0, 0, dst.width(), dst.height()));
    if (to.isEmpty())
        return false;
    src = QRect(src.topLeft() + (to.topLeft() - at), to.size());
    at = to.topLeft();
    return true;
}

constexpr int kCellsPerWord = 64;

// Marks the cell of pixel x and, for each further bit of bits, the cell after it. Four bits need x
// to be a multiple of 16, so that they never cross a word.
void markCell(quint64* cells, int x, quint64 bits)
{
    // At x = 240 the cell is 60, so four bits land in 60 to 63, the last of the word. A start at
    // cell 61 would push the fourth bit out and lose it.
    cells[(x >> kCellShift) / kCellsPerWord] |= bits << ((x >> kCellShift) % kCellsPerWord);
}

// Copies a row whole and marks the cells that hold pixels other than key (cells: words of the row).
void copyRow(const quint32* s, quint32* d, int w, quint32 key, quint64* cells, int words)
{
    std::fill(cells, cells + words, 0);
    int x = 0;
#if defined(__SSE2__)
    const __m128i k = _mm_set1_epi32(int(key));
    for (; x + 16 <= w; x += 16) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + 4));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + 8));
        const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + 12));
        // Stored before the key test, because a plain copy has to carry the key pixels over too;
        // the test only decides what is marked.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), v0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x + 4), v1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x + 8), v2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x + 12), v3);
        const __m128i e0 = _mm_cmpeq_epi32(v0, k), e1 = _mm_cmpeq_epi32(v1, k);
        const __m128i e2 = _mm_cmpeq_epi32(v2, k), e3 = _mm_cmpeq_epi32(v3, k);
        if (_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(e0, e1), _mm_and_si128(e2, e3))) == 0xFFFF)
            continue;
        // One bit per vector that holds at least one pixel other than key. A vector is exactly one
        // cell here, as x is a multiple of 16.
        const quint64 shown =
            (_mm_movemask_epi8(e0) != 0xFFFF ? 1 : 0) | (_mm_movemask_epi8(e1) != 0xFFFF ? 2 : 0) |
            (_mm_movemask_epi8(e2) != 0xFFFF ? 4 : 0) | (_mm_movemask_epi8(e3) != 0xFFFF ? 8 : 0);
        markCell(cells, x, shown);
    }
#endif
    for (; x < w; ++x) {
        d[x] = s[x];
        if (s[x] != key)
            markCell(cells, x, 1);
    }
}

// Copies the pixels of a row that are not key; marks their cells when cells is given.
void blendRow(const quint32* s, quint32* d, int w, quint32 key, quint64* cells, int words)
{
    if (cells)
        std::fill(cells, cells + words, 0);
    int x = 0;
#if defined(__SSE2__)
    const __m128i k = _mm_set1_epi32(int(key));
    // Where eq is set the destination pixel is kept, elsewhere the source pixel is taken. Pixels
    // are replaced outright; alpha is not mixed.
    const auto put = [](quint32* to, __m128i v, __m128i eq) {
        auto* out = reinterpret_cast<__m128i*>(to);
        _mm_storeu_si128(out, _mm_or_si128(_mm_and_si128(eq, _mm_loadu_si128(out)), _mm_andnot_si128(eq, v)));
    };
    for (; x + 16 <= w; x += 16) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + 4));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + 8));
        const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + 12));
        const __m128i e0 = _mm_cmpeq_epi32(v0, k), e1 = _mm_cmpeq_epi32(v1, k);
        const __m128i e2 = _mm_cmpeq_epi32(v2, k), e3 = _mm_cmpeq_epi32(v3, k);
        if (_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(e0, e1), _mm_and_si128(e2, e3))) == 0xFFFF)
            continue;
        // One cache line of the destination: blended whole, without a branch per vector.
        put(d + x, v0, e0);
        put(d + x + 4, v1, e1);
        put(d + x + 8, v2, e2);
        put(d + x + 12, v3, e3);
        if (cells) {
            const quint64 shown =
                (_mm_movemask_epi8(e0) != 0xFFFF ? 1 : 0) | (_mm_movemask_epi8(e1) != 0xFFFF ? 2 : 0) |
                (_mm_movemask_epi8(e2) != 0xFFFF ? 4 : 0) | (_mm_movemask_epi8(e3) != 0xFFFF ? 8 : 0);
            markCell(cells, x, shown);
        }
    }
    // x is a multiple of 4 here, so each vector is again one whole cell and a single mark is
    // enough.
    for (; x + 4 <= w; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
        const __m128i eq = _mm_cmpeq_epi32(v, k);
        if (_mm_movemask_epi8(eq) == 0xFFFF)
            continue;
        put(d + x, v, eq);
        if (cells)
            markCell(cells, x, 1);
    }
#endif
    for (; x < w; ++x) {
        if (s[x] != key) {
            d[x] = s[x];
            if (cells)
                markCell(cells, x, 1);
        }
    }
}

// Fills with key every cell of a row whose bit is set.
void clearCells(quint32* row, int width, const quint64* cells, int words, quint32 key)
{
    // With a width of 10 this is 2: cells 0 and 1 may be written as full vectors, while cell 2 has
    // only pixels 8 and 9 and is filled up to the width, so that nothing past the row is touched.
    const int whole = width >> kCellShift; // cells of four pixels inside the row
#if defined(__SSE2__)
    const __m128i k = _mm_set1_epi32(int(key));
#endif
    for (int w = 0; w < words; ++w) {
        quint64 word = cells[w];
        while (word != 0) {
            const int cell = w * kCellsPerWord + __builtin_ctzll(word);
            // Drops the lowest set bit, so the loop runs once per marked cell and not once per
            // cell.
            word &= word - 1;
            quint32* at = row + (cell << kCellShift);
#if defined(__SSE2__)
            if (cell < whole) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(at), k);
                continue;
            }
#endif
            std::fill(at, row + std::min(width, (cell + 1) << kCellShift), key);
        }
    }
}

} // namespace

// Sizes are rounded up to whole device pixels: 101 logical pixels at a ratio of 1.5 give 152. The
// buffer is kept when the pixel size is unchanged. A width or height of zero or less leaves a null
// image with nothing known about it.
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
    // Set on a reused buffer as well, since another ratio can lead to the same pixel size.
    m_image.setDevicePixelRatio(dpr);
    m_image.fill(fill);
    // A freshly filled image has no pixel other than fill, so zeroed cells and empty bounds are
    // the exact truth for that key and the knowledge can be declared valid at once.
    resetCells();
    m_cellsKnown = true;
    m_boundsKnown = true;
    m_bounds = QRect();
    m_boundsKey = fill;
}

void CLayer::resetCells()
{
    // Cells are rounded up, then words: 1000 pixels are 250 cells in 4 words. The + 1 leaves a
    // spare word when the cells fill their words exactly, as 64 cells do.
    m_cellWords = ((m_image.width() + (1 << kCellShift) - 1) >> kCellShift) / 64 + 1;
    m_cells.assign(std::size_t(m_cellWords) * std::size_t(m_image.height()), 0);
}

void CLayer::Release()
{
    m_image = QImage();
    m_runs.clear();
    Changed();
}

// The run list itself may keep old entries; m_runsValid alone says whether they may be used.
// Resetting m_copies makes the next keyed copy by CopyTo count as the first again.
void CLayer::Changed()
{
    m_runsValid = false;
    m_dense = false;
    m_copies = 0;
    m_boundsKnown = false;
    m_cellsKnown = false;
}

// No value means "not known for this key"; an empty rectangle means "known to hold nothing but
// key". The left and right edges may be rounded out to whole cells, depending on which scan found
// them.
std::optional<QRect> CLayer::KnownContent(QRgb key) const
{
    if (!m_boundsKnown || m_boundsKey != key)
        return std::nullopt;
    return m_bounds;
}

// False means that no pixel was touched and the layer still has to be cleared some other way.
// Bounds and cells must both be valid for this very key, because the cells mark differences from
// that key only.
bool CLayer::ClearKnown(QRgb key)
{
    if (!m_boundsKnown || !m_cellsKnown || m_boundsKey != key)
        return false;
    if (m_bounds.isEmpty())
        return true;
    const qsizetype stride = m_image.bytesPerLine();
    uchar* bits = m_image.bits();
    const int width = m_image.width();
    // Rows outside the bounds have no marked cells, so skipping them loses nothing.
    for (int y = m_bounds.top(); y <= m_bounds.bottom(); ++y) {
        quint64* cells = cellRow(y);
        clearCells(reinterpret_cast<quint32*>(bits + y * stride), width, cells, m_cellWords, quint32(key));
        std::fill(cells, cells + m_cellWords, 0);
    }
    m_bounds = QRect();
    // The pixels changed, so runs and copy count must go. Changed also drops the two flags set
    // again below, which is why it comes first: an image that is all key is fully known.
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

// For an unchanged layer and the same block and key, the first keyed copy blends, the second finds
// the runs and copies them, and later ones only copy the runs. A layer with too many runs goes on
// being blended.
void CLayer::CopyTo(QImage& dst, QPoint at, QRect src, bool keyed, QRgb key)
{
    src = src.intersected(QRect(0, 0, m_image.width(), m_image.height()));
    if (src.isEmpty() || dst.isNull())
        return;
    if (!keyed) {
        copyPlain(dst, at, src, key);
        return;
    }
    // Runs belong to one block and one key; used for another they would copy the wrong pixels.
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

// Leaves the runs and the copy count alone, so occasional partial copies do not disturb what
// CopyTo has remembered for its block.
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

// A scan may replace the cells only if it sees every pixel: the block is the whole layer, the cell
// array fits the image, and no part falls outside dst. Otherwise unseen content would count as
// empty and ClearKnown would leave it standing.
bool CLayer::learns(const QImage& dst, QPoint at, QRect src) const
{
    return src == QRect(0, 0, m_image.width(), m_image.height()) &&
           m_cells.size() == std::size_t(m_cellWords) * std::size_t(m_image.height()) &&
           QRect(0, 0, dst.width(), dst.height()).contains(QRect(at, src.size()));
}

// The key does not affect what is copied; it is only the colour the cells and bounds are learned
// against.
void CLayer::copyPlain(QImage& dst, QPoint at, QRect src, QRgb key)
{
    // Asked before clip, which may alter src and at.
    const bool learn = learns(dst, at, src);
    if (!clip(dst, at, src))
        return;
    const qsizetype srcStride = m_image.bytesPerLine();
    const qsizetype dstStride = dst.bytesPerLine();
    const uchar* s = m_image.constBits() + src.y() * srcStride + qsizetype(src.x()) * 4;
    uchar* d = dst.bits() + at.y() * dstStride + qsizetype(at.x()) * 4;
    if (!learn) {
        const std::size_t bytes = std::size_t(src.width()) * 4;
        for (int y = 0; y < src.height(); ++y, s += srcStride, d += dstStride)
            std::memcpy(d, s, bytes);
        return;
    }
    // The whole layer: while copying, note the cells that are not all key.
    for (int y = 0; y < src.height(); ++y, s += srcStride, d += dstStride)
        copyRow(reinterpret_cast<const quint32*>(s), reinterpret_cast<quint32*>(d), src.width(), quint32(key),
                cellRow(y), m_cellWords);
    learnBounds(key);
}

void CLayer::blend(QImage& dst, QPoint at, QRect src, QRgb key)
{
    const bool learn = learns(dst, at, src);
    if (!clip(dst, at, src))
        return;
    const qsizetype srcStride = m_image.bytesPerLine();
    const qsizetype dstStride = dst.bytesPerLine();
    const uchar* s = m_image.constBits() + src.y() * srcStride + qsizetype(src.x()) * 4;
    uchar* d = dst.bits() + at.y() * dstStride + qsizetype(at.x()) * 4;
    for (int y = 0; y < src.height(); ++y, s += srcStride, d += dstStride)
        blendRow(reinterpret_cast<const quint32*>(s), reinterpret_cast<quint32*>(d), src.width(),
                 quint32(key), learn ? cellRow(y) : nullptr, m_cellWords);
    if (learn)
        learnBounds(key);
}

// Derives the rectangle from the cell bits alone, without reading pixels again. Top and bottom are
// exact, left and right are rounded out to cells.
void CLayer::learnBounds(QRgb key)
{
    int minCell = std::numeric_limits<int>::max(), maxCell = -1, minY = -1, maxY = -1;
    for (int y = 0; y < m_image.height(); ++y) {
        const quint64* cells = cellRow(y);
        for (int w = 0; w < m_cellWords; ++w) {
            if (cells[w] == 0)
                continue;
            minCell = std::min(minCell, w * 64 + __builtin_ctzll(cells[w]));
            if (minY < 0)
                minY = y;
            maxY = y;
            break;
        }
        // True only for a row just found to have a marked cell; its last marked word then gives
        // the rightmost cell.
        if (y == maxY) {
            for (int w = m_cellWords - 1; w >= 0; --w) {
                if (cells[w] != 0) {
                    maxCell = std::max(maxCell, w * 64 + 63 - __builtin_clzll(cells[w]));
                    break;
                }
            }
        }
    }
    // The last cell may reach past the image: with a width of 10, cell 2 would end at pixel 11 and
    // is cut to 9.
    const int right = std::min(m_image.width() - 1, ((maxCell + 1) << kCellShift) - 1);
    setBounds(QRect(0, 0, m_image.width(), m_image.height()),
              minY < 0
                  ? QRect()
                  : QRect(minCell << kCellShift, minY, right - (minCell << kCellShift) + 1, maxY - minY + 1),
              key);
    m_cellsKnown = true;
}

// Records the stretches of pixels other than key, with coordinates relative to src. It gives up
// past the limit, which for a block of 640 by 480 is 9616 runs, and leaves m_runsValid false so
// that CopyTo blends instead.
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
    // Giving up midway leaves the cells half filled, and they must not then pass as complete.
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
        // Checked once per row, so the list can pass the limit by up to a row's runs. m_dense
        // stops further searches until Changed resets it.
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
    // For a partial block the cells were not collected, so they stay unknown.
    m_cellsKnown = learn;
}

void CLayer::copyRuns(QImage& dst, QPoint at) const
{
    if (m_runs.empty())
        return;
    const QRect bounds(0, 0, dst.width(), dst.height());
    // When the whole block fits, no run needs clipping and the checks below are skipped.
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
            // Cuts the left end first, as the right cut depends on the new dx. A run at x = 10 of
            // length 8 that would land at dx = -5 becomes x = 15, length 3, dx = 0. A run wholly
            // outside ends with n at or below zero.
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
