#pragma once
// Shared pieces of the view tests: a colour scheme with a distinct colour per key, a host of a
// given size, and a probe view that records what reaches it and paints chosen colours into
// chosen layers. Test thread only.

#include "settings/ColorScheme.h"
#include "tests/support/TestSupport.h"
#include "ui/framework/ContainerWnd.h"
#include "ui/framework/GdiDraw.h"
#include "ui/framework/UIWnd.h"

#include <QImage>
#include <QPainter>

#include <optional>
#include <vector>

namespace uitest {

inline const QColor kBackground(10, 20, 30);
inline const QColor kFrame(200, 100, 50);
inline const QColor kNormalText2(150, 150, 150);
inline const QColor kValueText1(255, 255, 0);
inline const QColor kHigh(250, 0, 0);
inline const QColor kEqual(128, 128, 128);
inline const QColor kLow(0, 250, 0);
inline const QColor kHigh1(255, 60, 60);
inline const QColor kEqual1(190, 190, 190);
inline const QColor kLow1(60, 255, 60);
inline const QColor kPreDefined1(255, 255, 255);
inline const QColor kPreDefined2(255, 200, 0);

// A scheme read from a real scheme file whose colours are all told apart.
class TestScheme
{
public:
    TestScheme()
    {
        const auto rgb = [](const QColor& c) {
            return QByteArray::number(c.red()) + ',' + QByteArray::number(c.green()) + ',' +
                   QByteArray::number(c.blue());
        };
        QByteArray text = "[Schema]\nID=1\nName=Test\n[Color]\n";
        text += "Background=" + rgb(kBackground) + "\nFrame=" + rgb(kFrame) + "\nNormalText1=220,220,220\n";
        text += "NormalText2=" + rgb(kNormalText2) + "\nValueText1=" + rgb(kValueText1) +
                "\nValueText2=0,255,255\n";
        text += "High=" + rgb(kHigh) + "\nEqual=" + rgb(kEqual) + "\nLow=" + rgb(kLow) + "\n";
        text += "High1=" + rgb(kHigh1) + "\nEqual1=" + rgb(kEqual1) + "\nLow1=" + rgb(kLow1) + "\n";
        text += "PreDefined1=" + rgb(kPreDefined1) + "\nPreDefined2=" + rgb(kPreDefined2) + "\n";
        text += "PreDefined3=255,0,255\nPreDefined4=0,200,255\nPreDefined5=100,100,255\nPreDefined6=200,255,"
                "100\n";
        m_dir.write(QStringLiteral("ColorSchema/Test.ini"), text);
        scheme.LoadSchemeFrom(m_dir.file(QStringLiteral("ColorSchema")), 1);
    }
    settings::CColorScheme scheme;

private:
    testsupport::TempDir m_dir;
};

struct EventRecord
{
    int viewId;
    int code;
    std::uint32_t message;
    QPoint point; // as the view saw lParam
    int targetId;
    bool pre;
    platform::WParam wParam;
};

// Records events into a shared log; draws a filled rectangle in each layer that has a colour.
class ProbeView : public ui::CUIControl
{
public:
    explicit ProbeView(std::vector<EventRecord>* log = nullptr) : m_log(log) {}

    int eventResult = 0;
    int preResult = 0;
    int creates = 0, sizes = 0, prepares = 0, backDraws = 0, foreDraws = 0, directDraws = 0, topDraws = 0;
    std::vector<bool> shows;
    std::vector<const char*> order; // "create", "size", "prepare"
    std::optional<ui::Rect> clientOverride;

    struct Paint
    {
        QColor color;
        ui::Rect area;
    };
    std::optional<Paint> back, fore, direct, top;

    int OnEvent(int code, ui::WindowMessage* msg, int targetId) override
    {
        record(code, msg, targetId, false);
        return eventResult;
    }
    int OnPreEvent(int code, ui::WindowMessage* msg, int targetId) override
    {
        record(code, msg, targetId, true);
        return preResult;
    }
    void OnCreate() override
    {
        ++creates;
        order.push_back("create");
    }
    void OnSize() override
    {
        ++sizes;
        order.push_back("size");
        if (clientOverride)
            m_clientRect = *clientOverride;
    }
    void OnPrepareBack() override
    {
        ++prepares;
        order.push_back("prepare");
    }
    void OnShow(bool shown) override { shows.push_back(shown); }
    void DrawBack(QPainter& dc) override { paint(dc, back, backDraws); }
    void DrawFore(QPainter& dc) override { paint(dc, fore, foreDraws); }
    void DrawDirect(QPainter& dc) override { paint(dc, direct, directDraws); }
    void DrawTop(QPainter& dc) override { paint(dc, top, topDraws); }
    const std::vector<ui::ClearRegion>& clearRegions() const { return m_clearRegions; }

private:
    void record(int code, ui::WindowMessage* msg, int targetId, bool pre)
    {
        if (!m_log)
            return;
        EventRecord r{id(), code, msg ? msg->message : 0, {}, targetId, pre, msg ? msg->wParam : 0};
        if (msg)
            r.point = QPoint(ui::PointX(msg->lParam), ui::PointY(msg->lParam));
        m_log->push_back(r);
    }
    static void paint(QPainter& dc, const std::optional<Paint>& what, int& count)
    {
        ++count;
        if (what)
            ui::FillSolid(dc, what->area, what->color);
    }
    std::vector<EventRecord>* m_log;
};

// A host of the given client size holding root; not shown.
class TestHost
{
public:
    TestHost(settings::CColorScheme& scheme, int width, int height) : host(scheme)
    {
        host.resize(width, height);
    }
    ui::CContainerWnd host;
};

inline QColor pixel(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y);
}

// How many pixels of the image (or of its area) have exactly the colour.
inline int countColor(const QImage& image, const QColor& color, QRect area = {})
{
    if (area.isNull())
        area = image.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += image.pixelColor(x, y) == color;
    return n;
}

} // namespace uitest
