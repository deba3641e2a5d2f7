/*
 * Draws and operates the dialog's own frame and title bar, as the window is created without one
 * from the window system. The geometry methods form a chain: the inner rectangle gives the title
 * bar, the title bar gives the buttons, and painting, hit testing and content placement read the
 * results. Mouse events become a highlighted button, a drag or a system command. Button clicks and
 * closes from the window system both end in SysCommand, where the frame flags decide. A drag runs
 * from the press, through the first move, which offers it to the window system, to the release.
 */
#include "messages/SubDlg.h"

#include "settings/FontCache.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace messages {
namespace {

const QColor kTitleColor(48, 121, 173);
const QColor kHotColor(192, 0, 0);
const QColor kOuterFrame(180, 180, 180);
const QColor kInnerFrame(240, 240, 240);
const QColor kFace(240, 240, 240);

// Where the three glyphs sit in the sprite: minimise, maximise, close on row y = 96.
constexpr int kSpriteX[3] = {24, 0, 48};
constexpr int kSpriteY = 96;

// These limits serve twice: as the widget's minimum size, and in the resize by hand, where they
// stop the dragged edge so that the opposite edge stays put.
constexpr int kMinWidth = 160;
constexpr int kMinHeight = 60;

// A corner code gives two edges. kHitClient gives none, so the callers treat it as a move before
// they ask for edges.
Qt::Edges edgesOf(int hit)
{
    switch (hit) {
    case CSubDlg::kHitLeft:
        return Qt::LeftEdge;
    case CSubDlg::kHitRight:
        return Qt::RightEdge;
    case CSubDlg::kHitTop:
        return Qt::TopEdge;
    case CSubDlg::kHitTopLeft:
        return Qt::TopEdge | Qt::LeftEdge;
    case CSubDlg::kHitTopRight:
        return Qt::TopEdge | Qt::RightEdge;
    case CSubDlg::kHitBottom:
        return Qt::BottomEdge;
    case CSubDlg::kHitBottomLeft:
        return Qt::BottomEdge | Qt::LeftEdge;
    case CSubDlg::kHitBottomRight:
        return Qt::BottomEdge | Qt::RightEdge;
    default:
        return {};
    }
}

} // namespace

CSubDlg::CSubDlg(int templateId, const QString& title, int frameFlags, const QString& appDir, QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint), m_templateId(templateId),
      m_frameFlags(frameFlags), m_title(title), m_appDir(appDir),
      m_ownFonts(std::make_unique<settings::CFontCache>())
{
    // m_fonts starts on the dialog's own cache and setFontCache falls back to it, so drawTitleBar
    // can use the pointer without a null check.
    m_fonts = m_ownFonts.get();
    // A failed load leaves the image null, and drawTitleBar then skips it.
    m_sprite.load(appDir + QLatin1String("/WebUI/images/sys_icon.png"));
    m_icon.load(appDir + QLatin1String("/WebUI/images/mainicon.png"));
    setWindowTitle(title);
    // Without tracking, moves would arrive only while a button is held, and neither the highlight
    // nor the resize cursor would follow a free pointer.
    setMouseTracking(true);
    setMinimumSize(kMinWidth, kMinHeight);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kFace);
    setPalette(pal);
}

// Defined here because the header only forward-declares CFontCache, and the unique_ptr needs the
// complete type to delete it.
CSubDlg::~CSubDlg() = default;

QRect CSubDlg::innerRect() const
{
    // The 3 pixels match the three frame lines that paintEvent draws, and the top adds the 20 of
    // the title bar. A 400 x 300 window gives an inner area of 394 x 274 at (3, 23).
    if (m_frameFlags & kFrameResizable)
        return rect().adjusted(3, 23, -3, -3);
    return rect().adjusted(1, 21, -1, -1);
}

