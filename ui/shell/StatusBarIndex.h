#pragma once
// CSatatusBarIndex: the main window's 16-pixel strip under the views with the two market indexes
// of the market summary, Shanghai on the left part and Shenzhen on the right. It paints the
// store's summary whenever asked to repaint (the main window does so on its summary timer).
// User-interface thread only.

#include "messages/StatusBarWnd.h"
#include "protocol/Records.h"

#include <QColor>
#include <QFontMetrics>
#include <QRect>
#include <QString>
#include <QWidget>

#include <vector>

namespace settings {
class CColorScheme;
}
namespace store {
class MarketStore;
}

namespace shell {

// Where the Shenzhen block starts: 320 pixels from the left on a bar narrower than 800, else 400.
int IndexBarSplit(int width);

// One text of the strip, left-aligned and vertically centred in its rectangle (as the home
// window's strip draws its cells).
using IndexCell = messages::StatusCell;

// The colours a block is drawn with.
struct IndexColors
{
    QColor name, rise, fall, even, amount;
};

// The cells of both blocks of a strip of the given size: per market its name, then (once its
// index has a value) the last value, the change, the percentage and the turnover, as many as fit
// before the block's end; no figure is cut.
std::vector<IndexCell> LayoutIndexCells(int width, int height, const QFontMetrics& metrics,
                                        const protocol::MarketSummary& summary, const IndexColors& colors);

class CSatatusBarIndex : public QWidget
{
public:
    // Both outlive the bar.
    CSatatusBarIndex(settings::CColorScheme& scheme, store::MarketStore& store, QWidget* parent = nullptr);

    // The cells as the bar draws them now.
    std::vector<IndexCell> cells() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IndexColors colors() const;
    const QFont& font() const;

    settings::CColorScheme& m_scheme;
    store::MarketStore& m_store;
};

} // namespace shell
