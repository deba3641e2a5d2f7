/*
 * Hosts two grids on one canvas and routes window events to whichever is showing. A menu pick
 * becomes a WM_COMMAND posted through the window's own handle, and OnHostMessage turns it into a
 * new market command, menu check marks and a ranking request. UM_DATA_CHANGED refreshes the
 * current grid from the store and invalidates it. Showing the window, or switching mode while it
 * is shown, runs onShown, which sets toolbar, focus, layout and repaint; until the first showing,
 * resizes are ignored.
 */
#include "ui/quotes/WndGroupView.h"

#include "protocol/MessageTypes.h"
#include "settings/ColorScheme.h"
#include "store/MarketStore.h"
#include "store/SlotRefresh.h"
#include "ui/charts/MinuteLine.h"
#include "ui/quotes/QuoteIds.h"

#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>

#include <utility>
#include <vector>

namespace quotes {

namespace {

using MarketItem = std::pair<const char16_t*, int>;

// Menus 136, 137 and 153: the market categories of the rankings.
const std::vector<MarketItem>& marketItems(int button)
{
    // Indexed like kMenuIds and m_buttons, so the three must keep the same order. The index is not
    // checked: callers pass 0 to kButtonCount - 1. The first entry of a list also serves as its
    // button's caption, so no list may be empty.
    static const std::array<std::vector<MarketItem>, CWndGroupView::kButtonCount> items{{
        {{u"上证指数", ID_RANK_SH_INDEX}, {u"上证A股", ID_RANK_SH_A}, {u"上证B股", ID_RANK_SH_B}},
        {{u"深证指数", ID_RANK_SZ_INDEX},
         {u"深证A股", ID_RANK_SZ_A},
         {u"深证B股", ID_RANK_SZ_B},
         {u"中小板", ID_RANK_SZ_SMALL_MEDIUM},
         {u"创业板", ID_RANK_SZ_GROWTH}},
        {{u"深沪指数", ID_RANK_ALL_INDEX}, {u"深沪A股", ID_RANK_ALL_A}, {u"深沪B股", ID_RANK_ALL_B}},
    }};
    return items[std::size_t(button)];
}

constexpr int kMenuIds[CWndGroupView::kButtonCount] = {IDR_RANK_SH_MENU, IDR_RANK_SZ_MENU, IDR_RANK_ALL_MENU};

} // namespace

// ---- CGroupViewCanva ----

void CGroupViewCanva::SetMode(int mode)
{
    // Any value other than kGroupMultiStock falls back to the rankings, so a mode of 7 is stored
    // as 0.
    m_mode = mode == kGroupMultiStock ? kGroupMultiStock : kGroupRankings;
    m_rankings.setMultiStock(m_mode == kGroupMultiStock);
    // The grid to hide is the one m_mode does not name, so m_mode has to be set before this. The
    // visibility tests skip Show calls that would change nothing.
    CAbstractList& hidden = m_mode == kGroupRankings ? static_cast<CAbstractList&>(m_charts) : m_rankings;
    if (hidden.isVisible())
        hidden.Show(false);
    if (!shown().isVisible())
        shown().Show(true);
}

void CGroupViewCanva::OnCreate()
{
    AddChild(&m_rankings, ui::Rect{}, ui::kBufferForeOnly);
    // Both grids start with empty rectangles. The charts are then hidden to match the initial
    // value of m_mode.
    AddChild(&m_charts, ui::Rect{}, ui::kBufferForeOnly);
    m_charts.Show(false);
}

void CGroupViewCanva::OnSize()
{
    // The hidden grid keeps its old rectangle; onShown sizes it once it becomes the current one.
    shown().SetRect({0, 0, rect().width(), rect().height()});
}

// ---- CWndGroupView ----

CWndGroupView::CWndGroupView(settings::CColorScheme& scheme, store::MarketStore& store,
                             protocol::MessageSender* sender, const platform::Clock& clock, QWidget* parent)
    : ui::CContainerWnd(scheme, parent), m_store(store), m_clock(clock), m_canvas(store, sender)
{
    AttachRoot(&m_canvas);
    SetFocusId(rankings().id());
    rankings().setSelectionChanged([this] { RequestRepaint(); });
    createToolbar();
    checkCommand(rankings().marketCommand());
    layoutChildren();
}

CWndGroupView::~CWndGroupView() = default;

void CWndGroupView::setMainWindow(platform::TargetHandle window)
{
    m_mainWindow = window;
    rankings().setMainWindow(window);
}

void CWndGroupView::createToolbar()
{
    // Qt's parent chain owns these widgets: the window owns the toolbar, the toolbar its buttons,
    // a button its menu. The raw pointers kept as members are never deleted here.
    m_toolbar = new QWidget(this);
    m_toolbar->setAutoFillBackground(true);
    QFont font = this->font();
    font.setPixelSize(12);
    for (int i = 0; i < kButtonCount; ++i) {
        auto* button = new QToolButton(m_toolbar);
        button->setFont(font);
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(true);
        button->setGeometry(i * kButtonWidth, 0, kButtonWidth, kToolbarHeight);
        button->setPopupMode(QToolButton::InstantPopup);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        auto* menu = new QMenu(button);
        menu->setObjectName(QStringLiteral("menu%1").arg(kMenuIds[i]));
        for (const auto& [text, id] : marketItems(i)) {
            QAction* action = menu->addAction(QString::fromUtf16(text));
            action->setData(id);
            action->setCheckable(true);
            // Sending the command to the own handle gives menu picks the same path as a WM_COMMAND
            // from elsewhere. The id is copied into the lambda, as the loop variable is gone when
            // the action fires.
            connect(action, &QAction::triggered, this, [this, id = id] {
                platform::MessageTarget::sendTo(handle(), WM_COMMAND, platform::WParam(id), 0);
            });
        }
        button->setMenu(menu);
        button->setText(QString::fromUtf16(marketItems(i).front().first));
        m_buttons[std::size_t(i)] = button;
    }
}

void CWndGroupView::checkCommand(int id)
{
    // Runs over the menus of all buttons, so a pick in one clears the mark in another. An id found
    // in no menu leaves everything unchecked.
    for (QToolButton* button : m_buttons) {
        const QList<QAction*> actions = button->menu()->actions();
        for (QAction* action : actions)
            action->setChecked(action->data().toInt() == id);
    }
}

void CWndGroupView::layoutChildren()
{
    const int w = width();
    const int h = height();
    const bool bar = mode() == kGroupRankings;
    // With a height of 600 the toolbar starts at 582 and the ranking canvas is 582 high; the
    // multi-stock grid gets the full 600. Below 18 the clamp keeps position and height from going
    // negative.
    m_toolbar->setGeometry(0, std::max(h - kToolbarHeight, 0), w, kToolbarHeight);
    m_canvas.SetRect({0, 0, w, bar ? std::max(h - kToolbarHeight, 0) : h});
}

void CWndGroupView::SetMode(int mode)
{
    m_canvas.SetMode(mode);
    // While hidden, just the mode changes; the next showEvent does the rest.
    if (m_shown)
        onShown();
}

void CWndGroupView::onShown()
{
    m_shown = true;
    if (mode() == kGroupRankings) {
        m_toolbar->show();
        m_toolbar->update();
        rankings().RequestRankings();
    } else {
        m_toolbar->hide();
    }
    CAbstractList& grid = m_canvas.shown();
    SetFocusId(grid.id());
    // Laid out once: each layout of the multi-stock grid refills and requests its nine slots.
    const ui::Rect before = grid.rect();
    layoutChildren();
    // Called directly so that a grid just switched in receives its rectangle here.
    m_canvas.OnSize();
    if (grid.rect() == before) // the same size: laid out anyway, the stock list may have changed
        grid.OnSize();
    grid.Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateHost |
                    ui::kInvalidateChildren);
}

