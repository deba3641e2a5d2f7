/*
 * Hands program starts and command-line splitting to QProcess; both start functions end in
 * startDetached, so the program runs on independently, and an empty program name is refused.
 */
#include "platform/Process.h"

#include <QProcess>

namespace platform {

bool startProgram(const QString& program, const QStringList& arguments, const QString& workingDir)
{
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, arguments, workingDir);
}

bool startProgramWithCommandLine(const QString& program, const QString& commandLine)
{
    return startProgram(program, splitCommandLine(commandLine));
}

QStringList splitCommandLine(const QString& commandLine)
{
    return QProcess::splitCommand(commandLine);
}

} // namespace platform