QRect CSubDlg::titleBarRect() const
{
    const QRect inner = innerRect();
    return QRect(inner.left(), inner.top() - kTitleHeight, inner.width(), kTitleHeight);
}

QRect CSubDlg::buttonRect(int index) const
{
    const QRect bar = titleBarRect();
    // Buttons are placed from the right end at a pitch of 25, so 5 pixels separate them. In a
    // resizable window 400 wide the bar spans x 3 to 396 and the buttons start at 317, 342 and
    // 367.
    return QRect(bar.left() + bar.width() - 80 + 25 * index, bar.top() + 3, kButtonWidth, kButtonHeight);
}

int CSubDlg::buttonAt(QPoint pos) const
{
    for (int i = 0; i < 3; ++i) {
        if (buttonRect(i).contains(pos))
            return i;
    }
    return -1;
}

int CSubDlg::hitTest(QPoint pos) const
{
    if (!(m_frameFlags & kFrameResizable))
        return kHitClient;
    const bool left = pos.x() < kResizeBand;
    const bool right = pos.x() >= width() - kResizeBand;
    const bool top = pos.y() < kResizeBand;
    const bool bottom = pos.y() >= height() - kResizeBand;
    // Top and bottom are tested before the sides, so each corner is a 3 x 3 square that resizes
    // both ways; testing left first would lose the corners.
    if (top)
        return left ? kHitTopLeft : right ? kHitTopRight : kHitTop;
    if (bottom)
        return left ? kHitBottomLeft : right ? kHitBottomRight : kHitBottom;
    if (left)
        return kHitLeft;
    if (right)
        return kHitRight;
    return kHitClient;
}

void CSubDlg::setContent(QWidget* content)
{
    // Setting the same widget again must stop here, or the delete below would destroy the widget
    // about to be shown.
    if (m_content == content)
        return;
    delete m_content;
    m_content = content;
    if (content) {
        content->setParent(this);
        content->setGeometry(innerRect());
        // Qt hides a widget when its parent changes, so it has to be shown explicitly.
        content->show();
    }
}

void CSubDlg::setTitle(const QString& title)
{
    m_title = title;
    setWindowTitle(title);
    update(titleBarRect());
}

void CSubDlg::setFontCache(settings::CFontCache* fonts)
{
    // The given cache is not owned and must outlive its use here; null returns to the dialog's own
    // cache.
    m_fonts = fonts ? fonts : m_ownFonts.get();
    update(titleBarRect());
}

QRect CSubDlg::workArea() const
{
    QScreen* s = screen();
    if (!s)
        s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect();
}

bool CSubDlg::coversWorkArea() const
{
    // The maximised state is not stored but read from the geometry, so a window that comes to fill
    // the area in some other way counts as maximised too.
    return geometry() == workArea();
}

void CSubDlg::maximize()
{
    const QRect area = workArea();
    if (area.isEmpty())
        return;
    if (isMinimized())
        showNormal();
    // A second maximise must not overwrite the saved geometry with the work area itself, or
    // restore would have nothing smaller to return to.
    if (geometry() != area)
        m_normalGeometry = geometry();
    setGeometry(area);
}

void CSubDlg::restore()
{
    // A minimised window is just shown again. If it still covers the work area, a second
    // SC_RESTORE is needed to bring back the earlier geometry.
    if (isMinimized()) {
        showNormal();
        return;
    }
    if (coversWorkArea() && m_normalGeometry.isValid())
        setGeometry(m_normalGeometry);
}

void CSubDlg::SysCommand(int sc)
{
    switch (sc) {
    case SC_MINIMIZE:
        if (m_frameFlags & kFrameMinimize)
            showMinimized();
        break;
    case SC_MAXIMIZE:
        if (m_frameFlags & kFrameMaximize)
            maximize();
        break;
    case SC_RESTORE:
        restore();
        break;
    case SC_CLOSE:
        if (m_frameFlags & kFrameCloseDestroys) {
            // The order matters: closeEvent refuses the close unless m_destroying is set, and
            // capture(false) releases the mouse only while the window is visible, so it must come
            // before close(). deleteLater lets the mouse handler that led here return before the
            // object goes.
            m_destroying = true;
            capture(false);
            close();
            deleteLater();
        }
        break;
    default:
        break;
    }
}

