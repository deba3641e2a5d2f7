/*
 * Runs a pop-up from slide-in to self-deletion and paints the shared frame. showAt() moves and
 * fades it in and starts the single-shot display timer; the timer or, by default, the close button
 * leads to closeAnimated(), which slides it out and ends in finish(). m_closing marks the
 * slide-out as begun and m_finishing the end as reached, so that repeated calls do not run the
 * ending twice.
 */
#include "messages/PopupWnd.h"

#include "settings/FontCache.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScreen>

#include <algorithm>

namespace messages {
namespace {

const QColor kBackground(252, 253, 255);
const QColor kTitleStrip(232, 241, 250);
const QColor kAccent(48, 121, 173);
const QColor kBorder(118, 152, 186);
const QColor kGlyph(96, 104, 112);
const QColor kCloseHot(214, 58, 58);

constexpr int kTitleStripHeight = 26;
constexpr int kSlideDistance = 40;

} // namespace

CPopupWnd::CPopupWnd(QWidget* parent, QSize size, int animationMs)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_animationMs(std::max(0, animationMs)), m_ownFonts(std::make_unique<settings::CFontCache>())
{
    m_fonts = m_ownFonts.get();
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMouseTracking(true);
    setFixedSize(size);
    m_displayTimer.setSingleShot(true);
    m_displayTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_displayTimer, &QTimer::timeout, this, &CPopupWnd::closeAnimated);
}

CPopupWnd::~CPopupWnd() = default;

void CPopupWnd::setDisplayTime(int displayMs)
{
    m_displayMs = displayMs;
    // Before showAt() the value is only stored, since showAt() starts the timer itself.
    if (isVisible() && !m_finishing)
        restartDisplayTimer(displayMs);
}

void CPopupWnd::restartDisplayTimer(int displayMs)
{
    m_displayTimer.stop();
    // A negative time leaves the timer stopped, and once the slide-out has begun it is not started
    // again. m_displayMs keeps its value.
    if (displayMs >= 0 && !m_closing)
        m_displayTimer.start(displayMs);
}

void CPopupWnd::setFontCache(settings::CFontCache* fonts)
{
    // The given cache is borrowed and must outlive its use here; null goes back to the pop-up's
    // own.
    m_fonts = fonts ? fonts : m_ownFonts.get();
    update();
}

const QFont& CPopupWnd::fontFor(int height, bool bold) const
{
    return m_fonts->FontFor(height, bold, QStringLiteral("宋体"));
}

QRect CPopupWnd::defaultGeometry(QWidget* parent, QSize size)
{
    QScreen* screen = parent ? parent->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QRect r(QPoint(0, 0), size);
    // QRect's bottom right is the last pixel inside. For an area of 1920 × 1040 at the origin and
    // a size of 300 × 200 the corner is (1919, 1039) and the pop-up starts at (1620, 840). Without
    // a screen it stays at the origin.
    if (screen)
        r.moveBottomRight(screen->availableGeometry().bottomRight());
    return r;
}

void CPopupWnd::showAt(const QRect& target)
{
    m_target = target;
    const QRect from = target.translated(0, std::min(kSlideDistance, target.height()));
    if (m_animationMs > 0) {
        setGeometry(from);
        setWindowOpacity(0.0);
        show();
        animate(from, target, 0.0, 1.0, false);
    } else {
        setGeometry(target);
        show();
    }
    // Counts from the start of the slide: with 5000 ms of display and 300 ms of animation, 4700 ms
    // are left at rest.
    restartDisplayTimer(m_displayMs);
}

void CPopupWnd::closeAnimated()
{
    if (m_finishing || m_closing)
        return;
    m_closing = true;
    m_displayTimer.stop();
    if (m_animationMs <= 0 || !isVisible()) {
        finish();
        return;
    }
    // Starts from the present place and opacity, so closing during the slide-in does not jump.
    const QRect from = geometry();
    animate(from, from.translated(0, std::min(kSlideDistance, from.height())), windowOpacity(), 0.0, true);
}

