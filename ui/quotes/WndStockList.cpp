/*
 * Runs the stock list screen: a canvas with the quote table above a toolbar of category buttons
 * and a column scroll bar. A category picked from a button, by message or by Escape goes through
 * OnCommand, which records the current and previous command, reloads the list and sets hidden
 * columns and buttons. A timer requests quotes for the visible rows, and data notices refresh the
 * list, the sector lists or the sector members. Command ids come in one block per button and menu
 * positions are computed from them, so ids and menu order have to stay in step.
 */
#include "ui/quotes/WndStockList.h"

#include "database/StockDatabase.h"
#include "foundation/ServerTime.h"
#include "platform/Gbk.h"
#include "protocol/Dispatcher.h"
#include "protocol/MessageTypes.h"
#include "protocol/Requests.h"
#include "store/ChartCsv.h"
#include "store/MarketStore.h"
#include "store/StockCacheHandler.h"
#include "store/handlers/MarketHandlers.h"

#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>

#include <mutex>

namespace quotes {

namespace {

// The market drop-downs; the sector drop-downs are filled by the owner.
const std::vector<CategoryItem>& marketItems(int button)
{
    // The entries have to stand in the order of their ids without gaps, because updateButtons
    // finds an entry by its id minus the group's first id. The index is not checked here;
    // createToolbar passes 0 to 2.
    static const std::array<std::vector<CategoryItem>, 3> items{{
        {{QStringLiteral("上证指数"), ID_SH_INDEX},
         {QStringLiteral("上证A股"), ID_SH_A},
         {QStringLiteral("上证B股"), ID_SH_B}},
        {{QStringLiteral("深证指数"), ID_SZ_INDEX},
         {QStringLiteral("深证A股"), ID_SZ_A},
         {QStringLiteral("深证B股"), ID_SZ_B},
         {QStringLiteral("中小板"), ID_SZ_SMALL_MEDIUM},
         {QStringLiteral("创业板"), ID_SZ_GROWTH}},
        {{QStringLiteral("深沪指数"), ID_ALL_INDEX},
         {QStringLiteral("深沪A股"), ID_ALL_A},
         {QStringLiteral("深沪B股"), ID_ALL_B}},
    }};
    return items[std::size_t(button)];
}

// The columns an index list has no figures for.
const std::vector<QString>& indexHiddenColumns()
{
    // Built once, on first use. Columns are hidden by caption, so the texts come from
    // StockListCaption instead of being typed here a second time.
    static const std::vector<QString> captions{
        StockListCaption(kColEvents),       StockListCaption(kColBid),
        StockListCaption(kColAsk),          StockListCaption(kColShareholders),
        StockListCaption(kColTotalShares),  StockListCaption(kColFloatShares),
        StockListCaption(kColTotalAssets),  StockListCaption(kColTotalLiabilities),
        StockListCaption(kColNetAssets),    StockListCaption(kColNetProfit),
        StockListCaption(kColTtmNetProfit),
    };
    return captions;
}

// The button of a command's group and the group's first command, or -1.
std::pair<int, int> groupOf(int id)
{
    // A market group owns 100 ids counted from its index command. The id two above that command
    // therefore belongs to the same button and is its third entry.
    if (id >= ID_SH_INDEX && id < ID_SH_INDEX + 100)
        return {0, ID_SH_INDEX};
    if (id >= ID_SZ_INDEX && id < ID_SZ_INDEX + 100)
        return {1, ID_SZ_INDEX};
    if (id >= ID_ALL_INDEX && id < ID_ALL_INDEX + 100)
        return {2, ID_ALL_INDEX};
    // Sector kinds take buttons 3 to 5 with a block of kSectorCommandStride ids each. Kind 1
    // starts one stride after ID_SECTOR_FIRST and belongs to button 4.
    for (int kind = 0; kind < 3; ++kind) {
        const int base = ID_SECTOR_FIRST + kind * kSectorCommandStride;
        if (id >= base && id < base + kSectorCommandStride)
            return {3 + kind, base};
    }
    if (id == ID_WATCHLIST)
        return {kWatchlistButton, ID_WATCHLIST};
    // Callers test the button for -1; the base of 0 has no meaning then.
    return {-1, 0};
}

} // namespace

// Turns the sectors of one kind into menu entries with command ids, and gives an empty list for a
// kind out of range. An id encodes the place in the list, so menus have to be filled again
// whenever the sector lists are rebuilt.
std::vector<CategoryItem> SectorMenuItems(const store::ClientDataArea& area, int kind)
{
    std::vector<CategoryItem> items;
    if (kind < 0 || kind >= store::kSectorKindCount)
        return items;
    const auto& list = area.sectorLists[std::size_t(kind)];
    // Stops at the stride so that ids do not run into the next kind's block. For kind 1, the entry
    // at index 2 gets ID_SECTOR_FIRST + kSectorCommandStride + 2.
    for (std::size_t i = 0; i < list.size() && i < std::size_t(kSectorCommandStride); ++i)
        items.emplace_back(platform::fromGbkField(list[i].name),
                           ID_SECTOR_FIRST + kind * kSectorCommandStride + int(i));
    return items;
}

// The toolbar is created before layoutChildren, which positions it without checking that it
// exists. The context menu's entries all end in OnCommand.
CWndStockList::CWndStockList(settings::CColorScheme& scheme, store::MarketStore& store,
                             protocol::MessageSender* sender, store::CStockCacheHandler* cache,
                             const platform::Clock& clock, StockListTimings timings, QWidget* parent)
    : ui::CContainerWnd(scheme, parent), m_store(store), m_sender(sender), m_cache(cache), m_clock(clock),
      m_timings(timings), m_canvas(store, sender)
{
    AttachRoot(&m_canvas);
    SetFocusId(list().id());
    list().setFlashMs(m_timings.flashMs);
    // The text appears just below the cell. Passing the cell's rectangle lets Qt hide it once the
    // mouse leaves the cell.
    list().setTooltipHandler([this](const ui::Rect& cell, const QString& text) {
        m_lastTooltip = text;
        QToolTip::showText(mapToGlobal(QPoint(cell.left, cell.bottom)), text, this, cell.qrect());
    });
    createToolbar();
    layoutChildren();
    SetTimer(kTimerRequestQuotes, m_timings.requestMs);
    // The starting category is set directly, not through OnCommand, so no reload, column change or
    // button update happens yet.
    m_currentCommand = ID_SH_A;
    list().setCommand(m_currentCommand);
    m_contextMenu = new QMenu(this);
    m_contextMenu->setObjectName(QStringLiteral("menu%1").arg(IDR_STOCKLIST_MENU));
    const std::pair<const char16_t*, int> entries[] = {{u"加入自选股", ID_WATCHLIST_ADD},
                                                       {u"从自选股中删除", ID_WATCHLIST_REMOVE},
                                                       {u"上传自选股", ID_WATCHLIST_UPLOAD},
                                                       {u"下载自选股", ID_WATCHLIST_DOWNLOAD}};
    for (const auto& [text, id] : entries) {
        QAction* action = m_contextMenu->addAction(QString::fromUtf16(text));
        action->setData(id);
        // The id is copied into the lambda because the entries array is local and gone by the time
        // an action is triggered.
        connect(action, &QAction::triggered, this, [this, id = id] { OnCommand(id); });
    }
    m_contextMenu->addSeparator();
    QAction* exportData = m_contextMenu->addAction(QStringLiteral("导出数据…"));
    exportData->setData(ID_EXPORT_DATA);
    connect(exportData, &QAction::triggered, this, [this] { OnCommand(ID_EXPORT_DATA); });
    m_alertAction = m_contextMenu->addAction(QStringLiteral("预警设置…"));
    m_alertAction->setData(ID_PRICE_ALERT);
    // Stays hidden until setAlertHandler supplies a handler.
    m_alertAction->setVisible(false);
    connect(m_alertAction, &QAction::triggered, this, [this] { OnCommand(ID_PRICE_ALERT); });
}

// Setting an empty function takes the entry out of the menu again.
void CWndStockList::setAlertHandler(std::function<void(const protocol::SecurityRecord&)> handler)
{
    m_alertHandler = std::move(handler);
    m_alertAction->setVisible(bool(m_alertHandler));
}

// Writes the rows the list offers for export; false tells the caller that the file could not be
// written.
bool CWndStockList::ExportTo(const QString& path)
{
    return store::WriteCsvFile(path, list().ExportRows());
}

CWndStockList::~CWndStockList() = default;

// Builds the buttons from left to right: markets at 0 to 2, sector kinds at 3 to 5, and the
// watchlist button, which has no menu and sends its command directly. The window's resize handling
// places the toolbar itself later.
void CWndStockList::createToolbar()
{
    m_toolbar = new QWidget(this);
    m_toolbar->setAutoFillBackground(true);
    QFont font = this->font();
    font.setPixelSize(12);
    for (int i = 0; i < kCategoryButtonCount; ++i) {
        auto* button = new QToolButton(m_toolbar);
        button->setFont(font);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(true);
        // Fixed widths side by side: the button at index 2 starts at twice kCategoryButtonWidth.
        button->setGeometry(i * kCategoryButtonWidth, 0, kCategoryButtonWidth, kToolbarHeight);
        m_buttons[std::size_t(i)] = button;
        if (i == kWatchlistButton) {
            button->setText(QStringLiteral("自选股"));
            connect(button, &QToolButton::clicked, this, [this] { OnCommand(ID_WATCHLIST); });
            continue;
        }
        auto* menu = new QMenu(button);
        m_dropDowns[std::size_t(i)] = menu;
        button->setMenu(menu);
        // A press opens the menu straight away, so these buttons send no command of their own;
        // their menu entries do.
        button->setPopupMode(QToolButton::InstantPopup);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // SetCategoryItems looks up both the button and its menu by index, so both have to be
        // stored before this call.
        if (i < 3) {
            SetCategoryItems(i, marketItems(i));
        } else {
            static const char16_t* const captions[] = {u"行业", u"概念", u"地区"};
            // The sector button keeps this caption until updateButtons replaces it with the name
            // of a picked sector.
            button->setText(QString::fromUtf16(captions[i - 3]));
        }
    }
    m_scrollBar = new QScrollBar(Qt::Horizontal, m_toolbar);
    m_scrollBar->setRange(0, kScrollColumnMax);
    m_scrollBar->setValue(0);
    m_scrollBar->setFocusPolicy(Qt::NoFocus);
    // Connected after the starting value is set, so building the toolbar sends nothing. The
    // position travels as UM_SCROLL_COLUMN, which gives the bar and any other sender of that
    // message one path to the list.
    connect(m_scrollBar, &QScrollBar::valueChanged, this, [this](int position) {
        platform::MessageTarget::sendTo(handle(), UM_SCROLL_COLUMN, platform::WParam(position), 0);
    });
}

// Replaces all entries of one drop-down. The last index is refused along with those out of range,
// because the watchlist button has no menu.
void CWndStockList::SetCategoryItems(int button, const std::vector<CategoryItem>& items)
{
    if (button < 0 || button >= kCategoryButtonCount - 1)
        return;
    QMenu* menu = m_dropDowns[std::size_t(button)];
    // The menu owns its actions, so clearing it deletes the old ones together with their
    // connections.
    menu->clear();
    for (const auto& [text, id] : items) {
        QAction* action = menu->addAction(text);
        action->setData(id);
        action->setCheckable(true);
        // Keeps the mark on the current category when its menu is filled again.
        action->setChecked(id == m_currentCommand);
        connect(action, &QAction::triggered, this, [this, id = id] { OnCommand(id); });
    }
    // The market buttons show their first item until one is picked.
    QToolButton* owner = m_buttons[std::size_t(button)];
    if (button < 3 && !items.empty() && !owner->isChecked())
        owner->setText(items.front().first);
    // While createToolbar fills the market menus, the last button does not exist yet, and
    // updateButtons touches all of them; hence the test of back(). Later, refilling the menu of
    // the checked button renews its mark and caption.
    if (m_buttons.back() && groupOf(m_currentCommand).first == button && owner->isChecked())
        updateButtons(m_currentCommand);
}

// The toolbar takes the bottom strip and the canvas the rest. The max calls keep values from going
// negative: in a window lower than the toolbar, the toolbar starts at 0 and the canvas gets height
// 0.
void CWndStockList::layoutChildren()
{
    const int w = width();
    const int h = height();
    m_toolbar->setGeometry(0, std::max(h - kToolbarHeight, 0), w, kToolbarHeight);
    // Right-aligned in the toolbar. In a window narrower than kScrollBarWidth it starts at 0 and
    // takes the full width.
    m_scrollBar->setGeometry(std::max(w - kScrollBarWidth, 0), 0, std::min(kScrollBarWidth, w),
                             kToolbarHeight);
    m_canvas.SetRect({0, 0, w, std::max(h - kToolbarHeight, 0)});
}

// A minimized window keeps its last layout instead of being laid out for a size nobody sees.
void CWndStockList::resizeEvent(QResizeEvent*)
{
    if (isMinimized())
        return;
    layoutChildren();
}

// Does not stop the polling here: the result becomes the argument that RequestVisible gets at each
// timer tick.
bool CWndStockList::Trading() const
{
    return foundation::IsTradingTime(m_clock, m_store) && !foundation::MarketsClosed(m_store);
}

// Category ids switch the list and return early. The remaining commands act on the selected row,
// the watchlist or a file and leave the category as it is.
void CWndStockList::OnCommand(int id)
{
    // ID_CATEGORY_LIMIT itself is excluded, while ID_SECTOR_LAST is included.
    if ((id >= ID_SH_INDEX && id < ID_CATEGORY_LIMIT) || (id >= ID_SECTOR_FIRST && id <= ID_SECTOR_LAST)) {
        if (id == ID_WATCHLIST && m_cache)
            m_cache->send(store::UM_WATCHLIST_RELOAD); // the list is read from the database
        // Saved before it is overwritten, so that Escape can lead from the watchlist back to the
        // category shown before.
        m_previousCommand = m_currentCommand;
        m_currentCommand = id;
        list().setCommand(id);
        list().Reload(1);
        list().Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateHost);
        // The three index commands hide columns; any other category has to empty the hidden set,
        // because the list shown before may have been an index list.
        if (id == ID_SH_INDEX || id == ID_SZ_INDEX || id == ID_ALL_INDEX)
            list().SetHiddenColumns(indexHiddenColumns());
        else
            list().SetHiddenColumns(nullptr, 0);
        // Has to follow the change of hidden columns, from which the visible ones result.
        list().ComputeVisibleColumns();
        updateButtons(id);
        return;
    }
    switch (id) {
    case ID_WATCHLIST_ADD:
    case ID_WATCHLIST_REMOVE:
        // Does nothing without a selected row or a cache. The message carries the address of the
        // row's record, and the last argument is 0 to add and 1 to remove.
        if (const store::QuoteLine* row = list().SelectedRow(); row && m_cache)
            m_cache->send(store::UM_WATCHLIST_CHANGE, reinterpret_cast<platform::WParam>(&row->record),
                          id == ID_WATCHLIST_ADD ? 0 : 1);
        break;
    case ID_WATCHLIST_UPLOAD:
        if (m_sender) {
            std::vector<protocol::WatchItem> items;
            for (const store::QuoteLine& row : m_store.area().quoteRows)
                items.push_back({row.record.market, row.record.base.code});
            protocol::UploadWatchlist(*m_sender, items);
        }
        break;
    case ID_WATCHLIST_DOWNLOAD:
        if (m_sender)
            protocol::DownloadWatchlist(*m_sender);
        break;
    case ID_PRICE_ALERT:
        if (const store::QuoteLine* row = list().SelectedRow(); row && m_alertHandler)
            m_alertHandler(row->record);
        break;
    case ID_EXPORT_DATA: {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("导出数据"),
                                                          QDir::home().filePath(QStringLiteral("行情.csv")),
                                                          QStringLiteral("CSV (*.csv)"));
        // An empty path means the dialog was cancelled and passes silently. A failed write is
        // reported through m_message if one is set.
        if (!path.isEmpty() && !ExportTo(path) && m_message)
            m_message(QStringLiteral("无法写入 %1").arg(path));
        break;
    }
    default:
        break;
    }
}

