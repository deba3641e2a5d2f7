/*
 * Runs the quotation screen as a window, turning menu commands, keys, mouse events, timer ticks
 * and data notices into calls on the canvas's charts and panels. Changes of security, period or
 * chart set end in Reload, which names the shown security in the store, repaints and sends the
 * requests; notices of new data come back through OnHostMessage. The handlers share the current
 * record, its position in the stock list's order and the canvas's chart mode. updateInfoPanels
 * derives both floating panels from mode and cursors, so it runs after the views have had an input
 * event.
 */
#include "ui/quotes/WndQuotation.h"

#include "foundation/RuntimeLog.h"
#include "foundation/ServerTime.h"
#include "protocol/Dispatcher.h"
#include "protocol/MessageTypes.h"
#include "protocol/Requests.h"
#include "store/BarAssembly.h"
#include "store/MarketStore.h"
#include "store/SlotRefresh.h"
#include "store/StockCacheHandler.h"
#include "store/handlers/MarketHandlers.h"
#include "ui/charts/ChartIds.h"
#include "ui/quotes/AbnormalText.h"
#include "ui/quotes/OverlayPicker.h"
#include "ui/workbench/ChartExport.h"

#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QToolTip>

#include <mutex>

namespace quotes {

// The info panels tell the chart sets apart by the same numbers.
static_assert(kMinuteSet == ui::kChartModeMinute && kKLineSet == ui::kChartModeKLine);

namespace {

// Combines the fore, back and host flags, so that one Invalidate call marks all three.
constexpr int kInvalidateAll = ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateHost;

// Two separate ranges with both ends included; an id between them is no period. The ids inside a
// range have to stay contiguous, because nothing else is checked.
bool isPeriodCommand(int id)
{
    return (id >= store::kPeriodDay && id <= store::kPeriodMonth) ||
           (id >= store::kPeriod1Min && id <= store::kPeriod60Min);
}

// Forward and none are the ends of the range, so the backward id is accepted because it is
// numbered between them.
bool isAdjustCommand(int id)
{
    return id >= store::kAdjustForward && id <= store::kAdjustNone;
}

} // namespace

// The panels, handlers and replay built here keep pointers or references into m_canvas and the
// store, so neither may move while the window lives. The menus come last; handlers set earlier
// look their menu up when they run.
CWndQuotation::CWndQuotation(settings::CColorScheme& scheme, store::MarketStore& store,
                             protocol::MessageSender& sender, store::CStockCacheHandler* cache,
                             const platform::Clock& clock, QuotationTimings timings, QWidget* parent)
    : ui::CContainerWnd(scheme, parent), m_store(store), m_sender(sender), m_cache(cache), m_clock(clock),
      m_timings(timings), m_canvas(store, sender, clock),
      m_chartExport(std::make_unique<workbench::CChartDataExport>())
{
    AttachRoot(&m_canvas);
    SetFocusId(m_canvas.minuteChart().id());

    // The info panels float over the charts; they follow the cursor of their own set.
    const auto makePanel = [&](int chartMode) {
        auto panel = std::make_unique<ui::CInfoPanelDlg>(scheme, this);
        ui::InfoPanelSource& source = panel->source();
        source.area = &store.area();
        source.chartMode = chartMode;
        source.klineCursor = &m_canvas.klineCursor();
        // The first bar and the row are asked for through functions at each use, because they
        // change while the panel lives. The cursors are plain pointers into the canvas.
        source.windowFirst = [this] { return m_canvas.klineChart().windowFirst(); };
        source.minuteCursor = &m_canvas.minuteCursor();
        source.minuteRow = [this] { return m_canvas.minuteChart().row(); };
        panel->wnd().SetMouseTarget(this);
        // Starts hidden; updateInfoPanels places and shows it once its chart has a visible cursor.
        panel->hide();
        return panel;
    };
    m_klineInfo = makePanel(ui::kChartModeKLine);
    m_minuteInfo = makePanel(ui::kChartModeMinute);
    m_canvas.klineChart().SetInfoPanel(m_klineInfo.get());
    // The K-line chart is given its panel directly, while the minute chart reports cursor moves
    // through this callback, which brings both panels up to date.
    m_canvas.minuteChart().SetCursorMovedHandler([this] {
        updateInfoPanels();
        RequestRepaint();
    });
    m_canvas.setIntervalMenuHandler([this](QPoint p) { m_intervalMenu->popup(mapToGlobal(p)); });
    m_canvas.setHoverHandler([this](QPoint p) { showMarkerTooltip(p); });

    // With a null cache there is no drawing store, and the drawing tools are given no persistence.
    if (m_cache) {
        m_drawingStore = std::make_unique<workbench::CWorkerDrawingPersistence>(*m_cache);
        m_canvas.drawingTools().SetPersistence(m_drawingStore.get());
    }
    // The replay works on the K-line chart and, through the key filter, is offered that chart's
    // keys. Filter and panel pointers are taken back in the destructor.
    m_replay = std::make_unique<workbench::CBarReplay>(m_canvas.klineChart(), m_timings.replaySecondMs);
    m_canvas.klineChart().SetKeyFilter([this](int key) { return m_replay->OnKey(key); });
    SetTimer(kTimerRequestSlot, m_timings.requestMs);
    createMenus();
}

// Members die in reverse order of declaration: m_replay and both panels are declared after
// m_canvas and so are gone before it. Clearing the pointer and the two callbacks first keeps the
// charts from reaching them in between.
CWndQuotation::~CWndQuotation()
{
    // The charts keep pointers to the panels; they go first.
    m_canvas.klineChart().SetInfoPanel(nullptr);
    m_canvas.minuteChart().SetCursorMovedHandler({});
    m_canvas.klineChart().SetKeyFilter({});
}

// Builds the three context menus. An entry made by add ends in OnCommand with its id, the same
// path WM_COMMAND takes, so a new entry needs a branch there as well.
void CWndQuotation::createMenus()
{
    const auto add = [this](QMenu* menu, const QString& text, int id) {
        QAction* action = menu->addAction(text);
        // The id is stored in the action too, because the replay submenu reads it back to decide
        // what is enabled.
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        return action;
    };
    m_klineMenu = new QMenu(this);
    m_klineMenu->setObjectName(QStringLiteral("menu%1").arg(ui::IDR_KLINE_MENU));
    const std::pair<const char16_t*, int> periods[] = {
        {u"1分钟", store::kPeriod1Min},   {u"5分钟", store::kPeriod5Min},   {u"15分钟", store::kPeriod15Min},
        {u"30分钟", store::kPeriod30Min}, {u"60分钟", store::kPeriod60Min}, {u"日", store::kPeriodDay},
        {u"周", store::kPeriodWeek},      {u"月", store::kPeriodMonth}};
    // The one-minute period is listed but cannot be picked from the menu.
    for (const auto& [text, id] : periods)
        add(m_klineMenu, QString::fromUtf16(text), id)->setEnabled(id != store::kPeriod1Min);
    m_klineMenu->addSeparator();
    const std::pair<const char16_t*, int> adjustments[] = {{u"前复权", store::kAdjustForward},
                                                           {u"后复权", store::kAdjustBackward},
                                                           {u"不复权", store::kAdjustNone}};
    for (const auto& [text, id] : adjustments)
        add(m_klineMenu, QString::fromUtf16(text), id);
    m_klineMenu->addSeparator();
    add(m_klineMenu, QStringLiteral("加入自选股"), ID_WATCHLIST_ADD);
    add(m_klineMenu, QStringLiteral("导出图片"), ID_EXPORT_PICTURE);
    m_klineMenu->addSeparator();
    QMenu* tools = m_klineMenu->addMenu(QStringLiteral("画线工具"));
    // Tool ids run in step with DrawingKind, shifted by one: the first id is kind 1, the second
    // kind 2. OnCommand repeats this formula, so ids and enum have to change together.
    for (int id = ID_DRAWING_TOOL_FIRST; id <= ID_DRAWING_TOOL_LAST; ++id)
        add(tools, workbench::DrawingKindName(workbench::DrawingKind(id - ID_DRAWING_TOOL_FIRST + 1)), id);
    add(m_klineMenu, QStringLiteral("删除画线"), ID_DRAWING_DELETE);
    QMenu* replay = m_klineMenu->addMenu(QStringLiteral("复盘"));
    // Replay ids map to ReplayCommand from 0, so the id of ID_REPLAY_BEGIN gives value 0.
    for (int id = ID_REPLAY_BEGIN; id <= ID_REPLAY_END; ++id)
        add(replay, workbench::ReplayCommandName(workbench::ReplayCommand(id - ID_REPLAY_BEGIN)), id);
    // Decided each time the submenu opens: while no replay is active, the begin entry alone is
    // enabled.
    connect(replay, &QMenu::aboutToShow, this, [this, replay] {
        for (QAction* action : replay->actions())
            action->setEnabled(action->data().toInt() == ID_REPLAY_BEGIN || m_replay->active());
    });

    m_klineMenu->addSeparator();
    add(m_klineMenu, QStringLiteral("叠加品种…"), ID_OVERLAY_PICK);
    QAction* removeOverlay = add(m_klineMenu, QStringLiteral("取消叠加"), ID_OVERLAY_REMOVE);
    // The overlay can come and go between two openings, so its state is read when the menu is
    // about to show.
    connect(m_klineMenu, &QMenu::aboutToShow, this,
            [this, removeOverlay] { removeOverlay->setEnabled(m_canvas.overlaySecurity().active()); });

    // The chart's data and the security's price alert.
    m_klineMenu->addSeparator();
    add(m_klineMenu, QStringLiteral("导出数据…"), ID_EXPORT_CHART_DATA);
    m_alertAction = add(m_klineMenu, QStringLiteral("预警设置…"), ID_CHART_PRICE_ALERT);
    // Stays out of the menu until setAlertHandler provides something to call.
    m_alertAction->setVisible(false);

    m_intervalMenu = new QMenu(this);
    m_intervalMenu->setObjectName(QStringLiteral("menu%1").arg(ui::IDR_KLINE_INTERVAL_MENU));
    add(m_intervalMenu, QStringLiteral("区间统计"), ui::ID_INTERVAL_STATISTICS);
    add(m_intervalMenu, QStringLiteral("区间放大"), ui::ID_INTERVAL_ZOOM);

    // Opened by right clicks outside the K-line chart, and anywhere on the screen while the minute
    // set is shown.
    m_screenMenu = new QMenu(this);
    add(m_screenMenu, QStringLiteral("导出图片"), ID_EXPORT_PICTURE);
}

// An empty function hides the entry again, so the entry is offered exactly while a handler exists.
void CWndQuotation::setAlertHandler(std::function<void(const protocol::SecurityRecord&)> handler)
{
    m_alertHandler = std::move(handler);
    m_alertAction->setVisible(bool(m_alertHandler));
}

// The record is copied into the window. While the window is hidden nothing else happens; showEvent
// later runs Reload(1) and picks the members up.
void CWndQuotation::SetSecurity(const protocol::SecurityRecord& record, int orderPosition)
{
    m_record = record;
    m_hasSecurity = true;
    m_position = orderPosition;
    if (isVisible()) {
        m_canvas.ResetCursors();
        Reload(1);
    }
}

// Both conditions count: inside trading hours the answer is still false when the store says the
// markets are closed.
bool CWndQuotation::Trading() const
{
    return foundation::IsTradingTime(m_clock, m_store) && !foundation::MarketsClosed(m_store);
}

// Starts the shown chart set afresh for m_record: store state and series first, then panels and
// repaint, then the requests. It returns early without a security or with a market the store does
// not accept. With newSecurity 0 (a change of period, adjustment or chart set) the bar window is
// not reset here and the quote, trade and money flow panels are not invalidated.
void CWndQuotation::Reload(int newSecurity)
{
    if (!m_hasSecurity)
        return;
    const std::uint8_t market = m_record.market;
    const std::int32_t code = m_record.base.code;
    if (!store::MarketStore::ValidMarket(market))
        return;
    ui::CKLineWnd& kline = m_canvas.klineChart();
    if (newSecurity)
        kline.ResetBarWindow(ui::kNewSecurityMaxBars);
    m_canvas.ResetCursors();
    if (newSecurity) {
        m_canvas.moneyFlowPanel().SetSecurity(market, code);
        for (ui::CUIWnd* panel : std::initializer_list<ui::CUIWnd*>{
                 &m_canvas.quotePanel(), &m_canvas.tradesPanel(), &m_canvas.moneyFlowPanel()})
            panel->Invalidate(kInvalidateAll);
    }
    // Recorded before the requests at the end go out, so the store already names this security
    // when answers arrive.
    m_store.setShownSecurity(protocol::SecurityId{market, code});
    store::ClientDataArea& area = m_store.area();
    // This screen works with slot 0: the current slot, the minute chart's row and detailSlots[0]
    // have to agree, and onDataChanged refreshes the same slot.
    area.currentSlot = 0;
    if (m_canvas.chartMode() == kMinuteSet) {
        area.detailSlots[0].Assign(m_record);
        m_canvas.minuteChart().SetRow(0);
        m_canvas.minuteChart().Invalidate(kInvalidateAll);
        m_canvas.minuteIndex().Invalidate(kInvalidateAll);
    } else {
        kline.Invalidate(kInvalidateAll);
        m_canvas.indexPane().Invalidate(kInvalidateAll);
        {
            // Each of the three series is cleared in a block of its own, so its lock is released
            // before the next is taken and none is held during the repaint and the requests.
            std::lock_guard lock(area.chartBars);
            area.chartBars.Clear();
        }
        {
            store::DailySeries& daily = m_store.Daily(market, code);
            std::lock_guard lock(daily);
            daily.Clear();
        }
        {
            store::IntradayEntry& intraday = m_store.Intraday(market, code);
            std::lock_guard lock(intraday);
            intraday.ClearAll();
        }
        // While the minute set is shown, the K-line chart is not told of a new security.
        // switchSets ends in Reload(0), which then reaches this branch and hands it over.
        kline.SetSecurity(market, code);
        kline.Reload(); // its weekly and monthly caches and the indicator table
        area.detailSlots[0].Assign(m_record);
    }
    updateInfoPanels();
    // repaint draws at once, so the reset charts are on screen before any request is sent.
    repaint();
    store::RequestSlot(m_store, m_sender, -1);
    // The request carries the number of minute records already held, 0 for a security with none.
    // Unlike the bar series, this one was not cleared above. The count is read under the lock and
    // sent after its release.
    std::int32_t held = 0;
    {
        store::MoneyFlowSeries& minutes = m_store.MoneyFlowMinutes(market, code);
        std::lock_guard lock(minutes);
        held = minutes.Count();
    }
    protocol::RequestMoneyFlowMinutes(m_sender, market, code, held);
    protocol::RequestMoneyFlow(m_sender, market, code);
}

// Both panels go first, since they belong to a cursor of the set being left. The focus moves after
// SetChartMode because focusChart reads the mode, and Reload(0) then loads the set now shown.
void CWndQuotation::switchSets()
{
    m_klineInfo->hide();
    m_minuteInfo->hide();
    m_canvas.SetChartMode(m_canvas.chartMode() == kMinuteSet ? kKLineSet : kMinuteSet);
    focusChart();
    Reload(0);
}

// The period is set before anything loads, so the single Reload, run by switchSets or directly,
// already uses it.
void CWndQuotation::ShowKLineSet(int periodCommand)
{
    m_canvas.klineChart().SetPeriod(periodCommand);
    if (m_canvas.chartMode() == kMinuteSet)
        switchSets();
    else
        Reload(0);
}

void CWndQuotation::focusChart()
{
    SetFocusId(m_canvas.chartMode() == kMinuteSet ? m_canvas.minuteChart().id() : m_canvas.klineChart().id());
}

// Moves through the stock list's display order without wrapping. With 3 entries and position 2,
// step 1 gives 3, which is outside, so nothing changes; step -1 gives 1. Position -1 (not in the
// list) blocks paging altogether, although -1 + 1 would be a valid index.
void CWndQuotation::pageTo(int step)
{
    const auto& order = m_store.area().quoteOrder;
    const int next = m_position + step;
    if (m_position < 0 || next < 0 || next >= int(order.size()))
        return;
    // Copied, so the shown record does not depend on the list entry once the order changes.
    m_record = order[std::size_t(next)]->record;
    m_position = next;
    Reload(1);
}

// The picture export works in both chart sets; the other commands act on the K-line set and are
// dropped while the minute set is shown. An id that matches no branch does nothing.
void CWndQuotation::OnCommand(int id)
{
    if (id == ID_EXPORT_PICTURE) {
        choosePictureFile();
        return;
    }
    if (m_canvas.chartMode() != kKLineSet)
        return;
    ui::CKLineWnd& kline = m_canvas.klineChart();
    if (isPeriodCommand(id)) {
        kline.SetPeriod(id);
        Reload(0);
    } else if (isAdjustCommand(id)) {
        kline.SetAdjustment(id);
        Reload(0);
    } else if (id == ui::ID_INTERVAL_STATISTICS) {
        kline.IntervalStatistics();
    } else if (id == ui::ID_INTERVAL_ZOOM) {
        kline.IntervalZoom();
    } else if (id >= ID_DRAWING_TOOL_FIRST && id <= ID_DRAWING_TOOL_LAST) {
        m_canvas.drawingTools().BeginTool(workbench::DrawingKind(id - ID_DRAWING_TOOL_FIRST + 1));
        // Focus goes to the chart the tool draws on, so that keys pressed during drawing arrive
        // there.
        SetFocusId(kline.id());
    } else if (id == ID_DRAWING_DELETE) {
        m_canvas.drawingTools().DeleteSelected(kline);
    } else if (id >= ID_REPLAY_BEGIN && id <= ID_REPLAY_END) {
        // Replay starts at the crosshair's bar, else at the bar the menu was opened over.
        const ui::ChartCursor& cursor = m_canvas.klineCursor();
        // The result is -1 when the crosshair is hidden and the menu was never opened over the
        // chart. The remembered point is not cleared when the menu closes.
        const int bar = cursor.shown != ui::kCursorHidden ? cursor.index
                        : m_klineMenuPoint                ? kline.BarAtPixel(m_klineMenuPoint->x())
                                                          : -1;
        m_replay->Command(workbench::ReplayCommand(id - ID_REPLAY_BEGIN), bar);
        SetFocusId(kline.id());
        updateInfoPanels();
    } else if (id == ID_OVERLAY_PICK || id == ID_OVERLAY_REMOVE) {
        overlayCommand(id);
    } else if (id == ID_EXPORT_CHART_DATA) {
        // The window and the chart are passed in, so the exporter itself needs no tie to this
        // window between exports.
        m_chartExport->Start(this, kline);
    } else if (id == ID_CHART_PRICE_ALERT && m_alertHandler && m_hasSecurity) {
        m_alertHandler(m_record);
    } else if (id == ID_WATCHLIST_ADD && m_cache && m_hasSecurity) {
        // The address of m_record travels as the parameter, not a copy of it. The last argument 0
        // stands for adding; the stock list sends 1 to remove.
        m_cache->send(store::UM_WATCHLIST_CHANGE, reinterpret_cast<platform::WParam>(&m_record), 0);
    }
}

// Removing clears the overlay and repaints. Picking opens the wizard, which is built on first use
// and kept for later ones; the overlay changes when its callback reports a market and code.
void CWndQuotation::overlayCommand(int id)
{
    ui::CKLineWnd& kline = m_canvas.klineChart();
    if (id == ID_OVERLAY_REMOVE) {
        m_canvas.overlaySecurity().Clear(kline);
        repaint();
        return;
    }
    if (!m_overlayPicker)
        m_overlayPicker =
            std::make_unique<COverlayPicker>(m_store, this, [this](std::uint8_t market, std::int32_t code) {
                // Runs after overlayCommand has returned, so the chart is taken from m_canvas
                // instead of capturing the local reference.
                m_canvas.overlaySecurity().SetSecurity(m_canvas.klineChart(), market, code);
                repaint();
            });
    const ui::Rect plot = kline.PricePlotRect();
    m_overlayPicker->Show(mapToGlobal(QPoint(plot.left, plot.top)));
}

// A replaced chooser answers on the spot, and an empty name means cancelled. Otherwise this method
// returns with the dialog still open, and ExportPicture runs from its fileSelected signal.
void CWndQuotation::choosePictureFile()
{
    if (m_chooseFile) {
        if (const QString file = m_chooseFile(); !file.isEmpty())
            ExportPicture(file);
        return;
    }
    // Asked without a nested event loop: the data notices keep arriving meanwhile.
    auto* dialog =
        new QFileDialog(this, QStringLiteral("导出图片"), QString(), QStringLiteral("PNG (*.png)"));
    // No pointer to the dialog is kept, so it deletes itself when closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets this one: "chart" becomes "chart.png".
    dialog->setDefaultSuffix(QStringLiteral("png"));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) { ExportPicture(file); });
    dialog->open();
}

