#pragma once
// CStatusBarWnd: the home window's 19-pixel strip with the two main indices, the connection
// state and the user name. It only paints what its setters give it; the home window feeds it.
// User-interface thread only.

#include "protocol/Records.h"

#include <QColor>
#include <QFontMetrics>
#include <QRect>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

namespace settings {
class CFontCache;
}

namespace messages {

// One drawn text of the strip: left-aligned, single line, vertically centred, cut at its rect.
struct StatusCell
{
    QString text;
    QRect rect;
    QColor color;
};

// Appends the cells of row side by side from x, each as wide as its text plus padding, while they
// end by right: a cell that would pass right ends the row, so that no figure shows cut digits.
void PlaceCellsInRow(std::vector<StatusCell>& cells, std::vector<StatusCell> row, int x, int right,
                     int height, const QFontMetrics& metrics, int padding = 8);

// The cells of a strip of the given width, in drawing order: user name, "用户：", "状态：", the
// connection state, then per index its name and value cells. Widths come from metrics.
std::vector<StatusCell> LayoutStatusCells(int width, int height, const QFontMetrics& metrics,
                                          const QString& userName, bool connected,
                                          const protocol::MarketSummary& summary);

class CStatusBarWnd : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeight = 19;

    explicit CStatusBarWnd(QWidget* parent = nullptr);
    ~CStatusBarWnd() override;

    void setUserName(const QString& name);
    void setConnected(bool connected);
    void setSummary(const protocol::MarketSummary& summary);
    // The colour scheme's font cache; an own one until set.
    void setFontCache(settings::CFontCache* fonts);

    QString userName() const { return m_userName; }
    bool connected() const { return m_connected; }

    // The cells as the strip draws them at its present width.
    std::vector<StatusCell> cells() const;
    // "宋体" 12 from the font cache.
    const QFont& stripFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_userName;
    bool m_connected = false;
    protocol::MarketSummary m_summary{};
    settings::CFontCache* m_fonts;
    std::unique_ptr<settings::CFontCache> m_ownFonts;
};

} // namespace messages
