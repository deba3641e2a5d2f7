#pragma once
// CContainerWnd: the real window that hosts one view tree. It paints the tree at the screen's
// device pixel ratio (the views keep working in logical pixels), and turns mouse, keys, wheel,
// hover and timers into window messages with their Windows numbers for the views. It is also a
// message target: posted messages (data changes) and timers reach OnHostMessage. Owned by its
// parent window; user-interface thread only.

#include "platform/MessageTarget.h"
#include "ui/framework/UIDefs.h"
#include "ui/framework/UIWnd.h"

#include <QBasicTimer>
#include <QImage>
#include <QRegion>
#include <QWidget>

#include <memory>

namespace settings {
class CColorScheme;
}

namespace ui {

class HostTarget;

// The virtual-key code of a Qt key (0 when it has none).
int VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers);

class CContainerWnd : public QWidget, public CUIMgr
{
public:
    explicit CContainerWnd(settings::CColorScheme& scheme, QWidget* parent = nullptr);
    ~CContainerWnd() override;

    settings::CColorScheme& scheme() const { return m_scheme; }

    // The host contract on creation: attaches root with an empty rectangle, shows it, and sets
    // the view that receives keys; then sizes it to the client area.
    void AttachRoot(CUIWnd* root, int focusId = -1);
    CUIWnd* rootView() const { return m_children.empty() ? nullptr : m_children.front(); }

    // The next view identity; handed out once per attached view.
    int AllocateId() { return m_nextId++; }
    int nextId() const { return m_nextId; }
    int focusId() const { return m_focusId; }
    void SetFocusId(int id) { m_focusId = id; }

    // Asks for a repaint without erasing.
    void RequestRepaint()
    {
        m_repaintAll = true;
        update();
    }
    // Asks for a repaint of a part only (root coordinates); see CUIWnd::InvalidateArea.
    void RequestRepaintArea(const QRect& area);
    // What was asked since the last call: true with the parts when only parts were asked for,
    // false when everything was or nothing was.
    bool TakeRepaintRequest(QRegion& area);

    // The device pixel ratio the layers are drawn at: the screen's, unless overridden (> 0).
    qreal paintRatio() const { return m_ratio; }
    void SetDevicePixelRatioOverride(qreal ratio);

    // Paints the tree into an image of the client size at the paint ratio.
    QImage Render();

    // Hands one window message to the views (UIEVT_RAW_MESSAGE to the root). Returns the root's
    // Dispatch result: -1 when the message is not routed or there is no root.
    int ForwardMessage(std::uint32_t message, platform::WParam wParam, platform::LParam lParam,
                       QPoint screenPoint = {});

    // Window timers: WM_TIMER with wParam id reaches the views and OnHostMessage.
    void SetTimer(std::uint32_t id, int intervalMs);
    void KillTimer(std::uint32_t id);

    // The handle other threads post to (UM_DATA_CHANGED, ...).
    platform::TargetHandle handle() const;

    // How long the pointer must rest before WM_MOUSEHOVER (500 ms on the platform).
    void SetHoverTime(int ms) { m_hoverMs = ms; }

protected:
    // Every message posted or sent to handle() and every timer, after the views saw it.
    virtual platform::LResult OnHostMessage(std::uint32_t message, platform::WParam wParam,
                                            platform::LParam lParam, platform::Payload& payload);

    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    bool focusNextPrevChild(bool next) override;

private:
    friend class HostTarget;
    platform::LResult handleHostMessage(std::uint32_t message, platform::WParam wParam,
                                        platform::LParam lParam, platform::Payload& payload);
    int forwardMouse(std::uint32_t message, const QMouseEvent* e);
    void syncRatio();

    settings::CColorScheme& m_scheme;
    int m_nextId = 0;
    int m_focusId = -1;
    qreal m_ratio = 1.0;
    bool m_repaintAll = false;
    QRegion m_repaintArea;
    qreal m_ratioOverride = 0;
    std::unique_ptr<HostTarget> m_target;
    QBasicTimer m_hoverTimer;
    int m_hoverMs = 500;
    QPoint m_hoverPoint;
    platform::WParam m_hoverKeys = 0;
    std::uint32_t m_lastTime = 0;
};

} // namespace ui
