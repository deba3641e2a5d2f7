#pragma once
// The info panel: a small floating window over a chart spelling out the figures of the bar or
// minute under the chart cursor. CInfoPanelDlg is the borderless layered pop-up, CInfoPanelWnd the
// view host filling it, CInfoPanelCanva the view drawing the text. The K-line chart and the minute
// chart each own one panel and decide when it is shown. User-interface thread only.

#include "ui/charts/ChartCursor.h"
#include "ui/framework/ContainerWnd.h"
#include "ui/framework/UIWnd.h"

#include <QColor>
#include <QDialog>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace settings {
class CColorScheme;
}
namespace store {
class ClientDataArea;
}

namespace ui {

constexpr int IDD_INFO_PANEL = 130;      // 83 × 153 dialog units
constexpr int kInfoPanelChildId = 12001; // the view host inside the dialog
constexpr int kInfoPanelAlpha = 200;     // of 255
constexpr unsigned SC_DRAGMOVE = 61458;  // "move by the caption area"
constexpr int kChartModeMinute = 0;
constexpr int kChartModeKLine = 1;

// What the panel shows. The pointers belong to the quotation screen and outlive the panel; a null
// one (or an empty function) shows nothing of its kind.
struct InfoPanelSource
{
    store::ClientDataArea* area = nullptr; // the chart bars and the detail slots
    int chartMode = kChartModeKLine;       // which text: the owning chart's kind
    const ChartCursor* klineCursor = nullptr;
    // The K-line chart's windowFirst: cursor bar - windowFirst indexes the chart bars.
    std::function<int()> windowFirst;
    const ChartCursor* minuteCursor = nullptr;
    // The minute chart's detail slot (its row), -1 for none.
    std::function<int()> minuteRow;
};

// One drawn text of the panel: the label or value line it sits on, its alignment and colour.
struct InfoPanelText
{
    QString text;
    Rect rect;
    bool rightAligned = false; // values; labels are left-aligned
    QColor colour;
};

class CInfoPanelCanva : public CUIWnd
{
public:
    explicit CInfoPanelCanva(const InfoPanelSource& source) : m_source(source) {}

    // The texts DrawFore draws, in order (empty when nothing is shown).
    std::vector<InfoPanelText> Texts() const;
    void DrawFore(QPainter& dc) override;

private:
    const InfoPanelSource& m_source;
};

// The view host inside the dialog. A click starts a drag of the panel; other mouse moves go on to
// the quotation host window so that the chart cursor keeps following the pointer over the panel.
class CInfoPanelWnd : public CContainerWnd
{
public:
    CInfoPanelWnd(settings::CColorScheme& scheme, const InfoPanelSource& source, QWidget* parent);

    CInfoPanelCanva& canva() { return m_canva; }
    int dragging() const { return m_dragging; }
    // Where mouse moves that do not drag the panel go (the quotation host); null: nowhere.
    void SetMouseTarget(CContainerWnd* target) { m_mouseTarget = target; }
    CContainerWnd* mouseTarget() const { return m_mouseTarget; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    CInfoPanelCanva m_canva;
    CContainerWnd* m_mouseTarget = nullptr;
    int m_dragging = 0;
    bool m_manualMove = false; // the platform has no system move: the panel follows by hand
    QPoint m_grabOffset;       // pointer minus the dialog's top-left corner, screen pixels
};

// The borderless layered pop-up (alpha 200). owner is the window it floats over and keeps the
// keyboard (the quotation host); it receives the mouse moves the panel passes on when it is a
// CContainerWnd.
class CInfoPanelDlg : public QDialog
{
public:
    CInfoPanelDlg(settings::CColorScheme& scheme, QWidget* owner);
    ~CInfoPanelDlg() override;

    InfoPanelSource& source() { return m_source; }
    CInfoPanelWnd& wnd() { return *m_wnd; }
    // Puts the panel's top-left corner at a point of the screen (size unchanged).
    void MoveTo(QPoint screenTopLeft) { move(screenTopLeft); }
    // Redraws the text from the source (the charts call it when the cursor or data move).
    void Refresh();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void fitChild();

    InfoPanelSource m_source;
    std::unique_ptr<CInfoPanelWnd> m_wnd;
};

} // namespace ui