// Checks the button whose group owns the id and clears the rest. Clicking a checkable button
// toggles it by itself, so the state is set from the command instead. An id of no group leaves all
// buttons unchecked.
void CWndStockList::updateButtons(int id)
{
    for (QToolButton* button : m_buttons)
        button->setChecked(false);
    const auto [button, base] = groupOf(id);
    if (button < 0)
        return;
    m_buttons[std::size_t(button)]->setChecked(true);
    if (button == kWatchlistButton)
        return;
    const QList<QAction*> actions = m_dropDowns[std::size_t(button)]->actions();
    for (QAction* action : actions)
        action->setChecked(false);
    // The distance from the group's first id is the place in the menu: base + 2 marks the third
    // entry and puts its text on the button. If the menu has no such entry, the caption stays, and
    // SetCategoryItems calls this again once it is filled.
    const int index = id - base;
    if (index >= 0 && index < actions.size()) {
        actions[index]->setChecked(true);
        m_buttons[std::size_t(button)]->setText(actions[index]->text());
    }
}

// Sorts the store's flat sector series into one list per kind, then tells the owner, who fills the
// sector menus.
void CWndStockList::rebuildSectorLists()
{
    auto& area = m_store.area();
    // A second arrival (after a new login) replaces the lists instead of doubling them.
    for (auto& list : area.sectorLists)
        list.clear();
    store::SectorSeries& sectors = m_store.Sectors();
    {
        // Held while the series is read and released before the callback, which may then take the
        // lock itself.
        std::lock_guard lock(sectors);
        for (std::int32_t i = 0; i < sectors.Count(); ++i) {
            const protocol::BoardRecord& sector = *sectors.At(i);
            // The thousands of the id give the kind: 2015 / 1000 - 1 is 1. An id below 1000 gives
            // -1 and is left out by the range check, as is a kind beyond the last list.
            const int kind = sector.sectorId / 1000 - 1;
            if (kind >= 0 && kind < store::kSectorKindCount)
                area.sectorLists[std::size_t(kind)].push_back(sector);
        }
    }
    if (m_sectorListsChanged)
        m_sectorListsChanged();
}

