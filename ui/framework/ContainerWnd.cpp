/*
 * Hosts a tree of views in one Qt widget and talks to it in Win32-style messages. Mouse, wheel,
 * key, leave and hover events are translated and pass through ForwardMessage to the root view's
 * Dispatch; messages and timers that reach m_target take the same way and then go to
 * OnHostMessage. For painting, syncRatio first brings the views' layers to the current pixel
 * ratio, then the root composes them onto the widget or onto Render's image. Until a root is
 * attached, messages are dropped and no view is painted.
 */
#include "ui/framework/ContainerWnd.h"

#include "settings/ColorScheme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimerEvent>
#include <QWheelEvent>
#include <QtMath>

namespace ui {

// Receives the messages posted to the host and its timers, on the host's thread.
class HostTarget final : public platform::MessageTarget
{
public:
    explicit HostTarget(CContainerWnd& host) : m_host(host) {}

protected:
    platform::LResult onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam lParam,
                                platform::Payload& payload) override
    {
        return m_host.handleHostMessage(message, wParam, lParam, payload);
    }

private:
    // The host owns its target, so the target does not outlive this reference.
    CContainerWnd& m_host;
};

namespace {

// Builds the MK_ flags of a mouse message. Qt's buttons() no longer includes a button being
// released, so a left-up message carries no MK_LBUTTON.
unsigned mouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    unsigned keys = 0;
    if (buttons & Qt::LeftButton)
        keys |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        keys |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        keys |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier)
        keys |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        keys |= MK_CONTROL;
    return keys;
}

// Floors instead of rounding: 10.9 stays in pixel 10, and -0.5 becomes -1, so a point just outside
// the widget does not count as pixel 0.
QPoint logicalPoint(QPointF p)
{
    return QPoint(qFloor(p.x()), qFloor(p.y()));
}

} // namespace

// Returns 0 for a key without a mapping, and the key handlers then send no key message.
int VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // Tested before the plain digits because Qt uses the same key codes for both and only the
    // modifier tells them apart.
    if ((modifiers & Qt::KeypadModifier) && qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return VK_NUMPAD0 + (qtKey - Qt::Key_0);
    if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
        return qtKey; // the same codes as the upper-case ASCII characters
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return VK_F1 + (qtKey - Qt::Key_F1);
    const bool keypad = modifiers & Qt::KeypadModifier;
    switch (qtKey) {
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own; the views get VK_TAB for both.
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_Asterisk:
        return VK_MULTIPLY;
    case Qt::Key_Plus:
        // The main keyboard's plus and equals share VK_OEM_PLUS; only the keypad's plus is VK_ADD.
        return keypad ? VK_ADD : VK_OEM_PLUS;
    case Qt::Key_Equal:
        return VK_OEM_PLUS;
    case Qt::Key_Minus:
        return keypad ? VK_SUBTRACT : VK_OEM_MINUS;
    case Qt::Key_Period:
        return keypad ? VK_DECIMAL : VK_OEM_PERIOD;
    case Qt::Key_Slash:
        return keypad ? VK_DIVIDE : VK_OEM_2;
    case Qt::Key_Comma:
        return VK_OEM_COMMA;
    case Qt::Key_Semicolon:
        return VK_OEM_1;
    default:
        return 0;
    }
}

CContainerWnd::CContainerWnd(settings::CColorScheme& scheme, QWidget* parent)
    : QWidget(parent), m_scheme(scheme), m_target(std::make_unique<HostTarget>(*this))
{
    // The views paint every pixel; nothing is erased before a paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking Qt reports moves only while a button is held, and resting the mouse would
    // not arm the hover timer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    m_ratio = devicePixelRatioF();
}

// Defined where HostTarget is complete, which unique_ptr needs in order to delete it.
CContainerWnd::~CContainerWnd() = default;

platform::TargetHandle CContainerWnd::handle() const
{
    return m_target->handle();
}

// Attaches the root with an empty rectangle and shows it; it gets its size here only if the widget
// already has one, otherwise from the first resizeEvent. The root must not be null.
void CContainerWnd::AttachRoot(CUIWnd* root, int focusId)
{
    root->AttachToHost(this, Rect{});
    root->m_visible = 1;
    root->OnShow(true);
    root->Invalidate(kInvalidateFore | kInvalidateBack | kInvalidateHost);
    m_focusId = focusId;
    if (!size().isEmpty())
        root->SetRect({0, 0, width(), height()});
    update();
}

// A ratio of 0 or less drops the override and returns to the screen's own ratio.
void CContainerWnd::SetDevicePixelRatioOverride(qreal ratio)
{
    m_ratioOverride = ratio;
    syncRatio();
    update();
}

