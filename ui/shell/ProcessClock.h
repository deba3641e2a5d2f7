#pragma once
// The age of this process, for the start-up time in the run-time log. Any thread.

#include <QtGlobal>

namespace shell {

// Milliseconds since the kernel started this process (10 ms steps); -1 when unknown.
qint64 MillisecondsSinceProcessStart();

} // namespace shell
