/*
 * Runs a tree of views inside one host window: attaching, sizing, event routing and cached
 * painting. An event passes through a view's children before the view itself. A paint starts at
 * the root, lets views prepare, then runs the back, direct and fore passes over the tree onto one
 * surface, which is copied to the window unless it was the target itself. Dirty flags mark whole
 * layers and damage regions mark parts of them; the back and fore passes reset both. Buffered
 * views keep their rectangles in host coordinates, which the passes and hit testing rely on.
 */
#include "ui/framework/UIWnd.h"

#include "settings/ColorScheme.h"
#include "ui/framework/ContainerWnd.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QtMath>

#include <algorithm>

namespace ui {
namespace {

// REQUIRES: s paints a QImage, since the cast is unchecked; compose opens its painter on one.
QImage& surfaceOf(QPainter& s)
{
    // The composition surface is the root's back image, or the image PaintRoot composes onto.
    return *static_cast<QImage*>(s.device());
}

// Scales a point to device pixels: at ratio 1.5, (3, 5) becomes (5, 8).
QPoint physical(int x, int y, qreal ratio)
{
    return ratio == 1.0 ? QPoint(x, y) : QPoint(qRound(x * ratio), qRound(y * ratio));
}

// Rounds up so that a partly used last pixel is included: 5 wide at ratio 1.5 gives 8.
QRect physicalBlock(int width, int height, qreal ratio)
{
    return QRect(0, 0, qCeil(width * ratio), qCeil(height * ratio));
}

} // namespace

int CUIWnd::OnEvent(int, WindowMessage*, int)
{
    return 0;
}

int CUIWnd::OnPreEvent(int, WindowMessage*, int)
{
    return 0;
}

void CUIWnd::DrawBack(QPainter&) {}
void CUIWnd::DrawDirect(QPainter&) {}
void CUIWnd::DrawFore(QPainter&)
{
    // PaintFore resets this before it calls DrawFore, so true afterwards means that the default
    // ran.
    m_foreDefault = true;
}
void CUIWnd::DrawTop(QPainter&) {}
void CUIWnd::OnShow(bool) {}

settings::CColorScheme& CUIWnd::scheme() const
{
    return m_host->scheme();
}

void CUIWnd::AttachToHost(CContainerWnd* host, const Rect& rect)
{
    m_host = host;
    // Policy 1 makes both layers due at every paint; the root draws straight onto the surface and
    // has no fore layer to reuse.
    m_redrawPolicy = 1;
    m_parent = nullptr;
    m_root = this;
    m_id = host->AllocateId();
    m_bufferMode = kBufferRoot;
    OnCreate();
    // Needs the host and buffer mode set above, because it allocates the layers from them. The
    // root stays hidden until Show is called.
    SetRect(rect);
    host->m_children.push_back(this);
}

void CUIWnd::AddChild(CUIWnd* child, const Rect& rect, int bufferMode)
{
    // Policy 4 redraws a layer only when it is dirty or has damage. It is set before OnCreate, so
    // a view can choose another there.
    child->m_redrawPolicy = 4;
    child->m_host = m_host;
    child->m_parent = this;
    child->m_root = m_root;
    child->m_id = m_host->AllocateId();
    child->m_bufferMode = bufferMode;
    child->OnCreate();
    // Must follow the parent and buffer mode, which decide how rect is translated and which layers
    // are allocated.
    child->SetRect(rect);
    m_children.push_back(child);
    child->Show(true);
}

void CUIWnd::Show(bool shown)
{
    m_visible = shown ? 1 : 0;
    OnShow(shown);
    if (m_visible > 0)
        Invalidate(kInvalidateFore | kInvalidateBack | kInvalidateHost);
    // Hiding needs this too: no layer becomes dirty then, but the surface must be composed again
    // to show what lay beneath.
    if (m_host)
        m_host->RequestRepaint();
}

void CUIWnd::SetRect(const Rect& rect)
{
    // Compared in host coordinates, so that a nested view given the same rectangle again keeps
    // its buffers.
    Rect target = rect;
    // Under a nested parent at (100, 50), a child given (10, 20) is stored at (110, 70). A direct
    // child of the root is stored as given.
    if (m_bufferMode != kBufferRoot && m_parent && m_parent->m_bufferMode != kBufferRoot)
        target = rect.translated(m_parent->m_rect.left, m_parent->m_rect.top);
    if (target == m_rect)
        return;
    resizeBuffers(target.width(), target.height());
    m_rect = target;
    // The client rectangle returns to full size on each change, so OnSize has to reserve its
    // margins again. Children are not moved here either; their stored rectangles stay as they
    // were.
    m_clientRect = {0, 0, target.width(), target.height()};
    OnSize();
    Invalidate(kInvalidateFore | kInvalidateBack | kInvalidateHost);
}

void CUIWnd::resizeBuffers(int width, int height)
{
    // Without a host there is neither a paint ratio nor a background colour to build layers with.
    if (!m_host)
        return;
    const qreal ratio = m_host->paintRatio();
    const QRgb fill = scheme().background().rgba();
    m_backUncleared.clear(); // the new layers are cleared whole
    // The root draws its fore content onto the surface, which is its own back buffer, so it needs
    // no fore layer. A kBufferForeOnly view draws its back content onto that surface and needs no
    // back layer.
    if (m_bufferMode != kBufferRoot)
        m_foreBuffer.Reset(width, height, ratio, fill);
    else
        m_foreBuffer.Release();
    if (m_bufferMode != kBufferForeOnly)
        m_backBuffer.Reset(width, height, ratio, fill);
    else
        m_backBuffer.Release();
}

void CUIWnd::Invalidate(int flags)
{
    if (flags & kInvalidateFore)
        m_foreDirty = 1;
    if (flags & kInvalidateBack)
        m_backDirty = 1;
    // The children bit stays set so that the call reaches all descendants; the host bit is removed
    // so that one call makes one repaint request.
    if (flags & kInvalidateChildren) {
        for (CUIWnd* child : m_children)
            child->Invalidate(flags & ~kInvalidateHost);
    }
    if ((flags & kInvalidateHost) && m_host)
        m_host->RequestRepaint();
}

void CUIWnd::InvalidateArea(const Rect& area, int flags)
{
    // Clipped to the view; a part wholly outside it does not even request a repaint.
    const QRect part = area.qrect().intersected(QRect(0, 0, m_rect.width(), m_rect.height()));
    if (part.isEmpty())
        return;
    // A dirty layer is redrawn whole, so recording a part of it would add nothing.
    if ((flags & kInvalidateFore) && !m_foreDirty)
        m_foreDamage += part;
    if ((flags & kInvalidateBack) && !m_backDirty)
        m_backDamage += part;
    // The host is given surface coordinates: for a view at (100, 50), a part at (5, 5) becomes
    // (105, 55).
    if ((flags & kInvalidateHost) && m_host)
        m_host->RequestRepaintArea(m_bufferMode == kBufferRoot ? part
                                                               : part.translated(m_rect.left, m_rect.top));
}

QPoint CUIWnd::HostToLocal(QPoint p) const
{
    if (m_bufferMode == kBufferRoot)
        return p;
    // Local coordinates start at the client corner: with the view at (100, 50) and a left margin
    // of 10, host point (130, 60) becomes (20, 10).
    return p - QPoint(m_rect.left + m_clientRect.left, m_rect.top + m_clientRect.top);
}

QPoint CUIWnd::LocalToHost(QPoint p) const
{
    if (m_bufferMode == kBufferRoot)
        return p;
    return p + QPoint(m_rect.left + m_clientRect.left, m_rect.top + m_clientRect.top);
}

// ---- Routing ----

int CUIWnd::Dispatch(int code, WindowMessage* msg, int targetId)
{
    if (code == UIEVT_RAW_MESSAGE) {
        if (!msg || !IsRoutedMessage(msg->message))
            return -1;
        // Children receive the plain code, so the check for routed messages is made once, at the
        // entry.
        code = UIEVT_MESSAGE;
    }
    // A hidden view hides its whole subtree from routing.
    if (m_visible <= 0)
        return 0;
    // FilterEvent rewrites the mouse position in place, so the pre-event step and each child get a
    // fresh copy still in host coordinates. The message itself is used last, for this view.
    const bool copies = code == UIEVT_MESSAGE && msg;
    if (m_preEventEnabled) {
        WindowMessage copy;
        WindowMessage* m = msg;
        if (copies) {
            copy = *msg;
            m = &copy;
        }
        // A view that does not accept the event skips OnPreEvent, but its children are still
        // asked.
        if (FilterEvent(code, m, targetId) && OnPreEvent(code, m, targetId) == -1)
            return 0;
    }
    // An index stays usable if a handler adds a child and the vector grows.
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        WindowMessage copy;
        WindowMessage* m = msg;
        if (copies) {
            copy = *msg;
            m = &copy;
        }
        // A child's -1 ends this loop and skips this view's OnEvent. The 0 returned lets the
        // caller carry on with its own children.
        if (m_children[i]->Dispatch(code, m, targetId) == -1)
            return 0;
    }
    if (FilterEvent(code, msg, targetId))
        return OnEvent(code, msg, targetId);
    return 0;
}

