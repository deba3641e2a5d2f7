#pragma once
// CWndQuotation: the real window hosting the quotation screen (CQuotationCanva) of one security.
// It switches between the minute and K-line chart sets (Enter, F5), pages through the stock
// list's display order (Page Up, Page Down), turns the K-line menus (150, 151) into chart
// commands, polls the security's detail quote once a second during trading, turns data notices
// (UM_DATA_CHANGED) into refreshes, shows the tooltip of the minute chart's event markers, and
// asks its owner to leave the view (15013). Created by the window that shows quotes, which
// registers handle() as the connection's quotation host. User-interface thread only.

#include "platform/Clock.h"
#include "protocol/Records.h"
#include "ui/charts/InfoPanel.h"
#include "ui/framework/ContainerWnd.h"
#include "ui/quotes/QuotationCanva.h"
#include "ui/quotes/QuoteIds.h"
#include "ui/workbench/BarReplay.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;

namespace protocol {
class MessageSender;
}
namespace store {
class CStockCacheHandler;
class MarketStore;
} // namespace store
namespace workbench {
class CChartDataExport;
}

namespace quotes {

class COverlayPicker;

struct QuotationTimings
{
    int requestMs = kRequestSlotMs; // timer 100
    int replaySecondMs = 1000;      // a second of bar replay's playing
};

class CWndQuotation : public ui::CContainerWnd
{
public:
    // cache may be null (the watchlist command does nothing then). All outlive the window.
    CWndQuotation(settings::CColorScheme& scheme, store::MarketStore& store, protocol::MessageSender& sender,
                  store::CStockCacheHandler* cache, const platform::Clock& clock = platform::systemClock(),
                  QuotationTimings timings = {}, QWidget* parent = nullptr);
    ~CWndQuotation() override;

    // The security to show and its position in the stock list's display order (-1: not in it).
    // Takes effect now when the window is shown, else when it is shown next.
    void SetSecurity(const protocol::SecurityRecord& record, int orderPosition);
    std::uint8_t market() const { return m_record.market; }
    std::int32_t code() const { return m_record.base.code; }
    int orderPosition() const { return m_position; }

    // Loads the chart set shown for the security: newSecurity 1 after a change of security.
    void Reload(int newSecurity);
    // Shows the K-line set with a period command (from either set).
    void ShowKLineSet(int periodCommand);
    // WM_COMMAND: periods and adjustments, the interval commands, the watchlist, the picture.
    void OnCommand(int id);
    // Saves the quotation screen as a PNG picture at the screen's pixel ratio.
    bool ExportPicture(const QString& file);

    // Where 15006 goes when the view is left (the main window); 0 sends nothing.
    void setMainWindow(platform::TargetHandle window) { m_mainWindow = window; }
    // Asks the user for the file of the picture (empty: cancelled); a file dialog unless replaced
    // (tests).
    void setPictureFileChooser(std::function<QString()> chooser) { m_chooseFile = std::move(chooser); }
    // "预警设置…" of the K-line menu, for the security shown; the item shows once set.
    void setAlertHandler(std::function<void(const protocol::SecurityRecord&)> handler);
    // "导出数据…" of the K-line menu.
    workbench::CChartDataExport& chartExport() { return *m_chartExport; }

    CQuotationCanva& canvas() { return m_canvas; }
    QMenu* klineMenu() const { return m_klineMenu; }
    // The wizard that picks the overlaid security (null until "叠加品种…" was chosen once).
    COverlayPicker* overlayPicker() const { return m_overlayPicker.get(); }
    QMenu* intervalMenu() const { return m_intervalMenu; }
    // The menu of the rest of the screen (the picture).
    QMenu* screenMenu() const { return m_screenMenu; }
    workbench::CBarReplay& barReplay() { return *m_replay; }
    ui::CInfoPanelDlg& klineInfoPanel() { return *m_klineInfo; }
    ui::CInfoPanelDlg& minuteInfoPanel() { return *m_minuteInfo; }
    const QString& lastTooltip() const { return m_lastTooltip; }
    // True during trading (the rule of the request timer).
    bool Trading() const;

protected:
    platform::LResult OnHostMessage(std::uint32_t message, platform::WParam wParam, platform::LParam lParam,
                                    platform::Payload& payload) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void createMenus();
    void choosePictureFile();
    void switchSets();
    void pageTo(int step);
    void onDataChanged(platform::WParam wParam);
    void showMarkerTooltip(QPoint hostPoint);
    void updateInfoPanels();
    void focusChart();
    void overlayCommand(int id);

    store::MarketStore& m_store;
    protocol::MessageSender& m_sender;
    store::CStockCacheHandler* m_cache;
    std::unique_ptr<workbench::CWorkerDrawingPersistence> m_drawingStore;
    const platform::Clock& m_clock;
    const QuotationTimings m_timings;
    CQuotationCanva m_canvas;
    std::unique_ptr<ui::CInfoPanelDlg> m_klineInfo;
    std::unique_ptr<ui::CInfoPanelDlg> m_minuteInfo;
    std::unique_ptr<workbench::CBarReplay> m_replay;
    std::optional<QPoint> m_klineMenuPoint; // where menu 150 was last opened
    protocol::SecurityRecord m_record{};
    bool m_hasSecurity = false;
    int m_position = -1;
    platform::TargetHandle m_mainWindow = 0;
    QMenu* m_klineMenu = nullptr;
    QMenu* m_intervalMenu = nullptr;
    QMenu* m_screenMenu = nullptr;
    std::function<QString()> m_chooseFile;
    std::unique_ptr<COverlayPicker> m_overlayPicker;
    std::unique_ptr<workbench::CChartDataExport> m_chartExport;
    std::function<void(const protocol::SecurityRecord&)> m_alertHandler;
    QAction* m_alertAction = nullptr;
    QString m_lastTooltip;
};

} // namespace quotes
