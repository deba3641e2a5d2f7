#pragma once
// Pieces of the minute-chart tests: a scheme whose colours are all told apart, a canvas laid out
// as the quotation screen's minute set (chart, money-flow pane, bottom bar, money-flow panel),
// and hand-built detail-quote slots. Test thread only.

#include "platform/Clock.h"
#include "platform/Gbk.h"
#include "protocol/Records.h"
#include "settings/ColorScheme.h"
#include "store/MarketStore.h"
#include "tests/support/TestSupport.h"
#include "ui/charts/ChartCursor.h"
#include "ui/charts/MinuteBottomWnd.h"
#include "ui/charts/MinuteIndexWnd.h"
#include "ui/charts/MinuteLine.h"
#include "ui/charts/MinuteWnd.h"
#include "ui/charts/MoneyFlowWnd.h"
#include "ui/framework/ContainerWnd.h"
#include "ui/framework/UICanva.h"

#include <QImage>
#include <QPainter>

#include <cstring>
#include <mutex>
#include <vector>

namespace minutetest {

using settings::ColorKey;

// A scheme file with a distinct colour for every key the minute views use.
class MinuteScheme
{
public:
    MinuteScheme()
    {
        QByteArray text = "[Schema]\nID=1\nName=Test\n[Color]\n"
                          "Background=10,20,30\nFrame=200,100,50\nNormalText1=220,220,220\n"
                          "NormalText2=150,150,150\nValueText1=255,255,0\nValueText2=0,255,255\n"
                          "High=250,0,0\nEqual=128,128,128\nLow=0,250,0\n"
                          "High1=255,60,60\nEqual1=190,190,190\nLow1=60,255,60\n"
                          "PreDefined1=255,255,255\nPreDefined2=255,200,0\nPreDefined3=255,0,255\n"
                          "PreDefined4=0,200,255\nPreDefined5=100,100,255\nPreDefined6=200,255,100\n"
                          "PieHigh1=201,1,1\nPieHigh2=202,2,2\nPieHigh3=203,3,3\nPieHigh4=204,4,4\n"
                          "PieLow1=1,201,1\nPieLow2=2,202,2\nPieLow3=3,203,3\nPieLow4=4,204,4\n"
                          "GridMask=70,0,70\nHighLight=0,0,120\nCursor=240,240,240\n";
        m_dir.write(QStringLiteral("ColorSchema/Test.ini"), text);
        scheme.LoadSchemeFrom(m_dir.file(QStringLiteral("ColorSchema")), 1);
    }
    settings::CColorScheme scheme;

private:
    testsupport::TempDir m_dir;
};

// The minute set of the quotation screen: the chart as the canvas's content, the money-flow pane
// and the bottom bar under it (C = H × 8 / 11), the money-flow panel in a 180-pixel column.
class MinuteCanvas : public ui::CUICanva
{
public:
    MinuteCanvas(store::MarketStore& store, const platform::Clock& clock)
        : ui::CUICanva(chart), chart(store, clock), pane(store), bottom(chart, pane), flow(store)
    {
    }
    void OnCreate() override
    {
        ui::CUICanva::OnCreate();
        AddChild(&pane, {}, ui::kBufferBoth);
        AddChild(&bottom, {}, ui::kBufferBoth);
        AddChild(&flow, {}, ui::kBufferBoth);
        chart.SetCursor(&cursor);
        chart.SetIndexWnd(&pane);
    }
    void OnSize() override
    {
        ui::CUICanva::OnSize();
        const int w = rect().width();
        const int h = rect().height();
        const int g = std::max(0, w - charts::CMoneyFlowWnd::kWidth);
        const int c = h * 8 / 11;
        chart.SetRect({0, 0, g, c});
        pane.SetRect({0, c, g, h - charts::CMinuteWnd_BottomWnd::kHeight});
        bottom.SetRect({0, h - charts::CMinuteWnd_BottomWnd::kHeight, g, h});
        flow.SetRect({g, 0, w, h});
    }

    charts::CMinuteWnd chart;
    charts::CMinuteIndexWnd pane;
    charts::CMinuteWnd_BottomWnd bottom;
    charts::CMoneyFlowWnd flow;
    ui::ChartCursor cursor;
};

constexpr std::uint8_t kMarket = 0;
constexpr std::int32_t kCode = 600000;

inline protocol::SecurityRecord security(std::int32_t code, const QString& name)
{
    protocol::SecurityBase base{};
    base.code = code;
    platform::toGbkField(base.name, name);
    return protocol::NewSecurityRecord(base, kMarket);
}

inline protocol::TickRecord tick(int time, float price, std::int32_t volume, char side = 'B')
{
    return {time, side, price, price * float(volume) * 100.0f, volume};
}

// Puts the security into slot 0 with the snapshot and ticks given and builds its minute line at
// the time of day now.
inline void fillSlot(store::MarketStore& store, float prevClose, float open,
                     const std::vector<protocol::TickRecord>& ticks, int now, std::int32_t code = kCode)
{
    store::DetailSlot& slot = store.area().detailSlots[0];
    slot.Assign(security(code, QStringLiteral("浦发银行")));
    slot.detail.snapshot.prevClose = prevClose;
    slot.detail.snapshot.open = open;
    slot.ticks = ticks;
    slot.flags |= store::kSlotSnapshot | store::kSlotTicks;
    charts::BuildSlotMinuteLine(slot, now);
}

inline void addEvent(store::MarketStore& store, std::int32_t code, int time, int kind,
                     std::int32_t filedUnder = -1)
{
    protocol::AbnormalEvent e{};
    e.code = code;
    e.time = time;
    e.kind = std::uint8_t(kind);
    store::AbnormalSeries& series = store.Abnormal(filedUnder < 0 ? code : filedUnder);
    std::lock_guard lock(series);
    series.Append(e);
}

// The image of texts drawn as the views draw them, on the background, for comparison.
inline QImage textImage(QSize size, const QColor& background)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    return image;
}

// The number of pixels that differ between two images inside area.
inline int differences(const QImage& a, const QImage& b, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

inline int countColor(const QImage& image, const QColor& color, const QRect& area)
{
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += image.pixelColor(x, y) == color;
    return n;
}

} // namespace minutetest