bool CUIWnd::FilterEvent(int code, WindowMessage* msg, int targetId)
{
    if (m_visible <= 0)
        return false;
    // Codes other than window messages reach every visible view on the path, whatever targetId
    // says.
    if (code != UIEVT_MESSAGE || !msg)
        return true;
    // A targetId of -1 addresses all views.
    if (targetId != -1 && targetId != m_id)
        return false;
    if (msg->message == WM_KEYDOWN)
        return m_host && m_host->focusId() == m_id;
    // Mouse messages are accepted by position. The halves are read unsigned, so -1 becomes 65535
    // and falls outside an ordinary rectangle. A point in a reserved left or top margin is
    // accepted and gives negative local coordinates.
    if (msg->message >= WM_MOUSEMOVE && msg->message <= WM_MOUSELAST) {
        const auto bits = std::uint32_t(msg->lParam);
        const int x = int(bits & 0xFFFF);
        const int y = int(bits >> 16);
        if (!m_rect.contains(x, y))
            return false;
        const QPoint local = HostToLocal(QPoint(x, y));
        msg->lParam = MakePointLParam(local.x(), local.y());
    }
    return true;
}

// ---- Painting ----

bool CUIWnd::backDue() const
{
    // Policy 1 redraws both layers at every paint, 2 the fore layer, 3 the back layer. Other
    // positive values wait for the dirty flag; with zero or less neither is due, though damaged
    // parts are still redrawn.
    return m_redrawPolicy > 0 && (m_backDirty || m_redrawPolicy == 1 || m_redrawPolicy == 3);
}

