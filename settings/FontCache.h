#pragma once
// CFontCache: the fonts of the views by (height, bold, face). Fonts are created on first request
// and live as long as the cache, so a returned reference stays valid. User-interface thread only
// (needs a QGuiApplication).

#include <QFont>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

namespace settings {

// The families that stand for a face name of the design's fonts on this machine: "宋体" becomes
// a Simplified Chinese font (Noto Sans CJK SC first), "System", "Arial" and "MS Shell Dlg" a
// sans; any other face is kept. Every list ends with the Chinese font, so Chinese text never
// falls back to a Japanese variant.
QStringList MapFontFace(const QString& face);

// A font for the face with the height in pixels (the cell height, as the design's fonts give it)
// and weight 600 when bold, 500 otherwise ("System" is never lighter than 600).
QFont MakeFont(int height, bool bold, const QString& face);

class CFontCache
{
public:
    // The font for (height, bold, face), created on first request. The same arguments always give
    // the same object.
    const QFont& FontFor(int height, bool bold, const QString& face);

private:
    // face (followed by "_B" when bold) -> height -> font
    std::map<QString, std::map<int, std::unique_ptr<QFont>>> m_fonts;
};

} // namespace settings
