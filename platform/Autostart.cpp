#include "platform/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::Literals::StringLiterals;

namespace platform {

namespace {

QString configHome()
{
    // Only an absolute path counts, as the XDG base directory rules say.
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + u"/.config"_s;
}

// The Exec value for the program: quoted argument rules first, then the value's own escapes,
// so that no character of the path can add an argument or a field code.
QString execValue(const QString& program)
{
    QString quoted;
    for (QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    QString value = u"\""_s + quoted + u"\" -autoLogin"_s;
    value.replace(u'\\', u"\\\\"_s);
    value.replace(u'%', u"%%"_s);
    return value;
}

} // namespace

QString autostartEntryPath()
{
    return configHome() + u"/autostart/TULVE.desktop"_s;
}

bool setAutostart(bool enable, const QString& appDir)
{
    const QString path = autostartEntryPath();
    if (!enable)
        return !QFile::exists(path) || QFile::remove(path);

    const QString program = QDir::cleanPath(QFileInfo(appDir).absoluteFilePath() + u"/TULVE"_s);
    // A line break cannot be carried by a desktop entry line.
    if (program.contains(u'\n') || program.contains(u'\r'))
        return false;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;

    const QString entry = u"[Desktop Entry]\n"
                          u"Type=Application\n"
                          u"Name=TULVE\n"
                          u"Exec="_s +
                          execValue(program) + u"\nX-GNOME-Autostart-enabled=true\n"_s;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(entry.toUtf8());
    return file.commit();
}

bool isAutostartEnabled()
{
    QFile file(autostartEntryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The desktop may switch an entry off without removing it.
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    return true;
}

} // namespace platform
