#pragma once
// Stops the running clients before Updater replaces their files: each client listening on the
// instance channel is asked to quit and given time to end; one that does not is terminated.

#include <QString>

namespace updater {

struct ClientStopOptions
{
    QString channelName;     // empty: the channel of this user
    int answerWaitMs = 2000; // for a client to answer on the channel
    int quitWaitMs = 5000;   // for an asked client to end
    int killWaitMs = 2000;   // for a terminated client to end
};

// True when no client answers any more. False, with why, when a client could not be identified
// or stopped; the caller then installs nothing.
bool StopClients(const ClientStopOptions& options, QString* why);

// Whether a process has ended (an ended child not yet reaped by its parent counts as ended).
bool ProcessEnded(qint64 pid);

} // namespace updater