bool CWndQuotation::ExportPicture(const QString& file)
{
    const QImage picture = Render(); // at the paint ratio: the screen's
    // An empty rendering counts as a failed save: nothing is written, the error is logged and
    // false is returned.
    const bool saved = !picture.isNull() && picture.save(file, "PNG");
    if (!saved)
        foundation::Log(foundation::LogLevel::Error,
                        QStringLiteral("The picture could not be saved to %1").arg(file));
    return saved;
}

// For new ticks, slot 0 is refreshed before anything is invalidated, so the repaint at the end
// works on the new data. A chart notice marks the K-line chart alone, without a repaint here, and
// other notices are ignored.
void CWndQuotation::onDataChanged(platform::WParam wParam)
{
    if (wParam == protocol::kDataChangedTicks) {
        store::RefreshSlot(m_store, 0);
        m_canvas.minuteIndex().RefreshMoneyFlow();
        m_canvas.moneyFlowPanel().Invalidate(kInvalidateAll);
        m_canvas.quotePanel().Invalidate(kInvalidateAll);
        // The side panels were marked in either mode; the minute chart and its index matter only
        // while their set is shown.
        if (m_canvas.chartMode() == kMinuteSet) {
            m_canvas.minuteChart().Invalidate(kInvalidateAll);
            m_canvas.minuteIndex().Invalidate(kInvalidateAll);
        }
        m_canvas.tradesPanel().Invalidate(kInvalidateAll);
        m_minuteInfo->Refresh();
        repaint();
    } else if (wParam == store::handlers::kDataChangedChart) {
        m_canvas.klineChart().Invalidate(kInvalidateAll);
    }
}