bool CUIWnd::foreDue() const
{
    return m_redrawPolicy > 0 && (m_foreDirty || m_redrawPolicy == 1 || m_redrawPolicy == 2);
}

QImage* CUIWnd::directTarget(QPainter& dc) const
{
    const QImage& surface = m_backBuffer.image();
    // Composing onto the image bypasses dc, so its clip, transform or opacity would be lost. The
    // activity test comes before device() is used, and the device type is tested before the cast
    // below.
    if (surface.isNull() || m_rect.left != 0 || m_rect.top != 0 || !dc.isActive() ||
        dc.device()->devType() != QInternal::Image || !dc.paintEngine() ||
        dc.paintEngine()->type() != QPaintEngine::Raster || dc.hasClipping() ||
        !dc.worldTransform().isIdentity() || dc.opacity() != 1.0)
        return nullptr;
    auto* target = static_cast<QImage*>(dc.device());
    if (target->size() != surface.size() || target->format() != surface.format() ||
        target->devicePixelRatio() != surface.devicePixelRatio())
        return nullptr;
    return target;
}

void CUIWnd::PaintRoot(QPainter& dc)
{
    if (m_visible <= 0)
        return;
    // An image just like the surface is composed onto straight away: the same pixels without
    // copying the whole surface once more. The surface is then out of date until a paint
    // composes all of it again.
    if (QImage* target = directTarget(dc)) {
        // An image takes one painter at a time, and compose opens its own.
        dc.end();
        compose(QRegion(), target);
        dc.begin(target);
        return;
    }
    compose(QRegion());
    if (m_clientRect.isEmpty() || m_backBuffer.isNull())
        return;
    const QPainter::CompositionMode mode = dc.compositionMode();
    // Source replaces the destination pixels instead of blending with them.
    dc.setCompositionMode(QPainter::CompositionMode_Source);
    dc.drawImage(QPoint(m_rect.left, m_rect.top), m_backBuffer.image());
    dc.setCompositionMode(mode);
}

