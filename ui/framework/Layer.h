#pragma once
// CLayer: one cached drawing layer of a view, an image of the view's size at the host's device
// pixel ratio, and its copy onto the composition surface. A keyed copy leaves out every pixel of
// exactly the transparent colour. The first copy after a redraw blends the whole block; when the
// layer is copied again unchanged, the runs of shown pixels are found once and only they are
// copied from then on (a dense layer keeps blending). The layer also remembers where its shown
// pixels lie, in 4-pixel cells of each row, so that clearing it before the next redraw touches
// only those cells. User-interface thread.

#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <optional>
#include <vector>

namespace ui {

class CLayer
{
public:
    // Makes the image width x height logical pixels at ratio dpr, filled with fill. Keeps the
    // allocation when the physical size does not change.
    void Reset(int width, int height, qreal dpr, QRgb fill);
    // Drops the image (a view without this layer).
    void Release();

    bool isNull() const { return m_image.isNull(); }
    QImage& image() { return m_image; }
    const QImage& image() const { return m_image; }

    // The content was redrawn: what is known about it is forgotten.
    void Changed();

    // Where pixels other than key may lie (physical pixels; empty: nowhere), when known.
    std::optional<QRect> KnownContent(QRgb key) const;
    // Fills with key every cell that may hold another colour, so that the whole image is key, and
    // returns true; returns false, changing nothing, when that is not known for key.
    bool ClearKnown(QRgb key);

    // Copies the block src (physical pixels of this layer) onto dst with its top-left corner at
    // the physical point at. keyed: pixels equal to key (opaque ARGB) are not copied. Clipped to
    // both images.
    void CopyTo(QImage& dst, QPoint at, QRect src, bool keyed, QRgb key);
    // The same for a part of the layer; what is known about the whole is neither used nor changed.
    void CopyPart(QImage& dst, QPoint at, QRect src, bool keyed, QRgb key);

private:
    struct Run
    {
        int y;
        int x;
        int length;
    };
    // Whether a copy of src to at reads the whole layer and may learn where its pixels lie.
    bool learns(const QImage& dst, QPoint at, QRect src) const;
    void copyPlain(QImage& dst, QPoint at, QRect src, QRgb key);
    void copyRuns(QImage& dst, QPoint at) const;
    void blend(QImage& dst, QPoint at, QRect src, QRgb key);
    void findRuns(QRect src, QRgb key);
    // After a whole copy filled the cells: the bounds from them.
    void learnBounds(QRgb key);
    void setBounds(QRect block, QRect bounds, QRgb key);
    void resetCells();
    quint64* cellRow(int y) { return m_cells.data() + std::size_t(y) * std::size_t(m_cellWords); }

    QImage m_image;
    std::vector<Run> m_runs; // relative to m_runsRect
    QRect m_runsRect;
    QRgb m_runsKey = 0;
    bool m_runsValid = false;
    bool m_dense = false; // too many runs: blend every time
    int m_copies = 0;     // keyed copies since the last change
    bool m_boundsKnown = false;
    QRect m_bounds; // of pixels other than m_boundsKey
    QRgb m_boundsKey = 0;
    // A bit per 4 pixels of a row: set where pixels other than m_boundsKey may lie. Valid with
    // m_bounds; m_cellWords words a row.
    std::vector<quint64> m_cells;
    int m_cellWords = 0;
    bool m_cellsKnown = false;
};

} // namespace ui
