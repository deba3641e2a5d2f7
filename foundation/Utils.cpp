/*
 * Turns raw inputs such as a path, a JSON file, a URL or a packed date into split or checked
 * values. Where a function reports failure, it does so through its return value: a code, an empty
 * text or nullopt. Nothing that changes is shared between calls; the static regular expressions
 * are built once and then only read. Times are unpacked through localTm and packed values go back
 * through mktime, so both directions use local time.
 */
#include "foundation/Utils.h"

#include "platform/Process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <json/json.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <unistd.h>

namespace foundation {

QString AppDir()
{
    char buffer[4096];
    // readlink writes no terminator, so the count it returns has to bound the text.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    const QString exe = QString::fromLocal8Bit(buffer, n);
    const qsizetype slash = exe.lastIndexOf(u'/');
    return slash < 0 ? QString() : exe.left(slash);
}

QStringList Split(const QString& text, const QString& delimiter)
{
    return text.split(delimiter, Qt::KeepEmptyParts);
}

int MakeDirectories(const QString& path)
{
    QString prefix;
    const QStringList pieces = path.split(u'/');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        // For "/a/b" the pieces are "", "a" and "b", so the prefixes are "", "/a" and "/a/b"; the
        // empty one is skipped.
        prefix = i == 0 ? pieces[0] : prefix + u'/' + pieces[i];
        if (!prefix.isEmpty() && !QFileInfo::exists(prefix))
            QDir().mkdir(prefix);
    }
    return 1;
}

int ReadJsonFile(const QString& path, Json::Value& value)
{
    QFile f(path);
    if (!f.exists())
        return kJsonMissing;
    if (f.size() > kJsonMaxFileSize)
        return kJsonTooLong;
    if (!f.open(QIODevice::ReadOnly))
        return kJsonFailed;
    // As much as the file holds and a byte more (a read allocates all it may return), then the
    // rest up to the limit should it have grown meanwhile.
    const qint64 seen = std::min(f.size(), kJsonMaxFileSize);
    QByteArray bytes = f.read(seen + 1);
    if (bytes.size() > seen)
        bytes += f.read(kJsonMaxFileSize + 1 - bytes.size());
    if (bytes.size() > kJsonMaxFileSize)
        return kJsonTooLong; // grew while we looked
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    std::string errors;
    try {
        if (!reader->parse(bytes.constData(), bytes.constData() + bytes.size(), &parsed, &errors))
            return kJsonInvalid;
    } catch (const Json::Exception&) { // the reader throws past its nesting limit
        return kJsonInvalid;
    }
    // Assigned only after a full parse, so on every failure the caller's value stays as it was.
    value = std::move(parsed);
    return kJsonOk;
}

UrlParts SplitUrl(const QString& url)
{
    static const QRegularExpression re(QStringLiteral("^(?:http://)*([^:/]*):?(\\d*)(.*)"),
                                       QRegularExpression::DotMatchesEverythingOption);
    UrlParts parts;
    const QRegularExpressionMatch m = re.match(url);
    if (!m.hasMatch())
        return parts;
    parts.host = m.captured(1);
    // toInt gives 0 for no digits and also for a number too large for an int, so both end as port
    // 80.
    parts.port = m.captured(2).toInt();
    if (parts.port == 0)
        parts.port = 80;
    parts.path = m.captured(3);
    return parts;
}

QString UrlParameterUrl(const QString& text)
{
    // The leading ? or & keeps a longer name that ends in "url=" from matching.
    static const QRegularExpression re(QStringLiteral("[?&]url=([^&]*)"));
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString HexUpper(const QByteArray& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    for (const char c : bytes) {
        // Made unsigned first, since a negative char would shift to a negative index into digits.
        const auto b = static_cast<unsigned char>(c);
        if (b == 0)
            break;
        out += QLatin1Char(digits[b >> 4]);
        out += QLatin1Char(digits[b & 0xF]);
    }
    return out;
}

QByteArray ToUtf8(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A valid pair is stepped over whole, so a surrogate that reaches the check below stands
        // alone.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return {};
    }
    return text.toUtf8();
}

namespace {
std::tm localTm(std::int64_t time)
{
    const std::time_t t = time;
    std::tm tm{};
    // localtime_r fills this call's own struct, where localtime would share one between threads.
    localtime_r(&t, &tm);
    return tm;
}
} // namespace

int PackedDate(std::int64_t time)
{
    const std::tm tm = localTm(time);
    // tm_year counts from 1900 and tm_mon from 0: 121, 2 and 10 give 20210000 + 300 + 10 =
    // 20210310.
    return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}

int PackedTime(std::int64_t time)
{
    const std::tm tm = localTm(time);
    return tm.tm_hour * 10000 + tm.tm_min * 100 + tm.tm_sec;
}

std::optional<std::int64_t> TimeFromPackedDate(int date)
{
    const int year = date / 10000;
    const int month = date / 100 % 100;
    const int day = date % 100;
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    // With -1 mktime works out itself whether daylight saving applies on that date.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == std::time_t(-1))
        return std::nullopt;
    return std::int64_t(t);
}

std::int64_t TimeFromPackedTime(int time)
{
    std::tm tm{};
    tm.tm_year = 2013 - 1900;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
    // No range check: 97500 splits into 9, 75 and 0, which mktime carries over to 10:15:00.
    tm.tm_hour = time / 10000;
    tm.tm_min = time / 100 % 100;
    tm.tm_sec = time % 100;
    tm.tm_isdst = -1;
    return std::int64_t(std::mktime(&tm));
}

void RunProgram(const QString& program, const QString& arguments)
{
    platform::startProgramWithCommandLine(program, arguments);
}

} // namespace foundation
