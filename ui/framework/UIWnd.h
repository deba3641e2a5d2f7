#pragma once
// The windowless views: CUIMgr (a list of child views), CUIWnd (a view: rectangle, two cached
// layers, dirty flags, routing), CUIControl (base of interactive views) and CStkWnd. A view tree
// lives in one CContainerWnd; views are members of the objects that create them and are never
// detached. User-interface thread only.

#include "ui/framework/Layer.h"
#include "ui/framework/UIDefs.h"

#include <QRegion>
#include <QString>

#include <vector>

class QPainter;

namespace settings {
class CColorScheme;
}

namespace ui {

class CUIWnd;

// An ordered list of child views. It does not own them.
class CUIMgr
{
public:
    const std::vector<CUIWnd*>& children() const { return m_children; }

protected:
    friend class CUIWnd; // attaching appends to the host's list too
    std::vector<CUIWnd*> m_children;
};

// An area cleared with the Background brush before a layer is redrawn; only kind 0 is cleared.
struct ClearRegion
{
    int kind = 0;
    Rect area;
    int param1 = 0;
    int param2 = 0;
};

// Bits of Invalidate.
constexpr int kInvalidateFore = 1;
constexpr int kInvalidateBack = 2;
constexpr int kInvalidateHost = 4;     // repaint the host window (without erasing)
constexpr int kInvalidateChildren = 8; // the same call on every descendant

// A bufferMode: the root, a child drawing its back layer onto the composition surface, or a
// child with both layers cached.
constexpr int kBufferRoot = 0;
constexpr int kBufferForeOnly = 1;
constexpr int kBufferBoth = 2;

class CUIWnd : public CUIMgr
{
public:
    CUIWnd() = default;
    virtual ~CUIWnd() = default;
    CUIWnd(const CUIWnd&) = delete;
    CUIWnd& operator=(const CUIWnd&) = delete;

    // --- What views override. ---
    // After the children saw the event; -1 means consumed.
    virtual int OnEvent(int code, WindowMessage* msg, int targetId);
    // Before the children, when preEventEnabled; -1 stops the event here.
    virtual int OnPreEvent(int code, WindowMessage* msg, int targetId);
    virtual void OnCreate() {}
    // After every change of rect; a view may change clientRect here to reserve margins.
    virtual void OnSize() {}
    // Before the back layer is redrawn: recompute data, ranges and coordinates.
    virtual void OnPrepareBack() {}
    // The back layer; the origin is the view's top-left corner.
    virtual void DrawBack(QPainter& dc);
    // Straight onto the composition surface on every paint, uncached; origin at the view's corner.
    virtual void DrawDirect(QPainter& dc);
    // The fore layer (overlay: pixels left in the Background colour show what is beneath); the
    // origin is the client rectangle's top-left corner. The default draws nothing and tells the
    // framework so, which then skips the layer: an override does not call it.
    virtual void DrawFore(QPainter& dc);
    // After the children painted their fore layers, onto the composition surface.
    virtual void DrawTop(QPainter& dc);
    virtual void OnShow(bool shown);

    // --- The tree. ---
    // Makes this view the root of host with the rectangle rect (host client coordinates).
    void AttachToHost(CContainerWnd* host, const Rect& rect);
    // Attaches child below this view (bufferMode kBufferBoth for views, kBufferForeOnly for the
    // content of a canvas) and shows it. rect is relative to this view.
    void AddChild(CUIWnd* child, const Rect& rect, int bufferMode);
    void Show(bool shown);
    // rect relative to the parent; stored in host coordinates for buffered views. The same
    // rectangle again changes nothing.
    void SetRect(const Rect& rect);
    void Invalidate(int flags);
    // Marks a part of the view (view coordinates) instead: kInvalidateFore and kInvalidateBack
    // redraw only that part of the layer, kInvalidateHost repaints only that part of the window.
    // While only parts were marked since the last paint, the next paint composes just those
    // parts and keeps the rest of the surface; a whole Invalidate, any other repaint request, or
    // a last paint that PaintRoot composed straight onto its image composes everything. Drawing
    // code must therefore intersect clips, never replace them.
    void InvalidateArea(const Rect& area, int flags);
    // The routing entry; see FilterEvent for who accepts what.
    int Dispatch(int code, WindowMessage* msg, int targetId);
    QPoint HostToLocal(QPoint p) const;
    QPoint LocalToHost(QPoint p) const;
    // Composes the tree (root only) and copies the whole of it onto dc at the root's rectangle.
    // When dc paints an image of the surface's size, format and ratio without clip, transform or
    // opacity, and the root lies at the origin, the tree is composed onto that image directly;
    // dc is then ended and begun again (its state back to the defaults).
    void PaintRoot(QPainter& dc);
    // The same for a window whose screen keeps the last picture: composes what was marked (see
    // InvalidateArea) plus exposed (surface coordinates) and copies only that. Returns it.
    QRegion PaintRootArea(QPainter& dc, const QRegion& exposed);