// Receives the window's messages, its own timer included. The result is 0 for each of them,
// handled or not.
platform::LResult CWndQuotation::OnHostMessage(std::uint32_t message, platform::WParam wParam,
                                               platform::LParam, platform::Payload&)
{
    switch (message) {
    case protocol::UM_DATA_CHANGED:
        onDataChanged(wParam);
        return 0;
    case WM_COMMAND:
        // Command ids fit into 16 bits. 0xFFFF still passes, while 0x10000 and above are dropped
        // before the cast to int.
        if (wParam < 0x10000)
            OnCommand(int(wParam));
        return 0;
    // The timer keeps running when a condition fails, so polling resumes by itself at the first
    // tick that finds a security, a window not hidden and trading time.
    case platform::WM_TIMER:
        // A hidden screen asks for nothing: the stock list is on show.
        if (wParam == kTimerRequestSlot && m_hasSecurity && !isHidden() && Trading())
            store::RequestSlot(m_store, m_sender, -1);
        return 0;
    case ui::UM_LEAVE_CHART:
        // Without a main window set, the wish to leave the view ends here.
        if (m_mainWindow != 0)
            platform::MessageTarget::sendTo(m_mainWindow, UM_OPEN_SECURITY, kLeaveView, 0);
        return 0;
    default:
        return 0;
    }
}