QRegion CUIWnd::PaintRootArea(QPainter& dc, const QRegion& exposed)
{
    if (m_visible <= 0)
        return {};
    const QRegion area = compose(exposed);
    if (area.isEmpty())
        return area;
    const QImage& surface = m_backBuffer.image();
    const qreal ratio = surface.devicePixelRatio();
    const QPainter::CompositionMode mode = dc.compositionMode();
    dc.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : area) {
        // Both corners are scaled, then 1 is taken off because QRect's right and bottom are
        // inclusive: at ratio 2, columns 10 to 14 become 20 to 29.
        const QRect source(physical(r.x(), r.y(), ratio),
                           physical(r.right() + 1, r.bottom() + 1, ratio) - QPoint(1, 1));
        dc.drawImage(QRectF(r.translated(m_rect.left, m_rect.top)), surface, QRectF(source));
    }
    dc.setCompositionMode(mode);
    return area;
}

QRegion CUIWnd::compose(const QRegion& exposed, QImage* target)
{
    // Must come first: it can set m_backDirty, and OnPrepareBack can invalidate more, all of which
    // collectDamage has to see.
    PrepareRegions();
    if (m_clientRect.isEmpty() || m_backBuffer.isNull())
        return {};
    const QRect whole(0, 0, m_rect.width(), m_rect.height());
    QRegion area;
    // Only parts, when only parts were asked for and the surface holds the rest; at a fractional
    // ratio the parts' edges may not meet the layers' pixels, so everything is composed then.
    const qreal ratio = m_host->paintRatio();
    // TakeRepaintRequest stands first in the chain, so it is called whatever the ratio, target or
    // stale flag says.
    bool partial =
        m_host->TakeRepaintRequest(area) && ratio == qreal(int(ratio)) && !target && !m_surfaceStale;
    // Updated only after the test above has read what the previous paint left.
    m_surfaceStale = target != nullptr;
    if (partial) {
        area += exposed;
        collectDamage(area);
        area &= whole;
        partial = area != QRegion(whole);
    }
    if (!partial)
        area = whole;
    QImage& surface = target ? *target : m_backBuffer.image();
    {
        // The inner block ends this painter before the caller copies the surface or begins dc on
        // the target again.
        QPainter s(&surface);
        if (partial)
            s.setClipRegion(area);
        const QRegion* part = partial ? &area : nullptr;
        // Each pass covers the whole tree before the next starts, so fore layers lie above the
        // back layers of all views, not just their own.
        PaintBack(s, part);
        PaintDirect(s);
        PaintFore(s, part);
    }
    return area;
}