void CPopupWnd::animate(const QRect& from, const QRect& to, qreal fromOpacity, qreal toOpacity, bool closing)
{
    // Two groups must not drive the same properties. A group stopped before its end does not emit
    // finished(), and DeleteWhenStopped frees it, which resets the QPointer.
    if (m_animation)
        m_animation->stop();
    auto* group = new QParallelAnimationGroup(this);
    auto* slide = new QPropertyAnimation(this, "geometry", group);
    slide->setDuration(m_animationMs);
    slide->setStartValue(from);
    slide->setEndValue(to);
    slide->setEasingCurve(closing ? QEasingCurve::InCubic : QEasingCurve::OutCubic);
    auto* fade = new QPropertyAnimation(this, "windowOpacity", group);
    fade->setDuration(m_animationMs);
    fade->setStartValue(fromOpacity);
    fade->setEndValue(toOpacity);
    group->addAnimation(slide);
    group->addAnimation(fade);
    if (closing)
        connect(group, &QAbstractAnimation::finished, this, &CPopupWnd::finish);
    m_animation = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void CPopupWnd::finish()
{
    if (m_finishing)
        return;
    m_finishing = true;
    m_displayTimer.stop();
    if (m_animation)
        m_animation->stop();
    // Subclass and listeners are told before the window is hidden. Deletion waits for the event
    // loop because finish() can run inside the pop-up's own event handler or animation signal.
    onFinished();
    emit finished();
    hide();
    deleteLater();
}

void CPopupWnd::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int w = width();
    const int h = height();
    p.fillRect(rect(), kBackground);
    p.fillRect(QRect(0, 0, w, kTitleStripHeight), kTitleStrip);
    p.fillRect(QRect(0, kTitleStripHeight, w, 1), kAccent);
    p.fillRect(QRect(0, 0, w, 2), kAccent);
    p.setPen(kBorder);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(0, 0, w - 1, h - 1));

    // The close glyph (icon 138).
    const QRect close = closeButtonRect(w);
    p.setRenderHint(QPainter::Antialiasing);
    const bool hot = close.contains(m_hover);
    if (hot) {
        p.setPen(Qt::NoPen);
        p.setBrush(kCloseHot);
        p.drawRoundedRect(QRectF(close).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
    QPen cross(hot ? QColor(Qt::white) : kGlyph, 1.5);
    cross.setCapStyle(Qt::RoundCap);
    p.setPen(cross);
    // Insetting the 17-pixel button by 5 on each side leaves a 7-pixel cross.
    const QRectF g = QRectF(close).adjusted(5, 5, -5, -5);
    p.drawLine(g.topLeft(), g.bottomRight());
    p.drawLine(g.topRight(), g.bottomLeft());
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);

    // Drawn last, over the frame. The painter arrives without antialiasing or brush but with the
    // cross pen still set, so subclasses choose their own pen.
    paintContent(p);
}

void CPopupWnd::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (pos == m_hover)
        return;
    m_hover = pos;
    const bool hand = closeButtonRect(width()).contains(pos) || clickableAt(pos);
    if (hand)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    update();
}

void CPopupWnd::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // A point outside the widget, so the close button no longer counts as hovered.
    m_hover = QPoint(-1, -1);
    unsetCursor();
    update();
}

void CPopupWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_finishing)
        return;
    const QPoint pos = event->position().toPoint();
    if (closeButtonRect(width()).contains(pos))
        onCloseClicked();
    else
        onClick(pos);
}

void CPopupWnd::closeEvent(QCloseEvent* event)
{
    if (m_finishing) {
        event->accept();
        return;
    }
    // Closed from outside (the window system): as if by the close button.
    event->ignore();
    // The event is refused first so that the window stays up for the slide-out; finish() hides it
    // later.
    onCloseClicked();
}

} // namespace messages