// wParam names what arrived. lParam matters for sector data, where it tells the sector list from
// members, and for the upload result.
void CWndStockList::onDataChanged(platform::WParam wParam, platform::LParam lParam)
{
    switch (wParam) {
    case protocol::kDataChangedSecurityList:
    case database::kDataChangedWatchlistReloaded:
        // Called with 0 because the category stays the same; OnCommand passes 1 when it changes.
        list().Reload(0);
        list().Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateHost);
        if (m_listDataArrived)
            m_listDataArrived();
        break;
    case protocol::kDataChangedQuotes:
        // Only what moved is painted again: the same picture as a whole redraw, at a fraction
        // of its cost.
        list().Refresh();
        // Depends on what the Refresh just before it found, so the two calls cannot change places.
        list().InvalidateRefreshed();
        break;
    case store::handlers::kDataChangedSectors:
        if (lParam == 0) {
            rebuildSectorLists();
        } else {
            // A non-zero lParam announces the members of a sector, which replace the previous ones
            // as a whole.
            store::MemberSeries& members = m_store.Members();
            std::lock_guard lock(members);
            const auto items = members.Items();
            // The smaller of the two sizes bounds the copy: a count of 5 with 3 items copies 3.
            // The lock covers the copy and ends with this block, before m_listDataArrived is
            // called.
            const std::size_t count = std::min<std::size_t>(std::size_t(members.Count()), items.size());
            m_store.area().sectorMembers.assign(items.begin(), items.begin() + std::ptrdiff_t(count));
        }
        if (m_listDataArrived)
            m_listDataArrived();
        break;
    case store::handlers::kDataChangedWatchlistUploaded:
        if (lParam == kUploadSucceeded) {
            if (m_message) {
                m_message(QStringLiteral("上传成功"));
            } else {
                // Used when no message callback is set. open returns at once, so notices keep
                // being handled while the box is up, and the box deletes itself when closed.
                auto* box = new QMessageBox(QMessageBox::Information, windowTitle(),
                                            QStringLiteral("上传成功"), QMessageBox::Ok, this);
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->open();
            }
        }
        break;
    case store::handlers::kDataChangedWatchlistDownloaded:
        // A null record together with 1 means the whole downloaded list here, unlike the add and
        // remove commands, which pass a record's address.
        if (m_cache)
            m_cache->send(store::UM_WATCHLIST_CHANGE, 0, 1); // store the downloaded list
        break;
    default:
        break;
    }
}