void CUIWnd::collectDamage(QRegion& area) const
{
    if (m_visible <= 0)
        return;
    // The surface starts at the root's corner, so the root counts from (0, 0) wherever it lies in
    // the host.
    const QRect r =
        m_bufferMode == kBufferRoot ? QRect(0, 0, m_rect.width(), m_rect.height()) : m_rect.qrect();
    // A child that redraws on every paint (policies 1 to 3) changes all of its area each time.
    const bool always = m_bufferMode != kBufferRoot && m_redrawPolicy >= 1 && m_redrawPolicy <= 3;
    // The root is left out of always, since the policy 1 it is attached with would make every
    // paint a whole one.
    if (m_backDirty || m_foreDirty || always) {
        area += r;
    } else {
        area += m_backDamage.translated(r.topLeft());
        area += m_foreDamage.translated(r.topLeft());
    }
    for (const CUIWnd* child : m_children)
        child->collectDamage(area);
}

void CUIWnd::PrepareRegions()
{
    if (m_visible <= 0)
        return;
    if (!m_backUncleared.empty()) {
        // What was left uncleared under opaque children must be redrawn once it shows.
        QRegion exposed;
        for (const QRect& r : m_backUncleared)
            exposed += r;
        // Coverage as it is now: a child hidden, moved or made transparent since the last redraw
        // no longer hides its old rectangle.
        for (const QRect& r : coveredAreas())
            exposed -= r;
        if (!exposed.isEmpty())
            m_backDirty = 1;
    }
    if (backDue() || !m_backDamage.isEmpty()) {
        // Starts with the whole view; OnPrepareBack may then change the list. It stays until the
        // next back redraw, so a redraw of the fore layer alone uses it again.
        m_clearRegions.clear();
        m_clearRegions.push_back({0, {0, 0, m_rect.width(), m_rect.height()}, 0, 0});
        OnPrepareBack();
    }
    // Children come after their parent's OnPrepareBack, so changes it makes to them are seen in
    // the same paint.
    for (CUIWnd* child : m_children)
        child->PrepareRegions();
}

void CUIWnd::fillClearRegions(QPainter& p, const CLayer* layer, const std::vector<QRect>& skip) const
{
    const QColor background = scheme().background();
    // A layer that knows where its shown pixels lie needs clearing only there: the rest is in
    // the Background colour already.
    QRect limit(-1000000, -1000000, 2000000, 2000000);
    if (layer) {
        if (const std::optional<QRect> known = layer->KnownContent(background.rgba())) {
            if (known->isEmpty())
                return;
            const qreal ratio = layer->image().devicePixelRatio();
            // Rounded outwards to whole view pixels: at ratio 2, device columns 3 to 6 become view
            // columns 1 to 3, which cover 2 to 7.
            limit = QRect(
                QPoint(qFloor(known->left() / ratio), qFloor(known->top() / ratio)),
                QPoint(qCeil((known->right() + 1) / ratio) - 1, qCeil((known->bottom() + 1) / ratio) - 1));
        }
    }
    for (const ClearRegion& region : m_clearRegions) {
        if (region.kind != 0)
            continue;
        const QRect area = region.area.qrect().intersected(limit);
        if (area.isEmpty())
            continue;
        if (skip.empty()) {
            p.fillRect(area, background);
            continue;
        }
        QRegion clear(area);
        // skip is in host coordinates, while p draws in view coordinates.
        for (const QRect& r : skip)
            clear -= r.translated(-m_rect.left, -m_rect.top);
        for (const QRect& r : clear)
            p.fillRect(r, background);
    }
}

bool CUIWnd::clearsWhole() const
{
    const QRect whole(0, 0, m_rect.width(), m_rect.height());
    // One region alone must contain the view. Several that cover it together do not count, and the
    // layer is then filled region by region.
    return std::any_of(m_clearRegions.begin(), m_clearRegions.end(), [&](const ClearRegion& region) {
        return region.kind == 0 && region.area.qrect().contains(whole);
    });
}

std::vector<QRect> CUIWnd::coveredAreas() const
{
    // Opaque children overwrite their area of the composition surface later in every paint, so
    // what lies beneath them is never seen. With a fractional ratio the edges may not meet
    // exactly, so nothing counts as covered then.
    std::vector<QRect> areas;
    const qreal ratio = m_host->paintRatio();
    if (m_opaque && ratio == qreal(int(ratio)))
        collectOpaqueAreas(areas);
    return areas;
}