// Loads as for a new security even when the same one is shown again, because a SetSecurity made
// while hidden stored the record without loading it.
void CWndQuotation::showEvent(QShowEvent* e)
{
    ui::CContainerWnd::showEvent(e);
    m_canvas.ResetCursors();
    Reload(1);
}

// Panels and tooltip are placed in screen coordinates, apart from this window, so they are taken
// down here explicitly.
void CWndQuotation::hideEvent(QHideEvent* e)
{
    m_replay->Pause(); // nobody would watch it play
    m_klineInfo->hide();
    m_minuteInfo->hide();
    QToolTip::hideText();
    ui::CContainerWnd::hideEvent(e);
}

void CWndQuotation::resizeEvent(QResizeEvent* e)
{
    // The size of a minimized window is not passed on to the base class.
    if (isMinimized())
        return;
    ui::CContainerWnd::resizeEvent(e);
}

void CWndQuotation::keyPressEvent(QKeyEvent* e)
{
    ui::CContainerWnd::keyPressEvent(e); // the views see every key first
    switch (ui::VirtualKeyFromQt(e->key(), e->modifiers())) {
    case ui::VK_RETURN:
    case ui::VK_F1 + 4: // F5
        switchSets();
        break;
    case ui::VK_PRIOR:
        pageTo(-1);
        break;
    case ui::VK_NEXT:
        pageTo(1);
        break;
    default:
        break;
    }
    // Runs for any key, since the views may have moved, shown or hidden a cursor while handling
    // it.
    updateInfoPanels();
}

