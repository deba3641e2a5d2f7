#pragma once
// UpdateList.db and the file information of the update check: reading and writing the list of
// downloaded archives, the names the update server may give, and the stamp of a file's
// last-write time. Stateless; any thread. The client's update thread writes the list while the
// client runs, Updater while it does not.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <set>

class QIODevice;

namespace Json {
class Value;
}

namespace update {

inline constexpr char kUpdateListName[] = "UpdateList.db";
// The client's download folder inside its app folder; the start-up hand-off names it too.
inline constexpr char kDownloadFolderName[] = "tmp";

// Reads the list: 0 and an object in list, or the codes of ReadJsonFile (-2 too long, -3 not
// JSON, -4 missing, -1 other); a document that is not an object counts as not JSON (-3). On any
// error list is an empty object.
int ReadUpdateList(const QString& path, Json::Value& list);
// Replaces the whole file with the compact form (members in ascending byte order of their
// names), atomically, so a crash leaves the old list or the new one.
bool WriteUpdateList(const QString& path, const Json::Value& list);

// A name the update server may give for a file of the download folder: not empty, at most 63
// bytes as GBK, no folder separators, no control characters, and not "." or "..". Anything else
// could name a file outside the download folder.
bool IsPlainFileName(const QString& name);

// The stamp of a FILETIME (100 ns units since 1601, UTC): local time as "%y%m%d%H%M%S". Stamps
// compare as strings. Empty when the time cannot be represented.
QString StampFromFileTime(std::uint64_t fileTime);
// The FILETIME of a time in seconds since the epoch (the simulator and tests).
std::uint64_t FileTimeFromUnix(std::int64_t seconds);

// One file information answer: the name field (64 bytes, zero-terminated, GBK) and the
// last-write time.
struct FileInformation
{
    QByteArray rawName; // the bytes before the terminator
    QString name;
    std::uint64_t lastWrite = 0;
};
inline constexpr qsizetype kFileInformationSize = 72;
// Nothing when the payload is short or the name has no terminator inside its field.
std::optional<FileInformation> ParseFileInformation(QByteArrayView payload);

// The text from the last "." to the end; empty when the name has none.
QString Extension(const QString& name);

// The archive names of an update list (.txt): lines of up to 255 bytes, as a read into a 256-byte
// buffer cuts them (the rest of a longer line reads as the next line); only the line feed is
// removed, so Windows line ends keep their carriage return. A line counts when it contains
// ".rar". Names are the line's bytes (GBK).
std::set<QByteArray> ReadArchiveList(QIODevice& list);

} // namespace update
