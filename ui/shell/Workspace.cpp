/*
 * Translates a Workspace to INI entries and back. Most choices are stored as words from small
 * tables that byName reads and nameOf writes, so the file holds no constants for them; the
 * category and the ranking list stay numbers and are range-checked on reading. ReadWorkspace
 * judges each piece alone and leaves out what doesn't parse, while WriteWorkspace puts out its
 * keys even when empty. Window placements go into a section per screen set, where appendPlacement
 * and ReadPlacement must agree on section and key names.
 */
#include "ui/shell/Workspace.h"

#include "foundation/IniFile.h"
#include "store/BarAssembly.h"
#include "ui/quotes/QuotationCanva.h"
#include "ui/quotes/QuotationLayout.h"
#include "ui/quotes/QuoteIds.h"
#include "ui/quotes/StockListWnd.h"
#include "ui/quotes/WndGroupView.h"
#include "ui/shell/MainIds.h"

#include <QCryptographicHash>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace shell {

const char kWorkspaceFileName[] = "Workspace.ini";
// Both names serve as INI keys inside a screen section: "Main" yields the keys "Main" and
// "MainMaximised". Changing one leaves the placements already saved under it unread.
const char kMainWindowName[] = "Main";
const char kHomeWindowName[] = "Home";

namespace {

using Pairs = std::vector<std::pair<QString, int>>;

const QString kSection = QStringLiteral("Workspace");

// The words are the file format. Renaming one makes byName miss it in existing files, and the view
// then falls back to its default; adding a pair is enough to support a new value in both
// directions.
const Pairs& viewNames()
{
    static const Pairs names{{QStringLiteral("list"), kViewStockList},
                             {QStringLiteral("quotation"), kViewQuotation},
                             {QStringLiteral("group"), kViewGroup},
                             {QStringLiteral("deals"), kViewDealDetail}};
    return names;
}

const Pairs& groupNames()
{
    static const Pairs names{{QStringLiteral("rankings"), quotes::kGroupRankings},
                             {QStringLiteral("multistock"), quotes::kGroupMultiStock}};
    return names;
}

const Pairs& directionNames()
{
    static const Pairs names{{QStringLiteral("ascending"), quotes::kSortAscending},
                             {QStringLiteral("descending"), quotes::kSortDescending}};
    return names;
}

const Pairs& chartSetNames()
{
    static const Pairs names{{QStringLiteral("minute"), quotes::kMinuteSet},
                             {QStringLiteral("kline"), quotes::kKLineSet}};
    return names;
}

// The periods the chart's menu offers (its 1-minute item is greyed).
const Pairs& periodNames()
{
    static const Pairs names{
        {QStringLiteral("day"), store::kPeriodDay},     {QStringLiteral("week"), store::kPeriodWeek},
        {QStringLiteral("month"), store::kPeriodMonth}, {QStringLiteral("5min"), store::kPeriod5Min},
        {QStringLiteral("15min"), store::kPeriod15Min}, {QStringLiteral("30min"), store::kPeriod30Min},
        {QStringLiteral("60min"), store::kPeriod60Min}};
    return names;
}

const Pairs& adjustmentNames()
{
    static const Pairs names{{QStringLiteral("forward"), store::kAdjustForward},
                             {QStringLiteral("backward"), store::kAdjustBackward},
                             {QStringLiteral("none"), store::kAdjustNone}};
    return names;
}

const Pairs& panelNames()
{
    static const Pairs names{{QStringLiteral("none"), quotes::kPanelsNone},
                             {QStringLiteral("quote"), quotes::kPanelsQuote},
                             {QStringLiteral("quote+moneyflow"), quotes::kPanelsQuoteAndMoneyFlow}};
    return names;
}

// The numbers are SectorChoice::kind and also index the store's sectorLists, so their order has to
// follow that array.
const Pairs& sectorKindNames()
{
    static const Pairs names{
        {QStringLiteral("industry"), 0}, {QStringLiteral("concept"), 1}, {QStringLiteral("region"), 2}};
    return names;
}

// The categories that need nothing but the security lists: the market menus and the watchlist.
// Ranking lists are kept apart: they are the server's answer to a request of their own.
bool isKeptCategory(int command)
{
    // Filters on reading only: WriteWorkspace stores whatever command it is given, and a number
    // not listed here comes back as an empty category.
    static const int kept[] = {quotes::ID_SH_INDEX,        quotes::ID_SH_A,      quotes::ID_SH_B,
                               quotes::ID_SZ_INDEX,        quotes::ID_SZ_A,      quotes::ID_SZ_B,
                               quotes::ID_SZ_SMALL_MEDIUM, quotes::ID_SZ_GROWTH, quotes::ID_ALL_INDEX,
                               quotes::ID_ALL_A,           quotes::ID_ALL_B,     quotes::ID_WATCHLIST};
    return std::find(std::begin(kept), std::end(kept), command) != std::end(kept);
}

// Case is ignored, so a hand-edited "KLine" still finds "kline". No table holds an empty name, so
// a missing value gives nullopt.
std::optional<int> byName(const Pairs& names, const QString& text)
{
    for (const auto& [name, value] : names)
        if (name.compare(text, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

// An unset value and one the table lacks both give an empty string, which byName reads back as
// unset.
QString nameOf(const Pairs& names, const std::optional<int>& value)
{
    if (value)
        for (const auto& [name, v] : names)
            if (v == *value)
                return name;
    return {};
}

std::optional<int> readInt(const QString& text)
{
    // The flag separates a real 0 from a failure, since toInt returns 0 for empty, non-numeric and
    // overflowing text too.
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

// "SH600000" or "SZ000002".
std::optional<SecurityChoice> parseSecurity(const QString& text)
{
    // Two letters for the market and six digits for the code, the width securityText pads to.
    if (text.size() != 8)
        return std::nullopt;
    const QString prefix = text.left(2).toUpper();
    SecurityChoice s;
    if (prefix == u"SH")
        s.market = protocol::kMarketShanghai;
    else if (prefix == u"SZ")
        s.market = protocol::kMarketShenzhen;
    else
        return std::nullopt;
    bool ok = false;
    // Base 10 is toInt's default, so leading zeros are harmless: "SZ000002" gives 2.
    s.code = text.mid(2).toInt(&ok);
    // toInt accepts a sign, so "SH-00005" would otherwise pass as code -5.
    if (!ok || s.code < 0)
        return std::nullopt;
    return s;
}

// Pads the code with zeros to six digits, because parseSecurity insists on eight characters: code
// 2 in Shenzhen becomes "SZ000002".
QString securityText(const SecurityChoice& s)
{
    return (s.market == protocol::kMarketShanghai ? QStringLiteral("SH") : QStringLiteral("SZ")) +
           QStringLiteral("%1").arg(s.code, 6, 10, QLatin1Char('0'));
}

// "x,y,width,height" with a positive size.
std::optional<QRect> parseRect(const QString& text)
{
    // split keeps empty parts, so "10,,800,600" still has four and is refused below, when the
    // empty one fails to convert.
    const QStringList parts = text.split(u',');
    if (parts.size() != 4)
        return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    // Only the size must be positive. A screen left of or above the primary one has negative
    // coordinates, so x and y may be below zero.
    if (v[2] <= 0 || v[3] <= 0)
        return std::nullopt;
    return QRect(v[0], v[1], v[2], v[3]);
}

// Also part of ScreenSetKey's text: a change of format here alters the keys, and placements saved
// under the old ones are no longer found.
QString rectText(const QRect& r)
{
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The section of a screen set: its key can be long and hold brackets, so the section is named
// by a digest and keeps the key itself to tell a collision apart.
QString screenSection(const QString& key)
{
    // The hash is the same in every run, which qHash with its per-process seed would not promise.
    // Twelve hex digits keep 48 bits of it.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("Screens ") + QString::fromLatin1(digest.left(12));
}

// Trimming takes off the leading space that value() adds. Spaces at the ends of a caption or name
// are therefore lost on the way through the file.
QString read(const QString& path, const QString& section, const QString& key)
{
    return foundation::IniFile::readValue(path, section, key).trimmed();
}

// Values with one leading space, as the client writes its INI files.
QString value(const QString& text)
{
    // Empty text stays empty instead of becoming a lone space.
    return text.isEmpty() ? text : u' ' + text;
}

// Adds three entries: the full key, the rectangle and the maximised flag. The key must go along
// each time, since ReadPlacement ignores a section whose "Screens" value differs. A window
// therefore can't itself be named "Screens".
void appendPlacement(std::vector<foundation::IniFile::Entry>& entries, const QString& screenSetKey,
                     const QString& window, const WindowPlacement& placement)
{
    const QString section = screenSection(screenSetKey);
    entries.push_back({section, QStringLiteral("Screens"), value(screenSetKey)});
    entries.push_back({section, window, value(rectText(placement.normal))});
    entries.push_back({section, window + QStringLiteral("Maximised"),
                       value(placement.maximised ? QStringLiteral("1") : QStringLiteral("0"))});
}

} // namespace

QString ScreenSetKey(std::vector<ScreenInfo> screens)
{
    std::sort(screens.begin(), screens.end(), [](const ScreenInfo& a, const ScreenInfo& b) {
        // Equal names are ordered by geometry; otherwise two monitors of one name could swap
        // places and change the key.
        return a.name != b.name ? a.name < b.name : rectText(a.geometry) < rectText(b.geometry);
    });
    QStringList parts;
    // Two screens might give "A@0,0,1920,1080;B@1920,0,1280,1024".
    for (const ScreenInfo& s : screens)
        parts << s.name + u'@' + rectText(s.geometry);
    return parts.join(u';');
}

Workspace ReadWorkspace(const QString& path, const QString& screenSetKey)
{
    Workspace w;
    // Hides the free function value() within this method: here the name reads a key, elsewhere it
    // formats text for writing.
    const auto value = [&](const char* key) { return read(path, kSection, QString::fromLatin1(key)); };
    w.view = byName(viewNames(), value("View"));
    w.groupMode = byName(groupNames(), value("GroupView"));
    if (const std::optional<int> c = readInt(value("Category")); c && isKeptCategory(*c))
        w.category = c;
    // The number is the command's offset from ID_RANKING_FIRST, as Capture computes it, so the
    // bound is the offset of ID_RANKING_LAST. An offset of 0 counts as no list.
    if (const std::optional<int> key = readInt(value("RankingList"));
        key && *key > 0 && *key <= quotes::ID_RANKING_LAST - quotes::ID_RANKING_FIRST)
        w.rankingList = key;
    const std::optional<int> kind = byName(sectorKindNames(), value("SectorKind"));
    // A name means something only within its kind, so one without the other gives no sector.
    if (const QString name = value("SectorName"); kind && !name.isEmpty())
        w.sector = SectorChoice{*kind, name};
    if (const QString caption = value("Sort"); !caption.isEmpty()) {
        // Caption and direction are kept together or not at all: a caption with an unknown
        // SortOrder is dropped.
        w.sortDirection = byName(directionNames(), value("SortOrder"));
        if (w.sortDirection)
            w.sortCaption = caption;
    }
    w.security = parseSecurity(value("Security"));
    w.chartSet = byName(chartSetNames(), value("ChartSet"));
    w.period = byName(periodNames(), value("Period"));
    w.adjustment = byName(adjustmentNames(), value("Adjustment"));
    if (const QString tab = value("IndicatorTab"); !tab.isEmpty())
        w.indicatorTab = tab;
    w.panelMode = byName(panelNames(), value("Panels"));

    w.placement = ReadPlacement(path, screenSetKey, QString::fromLatin1(kMainWindowName));
    return w;
}

bool WriteWorkspace(const QString& path, const Workspace& w, const QString& screenSetKey)
{
    const auto entry = [&](const char* key, const QString& text) {
        return foundation::IniFile::Entry{kSection, QString::fromLatin1(key), value(text)};
    };
    // Category, sector and ranking list exclude one another, so the unused ones must be written
    // empty. Otherwise a category saved last time would still be there beside today's sector, and
    // Load would prefer it.
    std::vector<foundation::IniFile::Entry> entries{
        entry("View", nameOf(viewNames(), w.view)),
        entry("GroupView", nameOf(groupNames(), w.groupMode)),
        entry("Category", w.category ? QString::number(*w.category) : QString()),
        entry("RankingList", w.rankingList ? QString::number(*w.rankingList) : QString()),
        entry("SectorKind", w.sector ? nameOf(sectorKindNames(), w.sector->kind) : QString()),
        entry("SectorName", w.sector ? w.sector->name : QString()),
        entry("Sort", w.sortCaption.value_or(QString())),
        entry("SortOrder", nameOf(directionNames(), w.sortDirection)),
        entry("Security", w.security ? securityText(*w.security) : QString()),
        entry("ChartSet", nameOf(chartSetNames(), w.chartSet)),
        entry("Period", nameOf(periodNames(), w.period)),
        entry("Adjustment", nameOf(adjustmentNames(), w.adjustment)),
        entry("IndicatorTab", w.indicatorTab.value_or(QString())),
        entry("Panels", nameOf(panelNames(), w.panelMode)),
    };
    // Without a placement no entry for this screen set is added, and the one saved earlier stays.
    if (w.placement)
        appendPlacement(entries, screenSetKey, QString::fromLatin1(kMainWindowName), *w.placement);
    return foundation::IniFile::writeValues(path, entries);
}

std::optional<WindowPlacement> ReadPlacement(const QString& path, const QString& screenSetKey,
                                             const QString& window)
{
    const QString section = screenSection(screenSetKey);
    // Fails both for a set never saved and for another set whose digest starts with the same
    // twelve digits.
    if (read(path, section, QStringLiteral("Screens")) != screenSetKey)
        return std::nullopt;
    const std::optional<QRect> normal = parseRect(read(path, section, window));
    if (!normal)
        return std::nullopt;
    // Anything but exactly "1", a missing key included, counts as not maximised.
    return WindowPlacement{*normal, read(path, section, window + QStringLiteral("Maximised")) == u"1"};
}

bool WritePlacement(const QString& path, const QString& screenSetKey, const QString& window,
                    const WindowPlacement& placement)
{
    std::vector<foundation::IniFile::Entry> entries;
    // Writes the "Screens" key as well, so the section can be recognised even if no workspace was
    // saved for this set.
    appendPlacement(entries, screenSetKey, window, placement);
    return foundation::IniFile::writeValues(path, entries);
}

} // namespace shell