void CUIWnd::collectOpaqueAreas(std::vector<QRect>& areas) const
{
    // A hidden child is passed over with its whole subtree, since none of it is painted.
    for (const CUIWnd* child : m_children) {
        if (child->m_visible <= 0)
            continue;
        if (child->m_bufferMode == kBufferBoth && child->m_opaque && !child->m_backBuffer.isNull())
            areas.push_back(child->m_rect.qrect());
        // Searched even below a child that is not opaque, because its descendants may be.
        child->collectOpaqueAreas(areas);
    }
}

void CUIWnd::callDrawing(QPainter& s, void (CUIWnd::*draw)(QPainter&), int dx, int dy)
{
    // Keeps a view's pen, font, clip or transform from leaking into the next view. The call
    // through the member pointer still reaches the override.
    s.save();
    s.translate(dx, dy);
    (this->*draw)(s);
    s.restore();
}

void CUIWnd::PaintBack(QPainter& s, const QRegion* area)
{
    if (m_visible <= 0)
        return;
    const bool due = backDue();
    const bool partDue = !due && !m_backDamage.isEmpty();
    if (m_bufferMode == kBufferForeOnly) {
        if (due || partDue)
            callDrawing(s, &CUIWnd::DrawBack, m_rect.left, m_rect.top);
    } else if (m_bufferMode == kBufferRoot) {
        if (due || partDue) {
            fillClearRegions(s, nullptr, coveredAreas());
            callDrawing(s, &CUIWnd::DrawBack, 0, 0);
        }
    } else if (!m_backBuffer.isNull()) {
        const std::vector<QRect> covered = coveredAreas();
        if (due || partDue) {
            // Clearing the layer at once is ruled out for a partial redraw, which must keep the
            // pixels outside its clip.
            const bool cleared =
                !partDue && clearsWhole() && m_backBuffer.ClearKnown(scheme().background().rgba());
            QPainter p(&m_backBuffer.image());
            if (partDue)
                p.setClipRegion(m_backDamage);
            if (!cleared)
                fillClearRegions(p, &m_backBuffer, covered);
            DrawBack(p);
            p.end();
            m_backBuffer.Changed();
            // A partial redraw leaves older uncleared areas as they were, so it adds to the list;
            // a whole redraw replaces it.
            if (partDue)
                m_backUncleared.insert(m_backUncleared.end(), covered.begin(), covered.end());
            else
                m_backUncleared = covered;
        }
        // Copied at every paint, redrawn or not, because the surface is composed afresh from the
        // cached layers.
        copyBack(surfaceOf(s), covered, area);
    }
    // Reset after drawing, so a back mark set from within DrawBack does not survive. Children
    // follow and land on top.
    m_backDirty = 0;
    m_backDamage = QRegion();
    for (CUIWnd* child : m_children)
        child->PaintBack(s, area);
}

void CUIWnd::copyBack(QImage& surface, const std::vector<QRect>& covered, const QRegion* area)
{
    const qreal ratio = m_host->paintRatio();
    const QRgb key = scheme().background().rgba();
    // With no part requested and nothing covered, one copy of the whole layer will do, and this
    // path also serves fractional ratios.
    if (!area && covered.empty()) {
        const QRect block(0, 0, m_backBuffer.image().width(), m_backBuffer.image().height());
        m_backBuffer.CopyTo(surface, physical(m_rect.left, m_rect.top, ratio), block, m_opaque == 0, key);
        return;
    }
    // Only opaque layers at an integral ratio have covered areas, and only an integral ratio
    // composes parts.
    QRegion shown(m_rect.qrect());
    if (area)
        shown &= *area;
    for (const QRect& r : covered)
        shown -= r;
    const int scale = int(ratio);
    for (const QRect& r : shown) {
        // With the view at x 100 and scale 2, a shown piece at x 110, 20 wide, is read from layer
        // column 20, 40 wide, and written at surface column 220.
        const QRect src((r.x() - m_rect.left) * scale, (r.y() - m_rect.top) * scale, r.width() * scale,
                        r.height() * scale);
        // Without area, covered cannot be empty here, and coveredAreas fills it only for an opaque
        // view; hence the plain false below.
        if (area)
            m_backBuffer.CopyPart(surface, QPoint(r.x() * scale, r.y() * scale), src, m_opaque == 0, key);
        else
            m_backBuffer.CopyTo(surface, QPoint(r.x() * scale, r.y() * scale), src, false, key);
    }
}

