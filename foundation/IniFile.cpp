#include "foundation/IniFile.h"

#include "platform/Gbk.h"

#include <QFile>
#include <QSaveFile>
#include <QStringConverter>
#include <QStringList>

namespace foundation {
namespace {

struct Text
{
    QStringList lines;
    QString eol = QStringLiteral("\n");
    bool gbk = false; // the file was not UTF-8: keep writing it as GBK
};

constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

// A file's text: UTF-8 when the bytes are UTF-8 (a leading byte-order mark is dropped), else GBK.
QString decode(QByteArray bytes, bool* gbk)
{
    if (bytes.startsWith(kUtf8Mark))
        bytes.remove(0, 3);
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    *gbk = decoder.hasError();
    return *gbk ? platform::fromGbk(bytes) : text;
}

Text load(const QString& path)
{
    Text t;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return t;
    QString text = decode(f.readAll(), &t.gbk);
    if (text.contains(u"\r\n"))
        t.eol = QStringLiteral("\r\n");
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.lines = text.split(u'\n');
    if (!t.lines.isEmpty() && t.lines.last().isEmpty())
        t.lines.removeLast();
    return t;
}

// The section name of a "[name]" line, or a null text for other lines.
QString sectionOf(const QString& line)
{
    const QString s = line.trimmed();
    if (!s.startsWith(u'['))
        return {};
    const qsizetype end = s.indexOf(u']');
    if (end < 0)
        return {};
    return s.mid(1, end - 1).trimmed();
}

bool isKeyLine(const QString& line, const QString& key, QString* value)
{
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0 || line.trimmed().startsWith(u';'))
        return false;
    if (line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
        return false;
    if (value)
        *value = line.mid(eq + 1).trimmed();
    return true;
}

} // namespace

QString IniFile::readValue(const QString& path, const QString& section, const QString& key,
                           const QString& def, int bufferChars)
{
    const Text t = load(path);
    bool inSection = false;
    for (const QString& line : t.lines) {
        const QString name = sectionOf(line);
        if (!name.isNull()) {
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        QString value;
        if (inSection && isKeyLine(line, key, &value))
            return value.left(qMax(0, bufferChars - 1));
    }
    return def.left(qMax(0, bufferChars - 1));
}

bool IniFile::writeValue(const QString& path, const QString& section, const QString& key,
                         const QString& value)
{
    return writeValues(path, {{section, key, value}});
}

namespace {

void setKey(Text& t, const QString& section, const QString& key, const QString& value)
{
    const QString entry = key + u'=' + value;

    qsizetype sectionLine = -1;
    qsizetype lastContent = -1; // last non-empty line of the section
    qsizetype keyLine = -1;
    for (qsizetype i = 0; i < t.lines.size(); ++i) {
        const QString name = sectionOf(t.lines[i]);
        if (!name.isNull()) {
            if (sectionLine >= 0)
                break; // past our section
            if (name.compare(section, Qt::CaseInsensitive) == 0)
                sectionLine = lastContent = i;
            continue;
        }
        if (sectionLine < 0)
            continue;
        if (!t.lines[i].trimmed().isEmpty())
            lastContent = i;
        if (isKeyLine(t.lines[i], key, nullptr)) {
            keyLine = i;
            break;
        }
    }

    if (keyLine >= 0) {
        t.lines[keyLine] = entry;
    } else if (sectionLine >= 0) {
        t.lines.insert(lastContent + 1, entry);
    } else {
        if (!t.lines.isEmpty() && !t.lines.last().trimmed().isEmpty())
            t.lines.append(QString());
        t.lines.append(u'[' + section + u']');
        t.lines.append(entry);
    }
}

} // namespace

bool IniFile::writeValues(const QString& path, const std::vector<Entry>& entries)
{
    Text t = load(path);
    for (const Entry& e : entries)
        setKey(t, e.section, e.key, e.value);

    const QString text = t.lines.join(t.eol) + t.eol;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QByteArray bytes = t.gbk ? platform::toGbk(text) : text.toUtf8();
    bool gbk = false;
    if (t.gbk && decode(bytes, &gbk) != text) {
        // GBK lacks some characters, and a GBK text may also be valid UTF-8, which the next read
        // would take it for: the file then becomes UTF-8 with its mark, and reads back as written.
        bytes = kUtf8Mark + text.toUtf8();
    }
    out.write(bytes);
    return out.commit();
}

} // namespace foundation