    // --- State. ---
    CContainerWnd* host() const { return m_host; }
    CUIWnd* parent() const { return m_parent; }
    CUIWnd* root() const { return m_root; }
    int id() const { return m_id; }
    const Rect& rect() const { return m_rect; }
    const Rect& clientRect() const { return m_clientRect; }
    bool isVisible() const { return m_visible > 0; }
    int bufferMode() const { return m_bufferMode; }
    int redrawPolicy() const { return m_redrawPolicy; }
    void setRedrawPolicy(int policy) { m_redrawPolicy = policy; }
    bool opaque() const { return m_opaque != 0; }
    void setOpaque(bool opaque) { m_opaque = opaque ? 1 : 0; }
    bool preEventEnabled() const { return m_preEventEnabled != 0; }
    void setPreEventEnabled(bool enabled) { m_preEventEnabled = enabled ? 1 : 0; }
    bool foreDirty() const { return m_foreDirty != 0; }
    bool backDirty() const { return m_backDirty != 0; }
    // The host's colour scheme. REQUIRES: attached.
    settings::CColorScheme& scheme() const;

    // The cached layers (tests and tools look at them).
    const CLayer& foreLayer() const { return m_foreBuffer; }
    const CLayer& backLayer() const { return m_backBuffer; }

protected:
    // The framework's own steps; no view overrides them.
    bool FilterEvent(int code, WindowMessage* msg, int targetId);
    void PrepareRegions();
    // area: the part of the surface being composed, null for all of it.
    void PaintBack(QPainter& s, const QRegion* area);
    void PaintDirect(QPainter& s);
    void PaintFore(QPainter& s, const QRegion* area);

    Rect m_clientRect;
    std::vector<ClearRegion> m_clearRegions;

private:
    friend class CContainerWnd;
    void createBuffers();
    void resizeBuffers(int width, int height);
    bool backDue() const;
    bool foreDue() const;
    void fillClearRegions(QPainter& p, const CLayer* layer, const std::vector<QRect>& skip) const;
    // Whether the clear regions take in the whole view, so that a layer may clear itself.
    bool clearsWhole() const;
    std::vector<QRect> coveredAreas() const;
    void copyBack(QImage& surface, const std::vector<QRect>& covered, const QRegion* area);
    void collectOpaqueAreas(std::vector<QRect>& areas) const;
    void callDrawing(QPainter& s, void (CUIWnd::*draw)(QPainter&), int dx, int dy);
    // Composes onto the surface what was marked since the last paint, plus exposed, or all of
    // it; returns the part composed (surface coordinates).
    // target: an image like the surface to compose all of the tree onto instead.
    QRegion compose(const QRegion& exposed, QImage* target = nullptr);
    QImage* directTarget(QPainter& dc) const;
    void collectDamage(QRegion& area) const;

    CLayer m_foreBuffer;
    CLayer m_backBuffer;
    int m_bufferMode = kBufferRoot;
    CContainerWnd* m_host = nullptr;
    CUIWnd* m_parent = nullptr;
    CUIWnd* m_root = nullptr;
    int m_id = -1;
    Rect m_rect;
    int m_visible = 0;
    int m_preEventEnabled = 0;
    int m_foreDirty = 0;
    int m_backDirty = 0;
    int m_redrawPolicy = -1;
    int m_opaque = 1;
    bool m_foreDefault = false;         // set by the default DrawFore
    bool m_surfaceStale = false;        // the last paint composed onto another image (root)
    std::vector<QRect> m_backUncleared; // of the back layer, under opaque children (host coordinates)
    QRegion m_foreDamage;               // marked parts, view coordinates
    QRegion m_backDamage;
};

// Base of interactive views (charts, lists, panels).
class CUIControl : public CUIWnd
{
public:
    const QString& text1() const { return m_text1; }
    const QString& text2() const { return m_text2; }
    void setText1(const QString& text) { m_text1 = text; }
    void setText2(const QString& text) { m_text2 = text; }

private:
    QString m_text1;
    QString m_text2;
};

// The design registers the routed message set when the first CStkWnd is constructed; here the set
// is a constant (IsRoutedMessage), so a CStkWnd is an ordinary view kept for the same role.
class CStkWnd : public CUIWnd
{
};

} // namespace ui