void CUIWnd::PaintDirect(QPainter& s)
{
    if (m_visible <= 0)
        return;
    // Runs whether or not anything is dirty; in a partial compose the clip on s confines it.
    callDrawing(s, &CUIWnd::DrawDirect, m_rect.left, m_rect.top);
    for (CUIWnd* child : m_children)
        child->PaintDirect(s);
}

void CUIWnd::PaintFore(QPainter& s, const QRegion* area)
{
    if (m_visible <= 0)
        return;
    const bool due = foreDue();
    const bool partDue = !due && !m_foreDamage.isEmpty();
    if (m_bufferMode == kBufferRoot) {
        if (due || partDue)
            callDrawing(s, &CUIWnd::DrawFore, m_rect.left, m_rect.top);
    } else if (!m_foreBuffer.isNull()) {
        const QRgb key = scheme().background().rgba();
        if (due || partDue) {
            const bool cleared = !partDue && clearsWhole() && m_foreBuffer.ClearKnown(key);
            // Read after clearing and before drawing, to know whether the layer was empty when
            // DrawFore began.
            const std::optional<QRect> before = m_foreBuffer.KnownContent(key);
            m_foreDefault = false;
            QPainter p(&m_foreBuffer.image());
            // Damage is in view coordinates but the fore layer starts at the client corner: with a
            // left margin of 10, damage at x 30 is clipped at 20.
            if (partDue)
                p.setClipRegion(m_foreDamage.translated(-m_clientRect.left, -m_clientRect.top));
            if (!cleared)
                fillClearRegions(p, &m_foreBuffer, {});
            DrawFore(p);
            p.end();
            // The default drawing leaves an empty layer empty, and nothing needs to be found out.
            if (!m_foreDefault || !before || !before->isEmpty())
                m_foreBuffer.Changed();
        }
        // Asked again after drawing; a layer known to be empty is not copied at all.
        const std::optional<QRect> known = m_foreBuffer.KnownContent(key);
        const qreal ratio = m_host->paintRatio();
        const int left = m_rect.left + m_clientRect.left;
        const int top = m_rect.top + m_clientRect.top;
        if (area) {
            const int scale = int(ratio);
            // Limited to the client rectangle, so reserved margins receive nothing from the fore
            // layer.
            const QRegion shown = *area & QRect(left, top, m_clientRect.width(), m_clientRect.height());
            if (!known || !known->isEmpty()) {
                for (const QRect& r : shown) {
                    const QRect src((r.x() - left) * scale, (r.y() - top) * scale, r.width() * scale,
                                    r.height() * scale);
                    m_foreBuffer.CopyPart(surfaceOf(s), QPoint(r.x() * scale, r.y() * scale), src, true, key);
                }
            }
        } else if (!known || !known->isEmpty()) {
            m_foreBuffer.CopyTo(surfaceOf(s), physical(left, top, ratio),
                                physicalBlock(m_clientRect.width(), m_clientRect.height(), ratio), true, key);
        }
    }
    m_foreDirty = 0;
    m_foreDamage = QRegion();
    for (CUIWnd* child : m_children)
        child->PaintFore(s, area);
    // Comes after the recursion, so a parent's DrawTop lies above its children's fore layers and
    // their own DrawTop.
    callDrawing(s, &CUIWnd::DrawTop, m_rect.left, m_rect.top);
}

} // namespace ui
