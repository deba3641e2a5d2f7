#pragma once
// Reading and writing single keys of INI files in the Windows profile format: sections and keys
// are matched without regard to case, values are trimmed, the first of duplicate keys wins, and
// writing one key keeps every other line of the file. Stateless; any thread, but two writers of
// one file must not race (the design writes Config.ini from the user-interface thread only).

#include <QString>

#include <vector>

namespace foundation {

class IniFile
{
public:
    // The value of [section] key, or def when the file, section or key is missing. A key that is
    // present with an empty value gives the empty text. Values longer than bufferChars - 1
    // characters are cut, as a read into a buffer of bufferChars characters would.
    static QString readValue(const QString& path, const QString& section, const QString& key,
                             const QString& def = {}, int bufferChars = 512);

    // Sets [section] key=value (value written exactly as given), creating the file, the section
    // or the key as needed. The file is replaced atomically, so a crash never leaves half a file.
    static bool writeValue(const QString& path, const QString& section, const QString& key,
                           const QString& value);
    struct Entry
    {
        QString section;
        QString key;
        QString value;
    };
    // Sets several keys in a single atomic replacement, as writeValue would one after another: a
    // crash leaves either the old file or all of them.
    static bool writeValues(const QString& path, const std::vector<Entry>& entries);
};

} // namespace foundation
