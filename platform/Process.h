#pragma once
// Starting other programs. Any thread.

#include <QString>
#include <QStringList>

namespace platform {

// Starts the program as a new process and returns at once; false when it could not start.
bool startProgram(const QString& program, const QStringList& arguments, const QString& workingDir = {});
// The same with a command-line text split by the shell's rules ("-src \"a b\"" is two arguments).
bool startProgramWithCommandLine(const QString& program, const QString& commandLine);
// Splits a command line as the shell does (quotes group, quotes removed).
QStringList splitCommandLine(const QString& commandLine);

} // namespace platform
