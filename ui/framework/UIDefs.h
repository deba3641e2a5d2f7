#pragma once
// The vocabulary of the view framework: rectangles with the platform's exclusive far edges, the
// window message record routed to views, event codes, and the Windows message, key and mouse
// numbers the views are written against. Plain values; any thread.

#include "platform/MessageTarget.h"

#include <QPoint>
#include <QRect>

#include <cstdint>

namespace ui {

class CContainerWnd;

// A rectangle whose right and bottom edges are outside it (left <= x < right).
struct Rect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
    constexpr bool isEmpty() const { return right <= left || bottom <= top; }
    constexpr bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    constexpr Rect translated(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    QRect qrect() const { return QRect(left, top, right - left, bottom - top); }
    static Rect fromQRect(const QRect& r)
    {
        return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    }
    constexpr bool operator==(const Rect&) const = default;
};

// Event codes: the first argument of Dispatch and OnEvent.
constexpr int UIEVT_MESSAGE = 15000;     // a routed window message, hit-tested
constexpr int UIEVT_RAW_MESSAGE = 15001; // every window message of the host; only the routed set passes
constexpr int UIEVT_TAB_CHANGED = 15012; // a tab strip told its parent the selection changed

// Window messages, with their Windows numbers.
using platform::WM_TIMER;
constexpr std::uint32_t WM_KEYDOWN = 0x0100;
constexpr std::uint32_t WM_KEYUP = 0x0101;
constexpr std::uint32_t WM_CHAR = 0x0102;
constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;
constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
constexpr std::uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr std::uint32_t WM_RBUTTONUP = 0x0205;
constexpr std::uint32_t WM_RBUTTONDBLCLK = 0x0206;
constexpr std::uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr std::uint32_t WM_MBUTTONUP = 0x0208;
constexpr std::uint32_t WM_MBUTTONDBLCLK = 0x0209;
constexpr std::uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr std::uint32_t WM_MOUSELAST = 0x020E; // end of the range FilterEvent hit-tests
constexpr std::uint32_t WM_MOUSEHOVER = 0x02A1;
constexpr std::uint32_t WM_MOUSELEAVE = 0x02A3;

// Key state flags in wParam of mouse messages (and the low word of WM_MOUSEWHEEL's).
constexpr unsigned MK_LBUTTON = 0x01;
constexpr unsigned MK_RBUTTON = 0x02;
constexpr unsigned MK_SHIFT = 0x04;
constexpr unsigned MK_CONTROL = 0x08;
constexpr unsigned MK_MBUTTON = 0x10;
constexpr int WHEEL_DELTA = 120;

// Virtual-key codes in wParam of WM_KEYDOWN and WM_KEYUP. Digits and letters are their upper-case
// ASCII codes ('0'..'9', 'A'..'Z').
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_INSERT = 0x2D;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_NUMPAD0 = 0x60; // to VK_NUMPAD9 = 0x69
constexpr int VK_MULTIPLY = 0x6A;
constexpr int VK_ADD = 0x6B;
constexpr int VK_SUBTRACT = 0x6D;
constexpr int VK_DECIMAL = 0x6E;
constexpr int VK_DIVIDE = 0x6F;
constexpr int VK_F1 = 0x70;         // to VK_F12 = 0x7B
constexpr int VK_OEM_1 = 0xBA;      // ;:
constexpr int VK_OEM_PLUS = 0xBB;   // =+
constexpr int VK_OEM_COMMA = 0xBC;  // ,<
constexpr int VK_OEM_MINUS = 0xBD;  // -_
constexpr int VK_OEM_PERIOD = 0xBE; // .>
constexpr int VK_OEM_2 = 0xBF;      // /?

// One window message as the views see it (the platform's message record).
struct WindowMessage
{
    CContainerWnd* window = nullptr;
    std::uint32_t message = 0;
    platform::WParam wParam = 0;
    platform::LParam lParam = 0;
    std::uint32_t time = 0; // milliseconds, from the event
    QPoint pt;              // pointer position in screen coordinates
};

// A point packed into lParam the way mouse messages carry it: x in the low 16 bits, y in the high.
constexpr platform::LParam MakePointLParam(int x, int y)
{
    return platform::LParam(std::uint32_t(std::uint16_t(x)) | (std::uint32_t(std::uint16_t(y)) << 16));
}
// The point of a mouse message, signed as GET_X_LPARAM and GET_Y_LPARAM read it.
constexpr int PointX(platform::LParam lParam)
{
    return std::int16_t(std::uint16_t(std::uint32_t(lParam) & 0xFFFF));
}
constexpr int PointY(platform::LParam lParam)
{
    return std::int16_t(std::uint16_t((std::uint32_t(lParam) >> 16) & 0xFFFF));
}
constexpr platform::WParam MakeWParam(unsigned low, unsigned high)
{
    return platform::WParam((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}
// The signed wheel delta in the high word of WM_MOUSEWHEEL's wParam.
constexpr int WheelDelta(platform::WParam wParam)
{
    return std::int16_t(std::uint16_t((wParam >> 16) & 0xFFFF));
}

// The messages routed to views as UIEVT_MESSAGE: mouse move, key down, left double click, left
// and right button down and up, timer, wheel, hover. Everything else sent as UIEVT_RAW_MESSAGE
// stops at the root.
constexpr bool IsRoutedMessage(std::uint32_t message)
{
    switch (message) {
    case WM_MOUSEMOVE:
    case WM_KEYDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_TIMER:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHOVER:
        return true;
    default:
        return false;
    }
}

} // namespace ui
