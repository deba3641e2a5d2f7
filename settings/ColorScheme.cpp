/*
 * Turns one scheme file into the colours, pens and brushes the views draw with. The table kKeys
 * ties each key to its name in the file and its default text, and LoadSchemeFrom picks a file,
 * parses one value per key and hands the full array to setColors. Pens and brushes are derived
 * there and nowhere else, so they match the colours after every load. Lookups by name go through
 * ColorKeyFromName and end in black when the name is unknown.
 */
#include "settings/ColorScheme.h"

#include "foundation/AppSettings.h"
#include "foundation/IniFile.h"
#include "foundation/Utils.h"

#include <QDir>

namespace settings {
namespace {

struct KeyInfo
{
    const char* name;
    const char* def;
};

// Indexed by the numeric value of ColorKey, so the rows must keep the order of the enum. A row
// left out would still compile and leave a null name at the end.
constexpr std::array<KeyInfo, kColorKeyCount> kKeys{{
    {"Background", "0,0,0"},  {"Frame", "255,50,50"},      {"NormalText1", "0,0,0"},
    {"NormalText2", "0,0,0"}, {"ValueText1", "0,0,0"},     {"ValueText2", "0,0,0"},
    {"High", "255, 50, 50"},  {"Equal", "192, 192, 192"},  {"Low", "0, 255, 0"},
    {"High1", "255, 50, 50"}, {"Equal1", "192, 192, 192"}, {"Low1", "84,255,255"},
    {"PreDefined1", "0,0,0"}, {"PreDefined2", "0,0,0"},    {"PreDefined3", "0,0,0"},
    {"PreDefined4", "0,0,0"}, {"PreDefined5", "0,0,0"},    {"PreDefined6", "0,0,0"},
    {"PieHigh1", "0,0,0"},    {"PieHigh2", "0,0,0"},       {"PieHigh3", "0,0,0"},
    {"PieHigh4", "0,0,0"},    {"PieLow1", "0,0,0"},        {"PieLow2", "0,0,0"},
    {"PieLow3", "0,0,0"},     {"PieLow4", "0,0,0"},        {"GridMask", "0,0,0"},
    {"HighLight", "0,0,0"},   {"Cursor", "0,0,0"},
}};

std::array<QColor, kColorKeyCount> defaultColors()
{
    std::array<QColor, kColorKeyCount> colors;
    for (int k = 0; k < kColorKeyCount; ++k)
        colors[std::size_t(k)] = ParseSchemeColor(QLatin1String(kKeys[std::size_t(k)].def));
    return colors;
}

const QString kSchema = QStringLiteral("Schema");
const QString kColor = QStringLiteral("Color");

} // namespace

QString ColorKeyName(ColorKey key)
{
    return QLatin1String(kKeys[std::size_t(key)].name);
}

QString ColorKeyDefault(ColorKey key)
{
    return QLatin1String(kKeys[std::size_t(key)].def);
}

std::optional<ColorKey> ColorKeyFromName(QStringView name)
{
    // The comparison is case-sensitive: "high" finds nothing where "High" does.
    for (int k = 0; k < kColorKeyCount; ++k) {
        if (name == QLatin1String(kKeys[std::size_t(k)].name))
            return ColorKey(k);
    }
    return std::nullopt;
}

QColor ParseSchemeColor(const QString& text)
{
    const QStringList parts = foundation::Split(text, QStringLiteral(","));
    if (parts.size() < 3)
        return QColor(0, 0, 0);
    // RGB() keeps the low byte of each part.
    const auto byte = [&](int i) { return foundation::ParseDecimal(parts[i]) & 0xFF; };
    // Example: "300,-1,0" gives 300 & 0xFF = 44, -1 & 0xFF = 255 and 0. The mask also keeps each
    // part in the 0 to 255 range that QColor accepts.
    return QColor(byte(0), byte(1), byte(2));
}

CColorScheme::CColorScheme()
{
    setColors(defaultColors());
}

// Only the address of the settings is kept, so they must outlive any later LoadScheme call.
CColorScheme::CColorScheme(const foundation::CAppSettings& settings) : m_settings(&settings)
{
    LoadScheme();
}

void CColorScheme::LoadScheme()
{
    if (!m_settings) {
        setColors(defaultColors());
        return;
    }
    LoadSchemeFrom(m_settings->filePath(QStringLiteral("ColorSchema")), m_settings->colorScheme());
}

QString CColorScheme::LoadSchemeFrom(const QString& folder, int schemeId)
{
    const QDir dir(folder);
    const QStringList files = dir.entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name);
    QString chosen;
    for (const QString& name : files) {
        // Set before the ID is compared, so when no file matches, the last one read stays chosen.
        chosen = dir.filePath(name);
        const QString id = foundation::IniFile::readValue(chosen, kSchema, QStringLiteral("ID"));
        if (foundation::ParseDecimal(id) == schemeId)
            break;
    }

    // Starting from the defaults gives a complete palette even when the folder holds no file.
    std::array<QColor, kColorKeyCount> colors = defaultColors();
    if (!chosen.isEmpty()) {
        for (int k = 0; k < kColorKeyCount; ++k) {
            const KeyInfo& info = kKeys[std::size_t(k)];
            // A key missing from the file gets its default text, which runs through the same
            // parser as a value read.
            colors[std::size_t(k)] = ParseSchemeColor(foundation::IniFile::readValue(
                chosen, kColor, QLatin1String(info.name), QLatin1String(info.def)));
        }
    }
    setColors(colors);
    return chosen;
}

// The arrays are overwritten in place, so a reference handed out by color(), pen() or brush()
// stays valid and shows the new scheme after a reload.
void CColorScheme::setColors(const std::array<QColor, kColorKeyCount>& colors)
{
    m_colors = colors;
    for (int k = 0; k < kColorKeyCount; ++k) {
        QPen pen(m_colors[std::size_t(k)], 1);
        pen.setStyle(Qt::SolidLine);
        m_pens[std::size_t(k)] = pen;
        m_brushes[std::size_t(k)] = QBrush(m_colors[std::size_t(k)]);
    }
    m_blue = QColor(0, 0, 255);
    m_lightYellow = QColor(250, 250, 140);
    m_black = QColor(0, 0, 0);
    m_white = QColor(255, 255, 255);
    // The fixed pens and brushes have no initial value in the class, so they must be set here,
    // which both constructors reach.
    m_redPen = QPen(QColor(255, 0, 0), 1);
    m_blueBrush = QBrush(m_blue);
    m_darkBlueBrush = QBrush(QColor(0, 0, 192));
}

QColor CColorScheme::color(QStringView name) const
{
    const auto key = ColorKeyFromName(name);
    return key ? color(*key) : QColor(0, 0, 0);
}

QPen CColorScheme::pen(QStringView name) const
{
    const auto key = ColorKeyFromName(name);
    return key ? pen(*key) : QPen(QColor(0, 0, 0), 1);
}

QBrush CColorScheme::brush(QStringView name) const
{
    const auto key = ColorKeyFromName(name);
    return key ? brush(*key) : QBrush(QColor(0, 0, 0));
}

} // namespace settings
