#pragma once
// Unrar of Updater: unpacks a RAR 4 or RAR 5 archive (read by content with libarchive) into a
// fresh unpack folder, writing nothing outside it. Stateless; one archive at a time per thread.

#include <QString>

namespace updater {

// 1 GiB: more unpacked bytes than this refuse the archive (a small archive may unpack to far more).
inline constexpr qint64 kDefaultUnpackLimit = qint64(1) << 30;

enum class UnpackResult
{
    Ok,
    Failed,  // unreadable, truncated, encrypted or not writable: may work another time
    Refused, // unsafe content: never to be installed
};

// Unpacks archive into destination, which must not exist yet or be an empty folder; its
// missing parents are created. Refused: an entry with an absolute path or a ".." component, a
// link whose target leaves the destination, an entry that goes through a link, a device, pipe
// or socket, or more than limit bytes in all. On any result but Ok the partial output stays and
// why says what went wrong.
UnpackResult Unrar(const QString& archive, const QString& destination, qint64 limit, QString* why);

} // namespace updater
