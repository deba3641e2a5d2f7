// The user's own files: the first byte chooses Config.ini, App.ini or Settings.ini (read whole by
// the settings object, in UTF-8 or GBK as the file comes) or a colour scheme file; the rest is the
// file. Then one key is written and read back, as the settings dialog and the login do.

#include "FuzzSupport.h"

#include "foundation/AppSettings.h"
#include "foundation/IniFile.h"
#include "settings/ColorScheme.h"

#include <cstddef>
#include <cstdint>

namespace {

const QString& appFolder()
{
    static const QString folder = [] {
        const QString path = fuzz::scratchFolder() + QStringLiteral("/app");
        QDir().mkpath(path + QStringLiteral("/ColorSchema"));
        return path;
    }();
    return folder;
}

// A written value reads back as written, and a key of another section keeps its value.
void writeAndReadBack(const QString& path)
{
    const QString other = foundation::IniFile::readValue(
        path, QStringLiteral("Server"), QStringLiteral("Timeout"), QStringLiteral("none"), 1 << 20);
    const QString value = QStringLiteral("值 42");
    FUZZ_CHECK(foundation::IniFile::writeValue(path, QStringLiteral("Fuzz"), QStringLiteral("Key"), value));
    FUZZ_CHECK(foundation::IniFile::readValue(path, QStringLiteral("Fuzz"), QStringLiteral("Key")) == value);
    FUZZ_CHECK(foundation::IniFile::readValue(path, QStringLiteral("Server"), QStringLiteral("Timeout"),
                                              QStringLiteral("none"), 1 << 20) == other);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::application();
    if (size == 0)
        return 0;
    static const char* const kFiles[] = {"Config.ini", "App.ini", "Settings.ini", "ColorSchema/Fuzz.ini"};
    const QString path = appFolder() + u'/' + QLatin1String(kFiles[data[0] % 4]);
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    for (const char* file : kFiles)
        QFile::remove(appFolder() + u'/' + QLatin1String(file));
    fuzz::writeFile(path, bytes);

    if (data[0] % 4 == 3) {
        settings::CColorScheme scheme;
        FUZZ_CHECK(scheme.LoadSchemeFrom(appFolder() + QStringLiteral("/ColorSchema"), data[0] / 4) == path);
        for (int k = 0; k < settings::kColorKeyCount; ++k)
            FUZZ_CHECK(scheme.color(settings::ColorKey(k)).isValid());
    } else {
        foundation::CAppSettings settings(appFolder());
        settings.Load();
        settings.LoadServers();
        FUZZ_CHECK(!settings.servers().empty()); // the built-in server at least
        FUZZ_CHECK(settings.timeout() >= 6 && settings.timeout() <= 30);
    }
    writeAndReadBack(path);
    return 0;
}
