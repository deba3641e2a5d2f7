/*
 * Helpers that hand mouse events straight to a widget and look at the colours it paints. A test
 * usually sends input with move or click, takes an image with render, and checks it with pixel or
 * anyPixel.
 */
#pragma once
// Mouse input and pixel helpers for the frame and pop-up tests. Test thread only.

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

namespace frametest {

// The event is delivered directly, so the widget has handled it when this returns. globalOffset
// shifts the global position alone, which imitates a pointer whose screen position has changed
// while its local one has not.
inline void sendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                      Qt::MouseButtons buttons, QPoint globalOffset = {})
{
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos) + globalOffset), button, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

inline void move(QWidget* w, QPoint pos, Qt::MouseButtons buttons = Qt::NoButton)
{
    sendMouse(w, QEvent::MouseMove, pos, Qt::NoButton, buttons);
}

inline void click(QWidget* w, QPoint pos)
{
    sendMouse(w, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton);
    // The buttons argument is the state after the event, so it is empty on release.
    sendMouse(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
}

inline QImage render(QWidget* w)
{
    // A fixed format without alpha makes colour comparisons independent of what grab returns.
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The caller must keep x and y inside the image; unlike anyPixel, nothing is clipped here.
inline QColor pixel(const QImage& img, int x, int y)
{
    return QColor(img.pixel(x, y));
}

// Whether any pixel of the rectangle has the colour (within tol per channel).
inline bool anyPixel(const QImage& img, QRect r, const QColor& c, int tol = 0)
{
    // Clipping keeps each lookup inside the image. A rectangle wholly outside becomes empty, the
    // loops do not run and the answer is false.
    r = r.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor p(img.pixel(x, y));
            if (std::abs(p.red() - c.red()) <= tol && std::abs(p.green() - c.green()) <= tol &&
                std::abs(p.blue() - c.blue()) <= tol)
                return true;
        }
    }
    return false;
}

} // namespace frametest
