/*
 * Keeps the update list as JSON on disk and turns the bytes an update server sends into names and
 * times. ParseFileInformation checks only the layout of an answer, so its name has to pass
 * IsPlainFileName before it serves as a path. Its lastWrite becomes comparable text through
 * StampFromFileTime. Nothing here keeps state between calls.
 */
#include "update/UpdateList.h"

#include "foundation/Utils.h"
#include "platform/Gbk.h"

#include <QDateTime>
#include <QIODevice>
#include <QSaveFile>

#include <json/json.h>

#include <cstring>
#include <memory>

namespace update {

namespace {

// FILETIME of 1970-01-01 00:00:00 UTC.
constexpr std::uint64_t kUnixEpochFileTime = 116444736000000000ull;
constexpr qsizetype kNameField = 64;

} // namespace

int ReadUpdateList(const QString& path, Json::Value& list)
{
    // Emptied first and filled last, so no error return leaves old or partly read content with the
    // caller.
    list = Json::Value(Json::objectValue);
    Json::Value read;
    const int result = foundation::ReadJsonFile(path, read);
    if (result != foundation::kJsonOk)
        return result;
    if (!read.isObject())
        return foundation::kJsonInvalid;
    list = std::move(read);
    return foundation::kJsonOk;
}

bool WriteUpdateList(const QString& path, const Json::Value& list)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    // Comments a reader kept from the file: a line comment in the compact text would swallow
    // the rest of the list.
    builder["commentStyle"] = "None";
    const std::string text = Json::writeString(builder, list);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.data(), qint64(text.size()));
    // A failed write needs no check of its own: QSaveFile remembers it, and commit then returns
    // false and leaves the old file.
    return file.commit();
}

bool IsPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Counts GBK bytes, not characters: 31 two-byte characters and one letter make 63 and pass, 32
    // such characters make 64 and leave no room for the terminator.
    if (platform::toGbk(name).size() >= kNameField)
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

// Both branches subtract the smaller value, as the unsigned difference would wrap otherwise.
// Rounding goes towards the past: one tick before the epoch gives (1 + 9999999) / 10000000 = 1, so
// second -1 and not 0.
QString StampFromFileTime(std::uint64_t fileTime)
{
    // Whole seconds, counted from the epoch (times before 1970 are negative).
    const std::int64_t seconds =
        fileTime >= kUnixEpochFileTime
            ? std::int64_t((fileTime - kUnixEpochFileTime) / 10000000ull)
            : -std::int64_t((kUnixEpochFileTime - fileTime + 9999999ull) / 10000000ull);
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
    if (!local.isValid() || local.date().year() < 1601 || local.date().year() > 30827)
        return {};
    return local.toString(QStringLiteral("yyMMddHHmmss"));
}

std::uint64_t FileTimeFromUnix(std::int64_t seconds)
{
    // Signed until the sum is done, so times before 1970 work: -1 gives 116444735990000000.
    return std::uint64_t(seconds * 10000000ll + std::int64_t(kUnixEpochFileTime));
}

std::optional<FileInformation> ParseFileInformation(QByteArrayView payload)
{
    if (payload.size() < kFileInformationSize)
        return std::nullopt;
    const QByteArrayView field = payload.first(kNameField);
    const qsizetype end = field.indexOf('\0');
    if (end < 0)
        return std::nullopt;
    FileInformation info;
    info.rawName = field.first(end).toByteArray();
    info.name = platform::fromGbk(info.rawName);
    // Copied because the payload may not be aligned for a 64-bit read; the bytes are taken in host
    // order.
    std::memcpy(&info.lastWrite, payload.data() + kNameField, sizeof info.lastWrite);
    return info;
}

QString Extension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot);
}

std::set<QByteArray> ReadArchiveList(QIODevice& list)
{
    constexpr qint64 kLineBytes = 255;
    std::set<QByteArray> names;
    while (!list.atEnd()) {
        QByteArray line = list.readLine(kLineBytes + 1);
        if (line.endsWith('\n'))
            line.chop(1);
        // The match is case-sensitive and may sit anywhere, so "a.rar\r" counts and "A.RAR" does
        // not.
        if (!line.isEmpty() && line.contains(".rar"))
            names.insert(line);
    }
    return names;
}

} // namespace update