void CWndGroupView::showEvent(QShowEvent* e)
{
    ui::CContainerWnd::showEvent(e);
    onShown();
}

void CWndGroupView::hideEvent(QHideEvent* e)
{
    // From here until the next showing, resizes and mode changes skip layout and requests.
    m_shown = false;
    ui::CContainerWnd::hideEvent(e);
}

void CWndGroupView::resizeEvent(QResizeEvent*)
{
    // Before the first showing the layout waits for it (see onShown).
    if (isMinimized() || !m_shown)
        return;
    layoutChildren();
}

void CWndGroupView::onDataChanged()
{
    if (mode() == kGroupRankings) {
        rankings().RefreshRankings();
        rankings().Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateHost |
                              ui::kInvalidateChildren);
        return;
    }
    store::ClientDataArea& area = m_store.area();
    // Slots count from 1, and slot 0 is not touched here. The slot is refreshed first, so the
    // minute line is built from current data.
    for (int i = 1; i <= CMinuteGroupWnd::kCharts; ++i) {
        store::RefreshSlot(m_store, i);
        // Without the quotation screen's chart nobody builds the minute lines for the store.
        store::DetailSlot& slot = area.detailSlots[std::size_t(i)];
        if (!area.buildMinuteLine && slot.inUse)
            charts::BuildSlotMinuteLine(slot, charts::MarketTimeOfDay(m_clock, m_store));
    }
    charts().Invalidate(ui::kInvalidateFore | ui::kInvalidateBack | ui::kInvalidateHost |
                        ui::kInvalidateChildren);
}

platform::LResult CWndGroupView::OnHostMessage(std::uint32_t message, platform::WParam wParam,
                                               platform::LParam, platform::Payload&)
{
    switch (message) {
    case protocol::UM_DATA_CHANGED:
        onDataChanged();
        return 0;
    case WM_COMMAND:
        // The high word of a WM_COMMAND carries a notification code, so 0x10005 is ignored, while
        // a plain menu id passes.
        if (wParam < 0x10000) {
            // The new command must be set before RequestRankings, which takes no argument.
            rankings().setMarketCommand(int(wParam));
            checkCommand(int(wParam));
            rankings().RequestRankings();
        }
        return 0;
    default:
        return 0;
    }
}

void CWndGroupView::keyPressEvent(QKeyEvent* e)
{
    const int vk = ui::VirtualKeyFromQt(e->key(), e->modifiers());
    // Escape is consumed even without a main window and never reaches the grid. Keys that map to 0
    // are dropped.
    if (vk == ui::VK_ESCAPE) {
        if (m_mainWindow)
            platform::MessageTarget::sendTo(m_mainWindow, UM_OPEN_SECURITY, 0, 0);
    } else if (vk) {
        ForwardMessage(ui::WM_KEYDOWN, platform::WParam(vk), 1);
    }
    e->accept();
}

} // namespace quotes