void CContainerWnd::syncRatio()
{
    // Called before every paint: a window moved to a screen of another ratio gets new layers.
    const qreal ratio = m_ratioOverride > 0 ? m_ratioOverride : devicePixelRatioF();
    if (ratio == m_ratio)
        return;
    // Stored before the layers are re-made, since resizeBuffers is handed only the logical size
    // and no ratio.
    m_ratio = ratio;
    // Every layer is re-made at the new ratio and redrawn.
    const auto remake = [](auto&& self, CUIWnd* view) -> void {
        // The logical size is unchanged, so the buffers are resized directly, first the view's and
        // then its children's. The lambda gets itself as an argument because it cannot name
        // itself.
        view->resizeBuffers(view->m_rect.width(), view->m_rect.height());
        for (CUIWnd* child : view->children())
            self(self, child);
    };
    for (CUIWnd* view : m_children) {
        remake(remake, view);
        view->Invalidate(kInvalidateFore | kInvalidateBack | kInvalidateChildren);
    }
}

QImage CContainerWnd::Render()
{
    syncRatio();
    // Rounded up so that a fraction of a pixel is not cut off: a width of 101 at ratio 1.25 needs
    // 126.25 and gets 127. With the ratio set on the image, the painter works in logical units.
    QImage image(qCeil(width() * m_ratio), qCeil(height() * m_ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(m_ratio);
    image.fill(m_scheme.background());
    if (CUIWnd* root = rootView()) {
        QPainter dc(&image);
        root->PaintRoot(dc);
    }
    return image;
}

void CContainerWnd::RequestRepaintArea(const QRect& area)
{
    if (area.isEmpty())
        return;
    // Collected beside the request to Qt, until TakeRepaintRequest fetches the sum.
    m_repaintArea += area;
    update(area);
}

// True hands out the collected parts. False leaves area untouched and means that a full repaint
// was marked or nothing was collected. Both marks are cleared either way, so a second call in a
// row cannot repeat the answer.
bool CContainerWnd::TakeRepaintRequest(QRegion& area)
{
    const bool parts = !m_repaintAll && !m_repaintArea.isEmpty();
    if (parts)
        area = m_repaintArea;
    m_repaintAll = false;
    m_repaintArea = QRegion();
    return parts;
}

void CContainerWnd::paintEvent(QPaintEvent* e)
{
    syncRatio();
    if (CUIWnd* root = rootView()) {
        QPainter dc(this);
        const QRegion exposed = e->region();
        // Qt clips the painter to the exposed region, so whatever the root composes beyond it
        // needs another paint.
        const QRegion composed = root->PaintRootArea(dc, exposed);
        // Parts marked without asking the window for them are on the surface but not yet on
        // the screen.
        const QRegion late = composed == QRegion(rect()) ? QRegion() : composed - exposed;
        // update() only queues a paint, so this does not recurse. A composition of the whole
        // widget counts as nothing late and asks for no further paint.
        if (!late.isEmpty())
            update(late);
    }
}

void CContainerWnd::resizeEvent(QResizeEvent*)
{
    // Minimizing leaves the views at their last size instead of laying them out again.
    if (isMinimized())
        return;
    syncRatio();
    if (CUIWnd* root = rootView())
        root->SetRect({0, 0, width(), height()});
}

// Returns -1 without a root, otherwise the root's answer. The message is a local, so a view must
// not keep its address after Dispatch returns.
int CContainerWnd::ForwardMessage(std::uint32_t message, platform::WParam wParam, platform::LParam lParam,
                                  QPoint screenPoint)
{
    CUIWnd* root = rootView();
    if (!root)
        return -1;
    // The time is that of the last input event, also for posted messages and hovers, which bring
    // none.
    WindowMessage msg{this, message, wParam, lParam, m_lastTime, screenPoint};
    return root->Dispatch(UIEVT_RAW_MESSAGE, &msg, -1);
}

int CContainerWnd::forwardMouse(std::uint32_t message, const QMouseEvent* e)
{
    // Set before forwarding, because ForwardMessage stamps the message with it.
    m_lastTime = std::uint32_t(e->timestamp());
    const QPoint p = logicalPoint(e->position());
    return ForwardMessage(message, mouseKeys(e->buttons(), e->modifiers()), MakePointLParam(p.x(), p.y()),
                          e->globalPosition().toPoint());
}

void CContainerWnd::mousePressEvent(QMouseEvent* e)
{
    switch (e->button()) {
    case Qt::LeftButton:
        forwardMouse(WM_LBUTTONDOWN, e);
        break;
    case Qt::RightButton:
        forwardMouse(WM_RBUTTONDOWN, e);
        break;
    case Qt::MiddleButton:
        forwardMouse(WM_MBUTTONDOWN, e);
        break;
    // Other buttons, such as the side buttons, reach no view.
    default:
        break;
    }
}

void CContainerWnd::mouseReleaseEvent(QMouseEvent* e)
{
    switch (e->button()) {
    case Qt::LeftButton:
        forwardMouse(WM_LBUTTONUP, e);
        break;
    case Qt::RightButton:
        forwardMouse(WM_RBUTTONUP, e);
        break;
    case Qt::MiddleButton:
        forwardMouse(WM_MBUTTONUP, e);
        break;
    default:
        break;
    }
}

// Qt sends this event in place of the second press, so the views see down, up, double-click, up.
void CContainerWnd::mouseDoubleClickEvent(QMouseEvent* e)
{
    switch (e->button()) {
    case Qt::LeftButton:
        forwardMouse(WM_LBUTTONDBLCLK, e);
        break;
    case Qt::RightButton:
        forwardMouse(WM_RBUTTONDBLCLK, e);
        break;
    case Qt::MiddleButton:
        forwardMouse(WM_MBUTTONDBLCLK, e);
        break;
    default:
        break;
    }
}

void CContainerWnd::mouseMoveEvent(QMouseEvent* e)
{
    // Hover tracking is armed again by every move, as the platform's hover tracking is.
    m_hoverPoint = logicalPoint(e->position());
    // Point and keys are kept for timerEvent, which has no mouse event to read them from. Starting
    // a running timer restarts it, so the hover comes only after m_hoverMs without a move.
    m_hoverKeys = mouseKeys(e->buttons(), e->modifiers());
    m_hoverTimer.start(m_hoverMs, this);
    forwardMouse(WM_MOUSEMOVE, e);
}

void CContainerWnd::wheelEvent(QWheelEvent* e)
{
    // Unlike the platform's screen point, lParam carries the client point: views hit-test it.
    m_lastTime = std::uint32_t(e->timestamp());
    const QPoint p = logicalPoint(e->position());
    const unsigned keys = mouseKeys(e->buttons(), e->modifiers());
    const int delta = e->angleDelta().y();
    // The delta goes into the high word as 16 bits: -120 becomes 65416, which a reader must turn
    // back into a signed 16-bit value. The keys fill the low word.
    ForwardMessage(WM_MOUSEWHEEL, MakeWParam(keys, unsigned(std::uint16_t(std::int16_t(delta)))),
                   MakePointLParam(p.x(), p.y()), e->globalPosition().toPoint());
}

void CContainerWnd::keyPressEvent(QKeyEvent* e)
{
    m_lastTime = std::uint32_t(e->timestamp());
    // The low bits are the repeat count 1; bit 30, set for auto-repeat, says the key was already
    // down.
    if (const int vk = VirtualKeyFromQt(e->key(), e->modifiers()))
        ForwardMessage(WM_KEYDOWN, platform::WParam(vk), e->isAutoRepeat() ? (1 | (1 << 30)) : 1);
    // The character follows its key message. Enter and Backspace yield no printable text and send
    // only the key; of a longer text only the first UTF-16 unit is sent.
    const QString text = e->text();
    if (!text.isEmpty() && text.at(0).isPrint())
        ForwardMessage(WM_CHAR, platform::WParam(text.at(0).unicode()), 1);
}

void CContainerWnd::keyReleaseEvent(QKeyEvent* e)
{
    m_lastTime = std::uint32_t(e->timestamp());
    // Bits 30 and 31 are set: the key was down and is now released.
    if (const int vk = VirtualKeyFromQt(e->key(), e->modifiers()))
        ForwardMessage(WM_KEYUP, platform::WParam(vk), platform::LParam(1 | (3u << 30)));
}

void CContainerWnd::leaveEvent(QEvent*)
{
    // Stopped first, so no hover follows the leave message.
    m_hoverTimer.stop();
    ForwardMessage(WM_MOUSELEAVE, 0, 0);
}

void CContainerWnd::timerEvent(QTimerEvent* e)
{
    if (e->timerId() != m_hoverTimer.timerId()) {
        QWidget::timerEvent(e);
        return;
    }
    // The timer would repeat; stopping it gives one hover per rest, until the next move arms it
    // again.
    m_hoverTimer.stop();
    ForwardMessage(WM_MOUSEHOVER, m_hoverKeys, MakePointLParam(m_hoverPoint.x(), m_hoverPoint.y()),
                   mapToGlobal(m_hoverPoint));
}

bool CContainerWnd::focusNextPrevChild(bool)
{
    return false; // Tab goes to the views as a key
}

void CContainerWnd::SetTimer(std::uint32_t id, int intervalMs)
{
    // Set on m_target, not on the widget, so its ticks arrive through handleHostMessage and do not
    // meet the hover timer in timerEvent.
    m_target->setTimer(id, intervalMs);
}

void CContainerWnd::KillTimer(std::uint32_t id)
{
    m_target->killTimer(id);
}

platform::LResult CContainerWnd::handleHostMessage(std::uint32_t message, platform::WParam wParam,
                                                   platform::LParam lParam, platform::Payload& payload)
{
    // The views see the message first, but their answer is discarded: the sender gets
    // OnHostMessage's result, and only that call receives the payload.
    ForwardMessage(message, wParam, lParam);
    return OnHostMessage(message, wParam, lParam, payload);
}

platform::LResult CContainerWnd::OnHostMessage(std::uint32_t, platform::WParam, platform::LParam,
                                               platform::Payload&)
{
    return 0;
}

} // namespace ui
