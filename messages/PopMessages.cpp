#include "messages/PopMessages.h"

#include "messages/ShellHooks.h"
#include "messages/WndPopMsg.h"
#include "messages/WndPopPush.h"
#include "platform/Gbk.h"

#include <QPointer>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace messages {
namespace {

constexpr qsizetype kFixedSize = 23;
constexpr qsizetype kHeadSize = 24;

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

std::int16_t readInt16(const char* p)
{
    return qFromLittleEndian<std::int16_t>(p);
}

// Places a new pop-up above the other one when that exists, else at the screen's corner.
QRect placeFor(QWidget* parent, const CWndPopMsg* other)
{
    QRect r = CPopupWnd::defaultGeometry(parent, QSize(CWndPopMsg::kWidth, CWndPopMsg::kHeight));
    if (other) {
        const QRect o = other->targetGeometry();
        r.moveBottomRight(QPoint(o.right(), o.top() - 1));
    }
    return r;
}

CWndPopMsg* createPopup(ShellHooks& hooks, bool forKindA, const PopTiming& timing)
{
    QWidget* parent = hooks.MainWindow();
    auto* popup = new CWndPopMsg(hooks, forKindA, parent, timing.animationMs);
    popup->setDisplayTime(forKindA ? -1 : timing.displayMs);
    return popup;
}

} // namespace

std::vector<database::ST_PopMsg_Cache> ParsePopMessages(QByteArrayView packet)
{
    std::vector<database::ST_PopMsg_Cache> out;
    const char* data = packet.data();
    const qsizetype size = packet.size();
    if (size < 2)
        return out;
    const int count = readInt16(data);
    qsizetype pos = 2;
    for (int i = 0; i < count; ++i) {
        if (size - pos < kFixedSize)
            break;
        const char* entry = data + pos;
        qsizetype lengths[3];
        bool malformed = false;
        for (int k = 0; k < 3; ++k) {
            const int len = readInt16(entry + 17 + 2 * k);
            if (len < -1)
                malformed = true;
            lengths[k] = std::max(len, 0);
        }
        if (malformed)
            break;
        const qsizetype textBytes = lengths[0] + lengths[1] + lengths[2];
        if (size - pos - kFixedSize < textBytes)
            break;

        database::ST_PopMsg_Cache item;
        // The in-memory head is 24 bytes, one more than the fixed part: its last byte is the
        // first text byte when there is one inside the packet.
        std::memcpy(item.head.data(), entry, std::size_t(std::min(kHeadSize, size - pos)));
        const char* text = entry + kFixedSize;
        item.title = platform::fromGbk(text, std::size_t(lengths[0]));
        text += lengths[0];
        item.abstract = platform::fromGbk(text, std::size_t(lengths[1]));
        text += lengths[1];
        item.link = platform::fromGbk(text, std::size_t(lengths[2]));
        out.push_back(std::move(item));
        pos += kFixedSize + textBytes;
    }
    return out;
}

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

void ForgetPopup(const CWndPopMsg* popup)
{
    if (popupA() == popup)
        popupA() = nullptr;
    if (popupOthers() == popup)
        popupOthers() = nullptr;
}

} // namespace detail

} // namespace messages
