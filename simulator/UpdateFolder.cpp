/*
 * Resolves a requested name to a regular file directly inside one configured folder. Both lookups
 * pass through filePath, which applies the name rule before touching the disk; an empty folder
 * path turns everything off.
 */
#include "simulator/UpdateFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace sim {

bool UpdateFolder::safeName(const QString& name)
{
    // Allows 1 to 63 characters; "a..b" fits the pattern but the second test refuses it.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_\\-][A-Za-z0-9._\\-]{0,62}$"));
    return re.match(name).hasMatch() && !name.contains(QLatin1String(".."));
}

std::optional<UpdateFileInfo> UpdateFolder::info(const QString& name) const
{
    if (!enabled())
        return std::nullopt;
    QString chosen = name;
    if (chosen.isEmpty()) {
        const QStringList lists = QDir(m_path).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
        if (lists.isEmpty())
            return std::nullopt;
        chosen = lists.first();
    }
    const QString path = filePath(chosen);
    // A list file whose name breaks the name rule ends the lookup; the next one is not tried.
    if (path.isEmpty())
        return std::nullopt;
    return UpdateFileInfo{chosen, QFileInfo(path).lastModified().toSecsSinceEpoch()};
}

QString UpdateFolder::filePath(const QString& name) const
{
    if (!enabled() || !safeName(name))
        return {};
    const QFileInfo fi(QDir(m_path).filePath(name));
    return fi.isFile() ? fi.absoluteFilePath() : QString();
}

} // namespace sim
