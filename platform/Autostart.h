#pragma once
// The start-with-the-desktop entry: $XDG_CONFIG_HOME/autostart/TULVE.desktop (~/.config when the
// variable is unset) whose Exec is "<app dir>/TULVE" -autoLogin. Any thread.

#include <QString>

namespace platform {

QString autostartEntryPath();
// Adds or removes the entry; true on success (removing an absent entry succeeds).
bool setAutostart(bool enable, const QString& appDir);
bool isAutostartEnabled();

} // namespace platform