// After the views have had the press, a right click opens the menu that fits the place: the K-line
// menu over a shown K-line chart, the screen menu elsewhere.
void CWndQuotation::mousePressEvent(QMouseEvent* e)
{
    ui::CContainerWnd::mousePressEvent(e);
    if (e->button() == Qt::RightButton) {
        const QPoint p = e->position().toPoint();
        const bool overKLine =
            m_canvas.chartMode() == kKLineSet && m_canvas.klineChart().rect().contains(p.x(), p.y());
        // Kept for the replay command, which needs the bar under the menu when no crosshair is
        // shown. A right click elsewhere leaves the earlier point in place.
        if (overKLine)
            m_klineMenuPoint = p;
        (overKLine ? m_klineMenu : m_screenMenu)->popup(e->globalPosition().toPoint());
    }
    updateInfoPanels();
}

void CWndQuotation::mouseReleaseEvent(QMouseEvent* e)
{
    // The base class goes first, so a drag that a view ends itself is no longer active at the
    // check below and is not ended twice.
    ui::CContainerWnd::mouseReleaseEvent(e);
    // A release outside the window reaches no view; the drag still ends.
    if (e->button() == Qt::LeftButton && m_canvas.drag().active)
        m_canvas.EndDrag(e->position().toPoint());
}

