/*
 * Builds fonts for face names that may not be installed, by giving Qt an ordered list of families.
 * MakeFont asks MapFontFace for the list, which draws on one sans and one Chinese family, each
 * searched for once per process. CFontCache keeps the results by face, weight and height.
 */
#include "settings/FontCache.h"

#include <QFontDatabase>

#include <cstdlib>

namespace settings {
namespace {

bool hasFamily(const QStringList& families, const QString& name)
{
    return families.contains(name, Qt::CaseInsensitive);
}

// The Simplified Chinese family of this machine: Noto Sans CJK SC, else a sans family that covers
// Simplified Chinese, else any such family; empty when the machine has none.
const QString& chineseFamily()
{
    // Evaluated on the first call only, so fonts installed later are not noticed until a restart.
    static const QString family = [] {
        const QStringList all = QFontDatabase::families();
        if (hasFamily(all, QStringLiteral("Noto Sans CJK SC")))
            return QStringLiteral("Noto Sans CJK SC");
        const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
        for (const QString& f : chinese) {
            if (f.contains(QLatin1String("Sans"), Qt::CaseInsensitive) && !f.contains(QLatin1String("Mono")))
                return f;
        }
        return chinese.isEmpty() ? QString() : chinese.first();
    }();
    return family;
}

const QString& sansFamily()
{
    static const QString family = [] {
        const QStringList all = QFontDatabase::families();
        for (const char* f : {"Liberation Sans", "Arimo", "DejaVu Sans", "Noto Sans"}) {
            const QString name = QLatin1String(f);
            if (hasFamily(all, name))
                return name;
        }
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    return family;
}

} // namespace

QStringList MapFontFace(const QString& face)
{
    QStringList families;
    if (face == u"宋体" || face.compare(QLatin1String("SimSun"), Qt::CaseInsensitive) == 0) {
        // nothing before the Chinese font
    } else if (face == u"System" || face == u"Arial" || face == u"MS Shell Dlg" ||
               face == u"MS Shell Dlg 2") {
        families << sansFamily();
    } else {
        families << face;
    }
    if (!chineseFamily().isEmpty())
        families << chineseFamily();
    // Reached only for the 宋体 and SimSun names on a machine without a Chinese family; the other
    // branches have added an entry.
    if (families.isEmpty())
        families << face;
    return families;
}

QFont MakeFont(int height, bool bold, const QString& face)
{
    QFont font;
    font.setFamilies(MapFontFace(face));
    font.setStyleHint(QFont::SansSerif);
    // Qt rejects a pixel size of 0, so height 0 keeps the default size. The sign is dropped: -12
    // and 12 both give 12 pixels.
    if (height != 0)
        font.setPixelSize(std::abs(height));
    int weight = bold ? 600 : 500;
    if (face == u"System")
        weight = 600;
    font.setWeight(QFont::Weight(weight));
    return font;
}

const QFont& CFontCache::FontFor(int height, bool bold, const QString& face)
{
    // Bold 宋体 is filed under "宋体_B". The height is used with its sign, so -12 and 12 are two
    // entries with equal fonts.
    auto& byHeight = m_fonts[bold ? face + QStringLiteral("_B") : face];
    auto& slot = byHeight[height];
    // The font lives on the heap and is not replaced, which keeps earlier references valid.
    if (!slot)
        slot = std::make_unique<QFont>(MakeFont(height, bold, face));
    return *slot;
}

} // namespace settings
