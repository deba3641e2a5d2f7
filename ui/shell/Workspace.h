#pragma once
// Workspace: what the quote main window showed when the client last ended, kept in an INI file
// of its own (Workspace.ini): the view, the stock list's category and sort, the security, the
// quotation screen's chart set, period, adjustment, indicator tab and side columns, and for each
// set of screens the placements of the main and home windows. Plain values and their file; any
// thread, one writer of a file at a time.

#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace shell {

// One screen as the workspace tells screen sets apart.
struct ScreenInfo
{
    QString name;
    QRect geometry;
};

// The text that names a set of screens: each screen's name and geometry, in name order, so that
// the same monitors in the same arrangement give the same key whatever order the system lists
// them in.
QString ScreenSetKey(std::vector<ScreenInfo> screens);

struct WindowPlacement
{
    QRect normal; // the geometry when not maximised
    bool maximised = false;

    bool operator==(const WindowPlacement&) const = default;
};

// A sector category by kind (0 industry, 1 concept, 2 region) and name: its command is an index
// into the server's list, which may differ from one run to the next.
struct SectorChoice
{
    int kind = 0;
    QString name;

    bool operator==(const SectorChoice&) const = default;
};

struct SecurityChoice
{
    std::uint8_t market = 0;
    std::int32_t code = 0;

    bool operator==(const SecurityChoice&) const = default;
};

// Every piece is optional. Reading leaves a piece empty when the file lacks it or holds a value
// that is not one of the known ones; the window then keeps its default for that piece alone.
struct Workspace
{
    std::optional<int> view;            // kViewStockList ... kViewDealDetail
    std::optional<int> groupMode;       // quotes::kGroupRankings or kGroupMultiStock
    std::optional<int> category;        // a market or watchlist command
    std::optional<SectorChoice> sector; // instead of category
    std::optional<int> rankingList;     // instead of category: a full ranking list by key
    std::optional<QString> sortCaption; // the stock list's sort column, by caption
    std::optional<int> sortDirection;   // quotes::kSortAscending or kSortDescending
    std::optional<SecurityChoice> security;
    std::optional<int> chartSet;              // quotes::kMinuteSet or kKLineSet
    std::optional<int> period;                // store::kPeriodDay ...
    std::optional<int> adjustment;            // store::kAdjustForward ...
    std::optional<QString> indicatorTab;      // the tab's caption
    std::optional<int> panelMode;             // quotes::kPanelsNone ... kPanelsQuoteAndMoneyFlow
    std::optional<WindowPlacement> placement; // on the screen set it was read or written for

    bool operator==(const Workspace&) const = default;
};

// The workspace in path, with the placement of the screen set screenSetKey (none when that set
// was never saved). A missing or unreadable file gives an empty workspace.
Workspace ReadWorkspace(const QString& path, const QString& screenSetKey);
// Writes every piece (an empty piece clears its key) and the placement under screenSetKey,
// keeping the placements of other screen sets; the file is replaced atomically. False when it
// could not be written.
bool WriteWorkspace(const QString& path, const Workspace& workspace, const QString& screenSetKey);

// The placement of one top-level window on the screen set screenSetKey, kept beside the
// workspace's (which is the main window's): none when that set or window was never saved.
std::optional<WindowPlacement> ReadPlacement(const QString& path, const QString& screenSetKey,
                                             const QString& window);
// Writes one window's placement alone, atomically; the rest of the file stays.
bool WritePlacement(const QString& path, const QString& screenSetKey, const QString& window,
                    const WindowPlacement& placement);

// The file's name in the folder the client writes its INI files to.
extern const char kWorkspaceFileName[];
// The windows placed: the quote main window (the workspace's placement) and the home window.
extern const char kMainWindowName[];
extern const char kHomeWindowName[];

} // namespace shell