// Receives data notices, scroll and menu commands and the two timers. The result is 0 for any
// message, known or not.
platform::LResult CWndStockList::OnHostMessage(std::uint32_t message, platform::WParam wParam,
                                               platform::LParam lParam, platform::Payload&)
{
    switch (message) {
    case protocol::UM_DATA_CHANGED:
        onDataChanged(wParam, lParam);
        return 0;
    case UM_SCROLL_COLUMN:
        list().SetScrollColumn(int(wParam));
        return 0;
    case WM_COMMAND:
        // Larger values are dropped before the cast, since command ids fit into 16 bits.
        if (wParam < 0x10000)
            OnCommand(int(wParam));
        return 0;
    case platform::WM_TIMER:
        if (wParam == kTimerRequestQuotes) {
            // A hidden list requests nothing. A list on show goes on requesting outside trading
            // too, with 0 in place of 1.
            if (!isHidden())
                list().RequestVisible(Trading() ? 1 : 0);
        } else if (wParam == kTimerFlashEnd) {
            // Stopped at its first tick, so a started flash timer counts as one ended flash. Then
            // just the area that InvalidateFlashEnd returns is repainted, and nothing if it is
            // empty.
            KillTimer(kTimerFlashEnd);
            ++m_flashesEnded;
            if (const QRegion area = list().InvalidateFlashEnd(); !area.isEmpty())
                repaint(area);
        }
        return 0;
    default:
        return 0;
    }
}