void CSubDlg::drawTitleBar(QImage& buffer)
{
    buffer.fill(kTitleColor);
    QPainter p(&buffer);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The buffer starts at the bar's own corner, so client rectangles such as buttonRect are
    // shifted back by this origin before drawing.
    const QPoint origin = titleBarRect().topLeft();
    if (m_hotButton >= 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(kHotColor);
        // The highlight goes down before the sprite so that the glyph stays visible on top of it.
        // Shrinking the 20 x 17 button by 2 on each side gives a 16 x 13 ellipse.
        p.drawEllipse(QRectF(buttonRect(m_hotButton).translated(-origin)).adjusted(2, 2, -2, -2));
    }
    // The title ends 4 pixels before the first button. With a bar 394 wide that button is at 314,
    // so the text runs from 20 to 310; on a narrow bar the width is held at 0.
    const int textRight = buttonRect(0).left() - origin.x() - 4;
    p.setPen(Qt::white);
    p.setFont(m_fonts->FontFor(14, false, QStringLiteral("宋体")));
    p.drawText(QRect(20, 0, std::max(0, textRight - 20), kTitleHeight),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_title);
    if (!m_icon.isNull())
        p.drawImage(QRect(2, 2, 16, 16), m_icon);
    if (!m_sprite.isNull()) {
        for (int i = 0; i < 3; ++i)
            p.drawImage(buttonRect(i).translated(-origin), m_sprite,
                        QRect(kSpriteX[i], kSpriteY, kButtonWidth, kButtonHeight));
    }
}

void CSubDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect inner = innerRect();
    if (!m_content || !m_content->isVisible())
        p.fillRect(inner, kFace);

    const QRect bar = titleBarRect();
    if (bar.width() > 0) {
        // The buffer is kept between paints and replaced only when the bar changes size.
        if (m_titleBuffer.size() != bar.size())
            m_titleBuffer = QImage(bar.size(), QImage::Format_ARGB32_Premultiplied);
        drawTitleBar(m_titleBuffer);
        p.drawImage(bar.topLeft(), m_titleBuffer);
        // Records what is now on screen, which setHotButton compares against to decide whether a
        // repaint is needed.
        m_lastHotButton = m_hotButton;
    }

    p.setBrush(Qt::NoBrush);
    p.setPen(Qt::black);
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size, hence the extra
    // -1 at the right and bottom here and in the inner lines.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (m_frameFlags & kFrameResizable) {
        p.setPen(kOuterFrame);
        p.drawRect(rect().adjusted(1, 1, -2, -2));
        p.setPen(kInnerFrame);
        p.drawRect(rect().adjusted(2, 2, -3, -3));
    }
}

void CSubDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(innerRect());
}

void CSubDlg::setHotButton(int index)
{
    if (m_hotButton == index)
        return;
    m_hotButton = index;
    if (m_hotButton != m_lastHotButton)
        update(titleBarRect());
}

// Grabs the mouse while the pointer is over a title button, so that the move that leaves the
// button still arrives and clears the highlight. The flag changes even when the window is hidden;
// the grab itself does not.
void CSubDlg::capture(bool on)
{
    if (on == m_captured)
        return;
    m_captured = on;
    if (!isVisible())
        return;
    if (on)
        grabMouse();
    else
        releaseMouse();
}

void CSubDlg::updateCursor(int hit)
{
    switch (hit) {
    case kHitLeft:
    case kHitRight:
        setCursor(Qt::SizeHorCursor);
        break;
    case kHitTop:
    case kHitBottom:
        setCursor(Qt::SizeVerCursor);
        break;
    case kHitTopLeft:
    case kHitBottomRight:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case kHitTopRight:
    case kHitBottomLeft:
        setCursor(Qt::SizeBDiagCursor);
        break;
    default:
        unsetCursor();
        break;
    }
}

void CSubDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    // A maximised window stays where it is, as it does under the window system's own frame.
    if (buttonAt(pos) >= 0 || coversWorkArea())
        return;
    // The press only records the start. Nothing moves until the first mouse move, so a plain click
    // leaves the window where it is.
    m_drag = Drag::Pending;
    m_dragHit = hitTest(pos);
    m_pressGlobal = event->globalPosition().toPoint();
    m_pressGeometry = geometry();
}

void CSubDlg::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const bool leftDown = event->buttons() & Qt::LeftButton;

    if (leftDown && (m_drag == Drag::Move || m_drag == Drag::Resize)) {
        // Measured from the press and applied to the geometry saved then, so rounding or limiting
        // in one step does not add up over the drag.
        const QPoint delta = event->globalPosition().toPoint() - m_pressGlobal;
        if (m_drag == Drag::Move) {
            move(m_pressGeometry.topLeft() + delta);
            return;
        }
        QRect g = m_pressGeometry;
        const Qt::Edges edges = edgesOf(m_dragHit);
        if (edges & Qt::LeftEdge)
            g.setLeft(std::min(g.left() + delta.x(), g.right() - kMinWidth + 1));
        if (edges & Qt::RightEdge)
            g.setRight(std::max(g.right() + delta.x(), g.left() + kMinWidth - 1));
        if (edges & Qt::TopEdge)
            g.setTop(std::min(g.top() + delta.y(), g.bottom() - kMinHeight + 1));
        if (edges & Qt::BottomEdge)
            g.setBottom(std::max(g.bottom() + delta.y(), g.top() + kMinHeight - 1));
        setGeometry(g);
        return;
    }

    const int button = buttonAt(pos);
    if (button >= 0) {
        capture(true);
    } else {
        capture(false);
        if (leftDown && m_drag == Drag::Pending) {
            // The window system moves or resizes the window when it can; by hand otherwise.
            QWindow* w = windowHandle();
            bool started = false;
            if (m_dragHit == kHitClient)
                started = w && w->startSystemMove();
            else
                started = w && w->startSystemResize(edgesOf(m_dragHit));
            // Pending ends here either way, so the window system is asked once per press. After a
            // successful start it owns the drag, and later moves must not shift the window as
            // well.
            m_drag = started ? Drag::None : (m_dragHit == kHitClient ? Drag::Move : Drag::Resize);
        } else if (!leftDown) {
            updateCursor(hitTest(pos));
        }
    }
    setHotButton(button);
}

void CSubDlg::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_drag = Drag::None;
    capture(false);
    // The button under the pointer at release decides, so a press that slides off the buttons runs
    // no command.
    const int button = buttonAt(event->position().toPoint());
    setHotButton(button);
    switch (button) {
    case 0:
        SysCommand(SC_MINIMIZE);
        break;
    case 1:
        SysCommand(coversWorkArea() ? SC_RESTORE : SC_MAXIMIZE);
        break;
    case 2:
        SysCommand(SC_CLOSE);
        break;
    default:
        break;
    }
}

void CSubDlg::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // While the mouse is captured, mouseMoveEvent keeps the highlight up to date.
    if (!m_captured)
        setHotButton(-1);
}

void CSubDlg::closeEvent(QCloseEvent* event)
{
    if (m_destroying) {
        event->accept();
        return;
    }
    // A close from the window system is the close button's command, which the flags may refuse.
    event->ignore();
    // Queued so that this close event is finished before SysCommand calls close() again. With this
    // as the context object, the call is dropped if the dialog is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { SysCommand(SC_CLOSE); }, Qt::QueuedConnection);
}

} // namespace messages
