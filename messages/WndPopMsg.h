#pragma once
// CWndPopMsg: the pop-up of pushed messages, one entry on display with arrows to page through
// the others, the entry's title and a counter. At most two exist (kind 'A' and the other kinds);
// ShowPopMessages creates them and they delete themselves when they close. User-interface
// thread only.

#include "database/PopMsg.h"
#include "messages/PopupWnd.h"

#include <QImage>

#include <vector>

namespace messages {

class ShellHooks;

class CWndPopMsg : public CPopupWnd
{
    Q_OBJECT

public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 150;

    enum class Item
    {
        None,
        Close,
        Prev,
        Next,
        Body,
        More
    };

    // forKindA: the pop-up of the 'A' messages. hooks must outlive the pop-up.
    CWndPopMsg(ShellHooks& hooks, bool forKindA, QWidget* parent, int animationMs);
    ~CWndPopMsg() override;

    bool forKindA() const { return m_forKindA; }
    const std::vector<database::ST_PopMsg_Cache>& entries() const { return m_entries; }
    int current() const { return m_current; }
    bool closedByUser() const { return m_closedByUser; }
    // "%d/%d": the entry on display (from 1) and the number of entries.
    QString counterText() const;

    void append(const database::ST_PopMsg_Cache& entry);
    void clearEntries();

    // The item rectangles in client pixels.
    QRect itemRect(Item item) const;
    Item itemAt(QPoint pos) const;
    // The body's text as drawn (the current entry's body).
    QString bodyText() const;

protected:
    void onFinished() override;
    void onCloseClicked() override;
    void onClick(QPoint pos) override;
    bool clickableAt(QPoint pos) const override;
    void paintContent(QPainter& p) override;

private:
    void showEntry(int index);

    ShellHooks& m_hooks;
    bool m_forKindA;
    std::vector<database::ST_PopMsg_Cache> m_entries;
    int m_current = 0;
    bool m_closedByUser = false;
    QImage m_prevIcon;
    QImage m_nextIcon;
};

// Opens a pushed message's link: http and https only, since the text comes from the network and
// any other scheme could start a local program. Returns whether it was handed to the desktop.
bool OpenMessageLink(const QString& link);

} // namespace messages