// Escape, Left and Right are used up here and do not reach the views; other keys go on to the base
// class.
void CWndStockList::keyPressEvent(QKeyEvent* e)
{
    const int vk = ui::VirtualKeyFromQt(e->key(), e->modifiers());
    if (vk == ui::VK_ESCAPE) {
        // Posted, not sent, so the category changes after this key event is finished. In any other
        // category Escape has no effect.
        if (m_currentCommand == ID_WATCHLIST)
            platform::MessageTarget::postTo(handle(), WM_COMMAND, platform::WParam(m_previousCommand), 0);
        return;
    }
    if (vk == ui::VK_LEFT || vk == ui::VK_RIGHT) {
        // The bar is moved instead of the list, which keeps the two in step: its valueChanged
        // signal sends the column on. The bar clamps to its range, so Left at column 0 changes
        // nothing and sends nothing.
        m_scrollBar->setValue(m_scrollBar->value() + (vk == ui::VK_LEFT ? -1 : 1));
        return;
    }
    ui::CContainerWnd::keyPressEvent(e);
}

void CWndStockList::mousePressEvent(QMouseEvent* e)
{
    // The views get the press first, so a row it selects is already the one the menu's commands
    // will act on.
    ui::CContainerWnd::mousePressEvent(e);
    if (e->button() == Qt::RightButton)
        m_contextMenu->popup(e->globalPosition().toPoint());
}

void CWndStockList::mouseMoveEvent(QMouseEvent* e)
{
    // Hidden before the move is passed on, since the list's tooltip handler may show a new text
    // during it.
    QToolTip::hideText();
    ui::CContainerWnd::mouseMoveEvent(e);
}

} // namespace quotes
