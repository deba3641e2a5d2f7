#pragma once
// CPopupWnd: the base of the message pop-ups: a frameless tool window at the bottom right of the
// screen's available area that slides in, stays for a display time (or until closed) and slides
// out, then deletes itself. Draws the common look (background, border, title strip, close
// button); subclasses draw their items and handle their clicks. User-interface thread only.

#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

class QAbstractAnimation;

namespace settings {
class CFontCache;
}

namespace messages {

class CPopupWnd : public QWidget
{
    Q_OBJECT

public:
    // animationMs 0 shows and hides at once.
    CPopupWnd(QWidget* parent, QSize size, int animationMs);
    ~CPopupWnd() override;

    // displayMs < 0: the pop-up stays until it is closed.
    void setDisplayTime(int displayMs);
    int displayTime() const { return m_displayMs; }
    // Stops the display timer and starts it again with displayMs (the pop-up stays that long
    // from now on).
    void restartDisplayTimer(int displayMs);
    bool displayTimerActive() const { return m_displayTimer.isActive(); }
    // Milliseconds left before the pop-up closes by itself, -1 when it does not.
    int displayTimeRemaining() const { return m_displayTimer.remainingTime(); }

    // Where the pop-up goes: the bottom-right corner of the available area of the screen.
    static QRect defaultGeometry(QWidget* parent, QSize size);
    // Shows the pop-up sliding into target and starts the display timer.
    void showAt(const QRect& target);
    // The geometry the pop-up has once its animation is over.
    QRect targetGeometry() const { return m_target; }

    // Slides out, then finishes.
    void closeAnimated();
    // Finishes at once: onFinished, hide, delete later. Safe to call more than once.
    void finish();
    bool finishing() const { return m_finishing; }

    static QRect closeButtonRect(int width) { return QRect(width - 20, 5, 17, 17); }

    void setFontCache(settings::CFontCache* fonts);

signals:
    void finished();

protected:
    // Called once when the pop-up goes away, before it is hidden.
    virtual void onFinished() {}
    // The close button was clicked.
    virtual void onCloseClicked() { closeAnimated(); }
    // Left button released on a point that is not the close button.
    virtual void onClick(QPoint) {}
    // Whether a point is clickable (the hand cursor shows over it).
    virtual bool clickableAt(QPoint) const { return false; }
    // Draws the title strip's text and the items.
    virtual void paintContent(QPainter& p) = 0;

    const QFont& fontFor(int height, bool bold) const;
    QPoint hoverPos() const { return m_hover; }

    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void animate(const QRect& from, const QRect& to, qreal fromOpacity, qreal toOpacity, bool closing);

    int m_animationMs;
    int m_displayMs = -1;
    QTimer m_displayTimer;
    QRect m_target;
    bool m_finishing = false;
    bool m_closing = false;
    QPoint m_hover{-1, -1};
    QPointer<QAbstractAnimation> m_animation;
    settings::CFontCache* m_fonts;
    std::unique_ptr<settings::CFontCache> m_ownFonts;
};

} // namespace messages
