#pragma once
// CWndGroupView: the real window hosting the two full-screen group views, the composite ranking
// grid and the multi-stock grid, one at a time, with the ranking toolbar (three market drop-downs)
// docked at the bottom. CGroupViewCanva is the view holding both grids. Created by the main
// window, which registers handle() as the connection's group-view host, picks the mode and shows
// it. User-interface thread only.

#include "platform/Clock.h"
#include "ui/framework/ContainerWnd.h"
#include "ui/quotes/MinuteGroupWnd.h"
#include "ui/quotes/RankWnd.h"

#include <array>

class QMenu;
class QToolButton;

namespace quotes {

// Modes of the group view.
constexpr int kGroupRankings = 0;
constexpr int kGroupMultiStock = 1;

class CGroupViewCanva : public ui::CUIWnd
{
public:
    CGroupViewCanva(store::MarketStore& store, protocol::MessageSender* sender)
        : m_rankings(store, sender), m_charts(store, sender)
    {
    }
    CRankGroupWnd& rankings() { return m_rankings; }
    CMinuteGroupWnd& charts() { return m_charts; }
    // The grid of the mode shown.
    CAbstractList& shown()
    {
        return m_mode == kGroupRankings ? static_cast<CAbstractList&>(m_rankings) : m_charts;
    }
    int mode() const { return m_mode; }
    // Shows the mode's grid and hides the other one; the owner lays the canvas out.
    void SetMode(int mode);

    void OnCreate() override;
    void OnSize() override;

private:
    CRankGroupWnd m_rankings;
    CMinuteGroupWnd m_charts;
    int m_mode = kGroupRankings;
};

class CWndGroupView : public ui::CContainerWnd
{
public:
    static constexpr int kToolbarHeight = 18;
    static constexpr int kButtonWidth = 80;
    static constexpr int kButtonCount = 3;

    // sender may be null (nothing is sent). All outlive the window.
    CWndGroupView(settings::CColorScheme& scheme, store::MarketStore& store, protocol::MessageSender* sender,
                  const platform::Clock& clock = platform::systemClock(), QWidget* parent = nullptr);
    ~CWndGroupView() override;

    // kGroupRankings or kGroupMultiStock; while shown, the view is switched at once.
    void SetMode(int mode);
    int mode() const { return m_canvas.mode(); }
    // Where Escape (15006, 0, 0) and a ranking table's double click (15006, 1, 2) go.
    void setMainWindow(platform::TargetHandle window);

    CGroupViewCanva& canvas() { return m_canvas; }
    CRankGroupWnd& rankings() { return m_canvas.rankings(); }
    CMinuteGroupWnd& charts() { return m_canvas.charts(); }
    QWidget* toolbar() const { return m_toolbar; }
    QToolButton* marketButton(int index) const { return m_buttons[std::size_t(index)]; }

protected:
    platform::LResult OnHostMessage(std::uint32_t message, platform::WParam wParam, platform::LParam lParam,
                                    platform::Payload& payload) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void createToolbar();
    void layoutChildren();
    void onShown();
    void onDataChanged();
    void checkCommand(int id);

    store::MarketStore& m_store;
    const platform::Clock& m_clock;
    CGroupViewCanva m_canvas;
    platform::TargetHandle m_mainWindow = 0;
    bool m_shown = false; // between a showing and the next hiding
    QWidget* m_toolbar = nullptr;
    std::array<QToolButton*, kButtonCount> m_buttons{};
};

} // namespace quotes