void CWndQuotation::mouseMoveEvent(QMouseEvent* e)
{
    // Hidden before the move is passed on, because the hover handler may run during it and show
    // the tooltip again.
    QToolTip::hideText();
    ui::CContainerWnd::mouseMoveEvent(e);
    if (e->buttons() & Qt::LeftButton)
        updateInfoPanels();
}

// Gathers one line from each marker under the mouse that has text, so overlapping markers share a
// tooltip. Nothing is shown when no marker is hit or none of them yields text.
void CWndQuotation::showMarkerTooltip(QPoint hostPoint)
{
    if (m_canvas.chartMode() != kMinuteSet)
        return;
    const charts::CMinuteWnd& chart = m_canvas.minuteChart();
    // Marker boxes are in the chart's own coordinates, so the point is converted before the test.
    const QPoint local = chart.HostToLocal(hostPoint);
    QStringList lines;
    const charts::MinuteMarker* first = nullptr;
    for (const charts::MinuteMarker& marker : chart.markers()) {
        if (!marker.box.contains(local.x(), local.y()))
            continue;
        // The first marker hit fixes the tooltip's place, even if its own text is empty and the
        // lines come from later ones.
        if (!first)
            first = &marker;
        // Passed as a span of one event, so each event is worded with its own marker's price.
        const QString line = EventTooltip(std::span(&marker.event, 1), marker.price);
        if (!line.isEmpty())
            lines << line;
    }
    if (!first || lines.isEmpty())
        return;
    m_lastTooltip = lines.join(QStringLiteral("\r\n"));
    // The box is shifted into host coordinates by the distance its corner moves: a left edge of 10
    // that maps to 110 shifts the box by 100. Qt also gets the shifted box as the tooltip's area
    // and hides the text when the mouse leaves it.
    const QPoint corner = chart.LocalToHost(QPoint(first->box.left, first->box.top));
    const ui::Rect area = first->box.translated(corner.x() - first->box.left, corner.y() - first->box.top);
    QToolTip::showText(mapToGlobal(QPoint(area.left, area.bottom)), m_lastTooltip, this, area.qrect());
}

// At most one panel is wanted, since the two conditions require opposite chart modes. It also
// takes a visible window and a cursor that is not hidden; otherwise the panel is hidden.
void CWndQuotation::updateInfoPanels()
{
    const bool minute = m_canvas.chartMode() == kMinuteSet;
    const bool shown = isVisible();
    const auto follow = [&](ui::CInfoPanelDlg& panel, bool wanted, const ui::CUIWnd& chart) {
        if (!wanted) {
            panel.hide();
            return;
        }
        // The position is set when the panel comes up, at the chart's top left corner. An open
        // panel keeps its place and just has its figures refreshed.
        if (!panel.isVisible()) {
            panel.MoveTo(mapToGlobal(QPoint(chart.rect().left, chart.rect().top)));
            panel.show();
        }
        panel.Refresh();
    };
    follow(*m_minuteInfo, shown && minute && m_canvas.minuteCursor().shown != ui::kCursorHidden,
           m_canvas.minuteChart());
    follow(*m_klineInfo, shown && !minute && m_canvas.klineCursor().shown != ui::kCursorHidden,
           m_canvas.klineChart());
}

} // namespace quotes
