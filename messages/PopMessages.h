#pragma once
// The server's pushed messages: parsing the type-34 packet and showing its entries in the two
// process-wide message pop-ups; and the component notices. Parsing is pure and runs on any
// thread; the rest on the user-interface thread only.

#include "database/PopMsg.h"
#include "messages/MessageIds.h"

#include <QByteArrayView>
#include <QString>

#include <vector>

class QWidget;

namespace messages {

class ShellHooks;
class CWndPopMsg;
class CWndPopPush;

constexpr int kPopAnimationMs = 300;
constexpr int kPushAnimationMs = 500;

struct PopTiming
{
    int displayMs = kPopDisplayMs;     // how long a pop-up stays after its newest message
    int animationMs = kPopAnimationMs; // slide in and out; 0 shows and hides at once
};

// The entries of a pushed-message packet (int16 count, then the entries). An entry whose fixed
// part or texts would run past the packet ends the parse: the entries before it are kept and
// nothing beyond the packet is read. A length of -1 is an empty text; any other negative length
// is malformed. Texts are GBK.
std::vector<database::ST_PopMsg_Cache> ParsePopMessages(QByteArrayView packet);

// Shows each entry: kind 'A' in its own pop-up (the newest one only, until closed), the others
// in the second pop-up (appended, staying timing.displayMs after the newest). The pop-ups are
// children of hooks.MainWindow(); hooks must outlive them.
void ShowPopMessages(ShellHooks& hooks, const std::vector<database::ST_PopMsg_Cache>& entries,
                     const PopTiming& timing = {});

// The two pop-ups while they exist, else null.
CWndPopMsg* PopupForKindA();
CWndPopMsg* PopupForOtherKinds();

// A component's notice in a pop-up of its own, closing after timing.displayMs.
CWndPopPush* ShowPushNotice(QWidget* mainWindow, const QString& title, const QString& text,
                            const PopTiming& timing = {kPopDisplayMs, kPushAnimationMs});

namespace detail {
// Called by a closing pop-up: the process-wide reference to it is cleared.
void ForgetPopup(const CWndPopMsg* popup);
} // namespace detail

} // namespace messages
