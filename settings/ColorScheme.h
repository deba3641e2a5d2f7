#pragma once
// CColorScheme: the colours, pens, brushes and fonts every view draws with, read from one of the
// scheme files in the ColorSchema folder. One per process, created at start-up and handed to the
// host windows; user-interface thread only.

#include "settings/FontCache.h"

#include <QBrush>
#include <QColor>
#include <QPen>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace foundation {
class CAppSettings;
}

namespace settings {

// The scheme keys, in the order a scheme file is read.
enum class ColorKey
{
    Background,
    Frame,
    NormalText1,
    NormalText2,
    ValueText1,
    ValueText2,
    High,
    Equal,
    Low,
    High1,
    Equal1,
    Low1,
    PreDefined1,
    PreDefined2,
    PreDefined3,
    PreDefined4,
    PreDefined5,
    PreDefined6,
    PieHigh1,
    PieHigh2,
    PieHigh3,
    PieHigh4,
    PieLow1,
    PieLow2,
    PieLow3,
    PieLow4,
    GridMask,
    HighLight,
    Cursor,
};
constexpr int kColorKeyCount = int(ColorKey::Cursor) + 1;

// The key's name in a scheme file ("Background", ...) and its default value text.
QString ColorKeyName(ColorKey key);
QString ColorKeyDefault(ColorKey key);
// The key of a name (exact spelling), or nothing.
std::optional<ColorKey> ColorKeyFromName(QStringView name);

// A colour value "r,g,b": split at commas, each of the first three parts read like wtoi (leading
// blanks allowed) and cut to a byte like the RGB macro does; fewer than three parts give black.
QColor ParseSchemeColor(const QString& text);

class CColorScheme
{
public:
    // Every key at its default; nothing is read.
    CColorScheme();
    // Reads the scheme chosen in the settings at once (LoadScheme).
    explicit CColorScheme(const foundation::CAppSettings& settings);
    CColorScheme(const CColorScheme&) = delete;
    CColorScheme& operator=(const CColorScheme&) = delete;

    // Fills the scheme from the file of the current scheme ID of the settings given at
    // construction; every default when there are none.
    void LoadScheme();
    // Fills the scheme from the .ini file of folder whose [Schema] ID equals schemeId, or from the
    // last file when none does; every colour takes its default when the folder holds no .ini file.
    // Files are taken in name order. Returns the path of the file read, empty when none. The font
    // cache is kept.
    QString LoadSchemeFrom(const QString& folder, int schemeId);

    const QColor& color(ColorKey key) const { return m_colors[std::size_t(key)]; }
    // One solid 1-pixel pen and one solid brush per key (a superset of the ones the client uses).
    const QPen& pen(ColorKey key) const { return m_pens[std::size_t(key)]; }
    const QBrush& brush(ColorKey key) const { return m_brushes[std::size_t(key)]; }
    // By key name; black, a black pen or a black brush for an unknown name.
    QColor color(QStringView name) const;
    QPen pen(QStringView name) const;
    QBrush brush(QStringView name) const;

    // Colours no scheme file changes.
    const QColor& blue() const { return m_blue; }
    const QColor& lightYellow() const { return m_lightYellow; }
    const QColor& black() const { return m_black; }
    const QColor& white() const { return m_white; }
    const QPen& redPen() const { return m_redPen; }
    const QBrush& blueBrush() const { return m_blueBrush; }
    const QBrush& darkBlueBrush() const { return m_darkBlueBrush; }

    // The clearing brush and the transparent colour of the view layers.
    const QBrush& backgroundBrush() const { return brush(ColorKey::Background); }
    const QColor& background() const { return color(ColorKey::Background); }

    const QFont& FontFor(int height, bool bold, const QString& face)
    {
        return m_fonts.FontFor(height, bold, face);
    }
    CFontCache& fonts() { return m_fonts; }

private:
    void setColors(const std::array<QColor, kColorKeyCount>& colors);

    const foundation::CAppSettings* m_settings = nullptr;
    std::array<QColor, kColorKeyCount> m_colors;
    std::array<QPen, kColorKeyCount> m_pens;
    std::array<QBrush, kColorKeyCount> m_brushes;
    QColor m_blue{0, 0, 255};
    QColor m_lightYellow{250, 250, 140};
    QColor m_black{0, 0, 0};
    QColor m_white{255, 255, 255};
    QPen m_redPen;
    QBrush m_blueBrush;
    QBrush m_darkBlueBrush;
    CFontCache m_fonts;
};

} // namespace settings
