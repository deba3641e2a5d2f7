#pragma once
// CUITabCtrl: a strip of text tabs drawn in its fore layer. A click selects a tab and tells the
// parent with UIEVT_TAB_CHANGED when the selection changed. User-interface thread.

#include "ui/framework/UIWnd.h"

#include <QString>

#include <vector>

namespace ui {

struct TabItem
{
    QString text;
    int width = 0; // pixels
    // A tab sized to its caption: width follows the text within these bounds (0: fixed width).
    int minWidth = 0;
    int maxWidth = 0;
};

class CUITabCtrl : public CUIControl
{
public:
    void AddTab(const QString& text, int width);
    // A tab as wide as its caption and some room, within [minWidth, maxWidth]; a longer caption
    // is elided. The width is measured with the strip's font when it is drawn or clicked.
    void AddFittedTab(const QString& text, int minWidth, int maxWidth);
    const std::vector<TabItem>& tabs() const { return m_tabs; }
    int selectedIndex() const { return m_selectedIndex; }
    // Selects without telling the parent (owners restoring a choice).
    void SetSelectedIndex(int index);

    void DrawFore(QPainter& dc) override;
    int OnEvent(int code, WindowMessage* msg, int targetId) override;

private:
    void fitWidths();

    std::vector<TabItem> m_tabs;
    int m_selectedIndex = 0;
};

} // namespace ui
