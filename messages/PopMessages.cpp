/*
 * Routes pushed entries into two process-wide pop-ups, one for kind 'A' and one for the other
 * kinds. Two static QPointer slots hold them: with a null slot the next entry builds and shows a
 * pop-up, with a filled one it goes into the existing window. Push notices use no slot, so each
 * call opens another window.
 */
#include "messages/PopMessages.h"

#include "messages/ShellHooks.h"
#include "messages/WndPopMsg.h"
#include "messages/WndPopPush.h"

#include <QPointer>

namespace messages {
namespace {

QPointer<CWndPopMsg>& popupA()
{
    static QPointer<CWndPopMsg> popup;
    return popup;
}

QPointer<CWndPopMsg>& popupOthers()
{
    static QPointer<CWndPopMsg> popup;
    return popup;
}

// Places a new pop-up above the other one when that exists, else at the screen's corner.
QRect placeFor(QWidget* parent, const CWndPopMsg* other)
{
    QRect r = CPopupWnd::defaultGeometry(parent, QSize(CWndPopMsg::kWidth, CWndPopMsg::kHeight));
    if (other) {
        // The target geometry, not the current one, so a neighbour still sliding in gives its
        // final place. With its top at 800 the new bottom is 799: the two touch without
        // overlapping.
        const QRect o = other->targetGeometry();
        r.moveBottomRight(QPoint(o.right(), o.top() - 1));
    }
    return r;
}

CWndPopMsg* createPopup(ShellHooks& hooks, bool forKindA, const PopTiming& timing)
{
    QWidget* parent = hooks.MainWindow();
    auto* popup = new CWndPopMsg(hooks, forKindA, parent, timing.animationMs);
    // Set before showAt(), which starts the timer from this value; -1 starts none, so kind 'A'
    // stays until closed.
    popup->setDisplayTime(forKindA ? -1 : timing.displayMs);
    return popup;
}

} // namespace

void ShowPopMessages(ShellHooks& hooks, const std::vector<database::ST_PopMsg_Cache>& entries,
                     const PopTiming& timing)
{
    for (const database::ST_PopMsg_Cache& entry : entries) {
        CWndPopMsg* target = nullptr;
        if (entry.kind() == 'A') {
            QPointer<CWndPopMsg>& slot = popupA();
            if (slot) {
                slot->clearEntries();
                slot->append(entry);
            } else {
                slot = createPopup(hooks, true, timing);
                slot->append(entry);
                slot->showAt(placeFor(hooks.MainWindow(), popupOthers()));
            }
            target = slot;
        } else {
            QPointer<CWndPopMsg>& slot = popupOthers();
            if (slot) {
                slot->append(entry);
                // A further entry gives the whole pop-up a fresh display time, older entries
                // included.
                slot->restartDisplayTimer(timing.displayMs);
            } else {
                slot = createPopup(hooks, false, timing);
                slot->append(entry);
                slot->showAt(placeFor(hooks.MainWindow(), popupA()));
            }
            target = slot;
        }
        target->update();
    }
}

CWndPopMsg* PopupForKindA()
{
    return popupA();
}

CWndPopMsg* PopupForOtherKinds()
{
    return popupOthers();
}

CWndPopPush* ShowPushNotice(QWidget* mainWindow, const QString& title, const QString& text,
                            const PopTiming& timing)
{
    auto* notice = new CWndPopPush(mainWindow, title, text, timing.animationMs);
    notice->setDisplayTime(timing.displayMs);
    notice->showAt(CPopupWnd::defaultGeometry(mainWindow, notice->size()));
    return notice;
}

namespace detail {

// A finished pop-up goes away through deleteLater(), so its QPointer alone would stay set until
// the event loop deletes it. Clearing the slot lets the next entry open a new window.
void ForgetPopup(const CWndPopMsg* popup)
{
    if (popupA() == popup)
        popupA() = nullptr;
    if (popupOthers() == popup)
        popupOthers() = nullptr;
}

} // namespace detail

} // namespace messages
