/*
 * Carries out the client's commands: each asks the quote server through the session, waits, and
 * writes the result as CSV. Codes typed by the user pass through ParseCode and resolve, which
 * needs the security tables loaded beforehand. Requests go out through the session's sender,
 * Barrier waits until the answers are handled, and the rows are then read from the store, not from
 * the answers. KLineCommand and FormulaCommand share LoadChartBars and differ in the columns they
 * add. A command returns 0 on success and otherwise a nonzero code with a sentence in error.
 */
#include "cli/Commands.h"

#include "analysis/FormulaEngine.h"
#include "analysis/IndicatorDef.h"
#include "analysis/Indicators.h"
#include "platform/Gbk.h"
#include "protocol/MessageTypes.h"
#include "protocol/Requests.h"
#include "store/BarAssembly.h"
#include "store/ChartCsv.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace cli {

using namespace protocol;

namespace {

// A market other than the two named ones is written as its number, so the row still shows which it
// was.
QString marketName(std::uint8_t market)
{
    return market == kMarketShanghai   ? QStringLiteral("sh")
           : market == kMarketShenzhen ? QStringLiteral("sz")
                                       : QString::number(market);
}

// Codes are held as integers and lose their leading zeros; the padding restores them, so 1 becomes
// 000001.
QString code6(std::int32_t code)
{
    return QStringLiteral("%1").arg(code, 6, 10, QLatin1Char('0'));
}

// The fixed format keeps large amounts out of exponent notation: 12.5 gives 12.50, and 1e9 gives
// 1000000000.00.
QString num(double v, int decimals = 2)
{
    return QString::number(v, 'f', decimals);
}

// Takes the field as an array reference, so that its size stays part of the type instead of being
// lost to a pointer.
template <std::size_t N> QString gbkText(const char (&field)[N])
{
    return platform::fromGbkField(field);
}

// The name and pinyin of a record's identity prefix.
QString nameOf(const SecurityRecord& r)
{
    return gbkText(r.base.name);
}

void writeRow(QTextStream& out, const QStringList& fields)
{
    out << store::CsvLine(fields);
}

void writeRows(QTextStream& out, const std::vector<QStringList>& rows)
{
    for (const QStringList& row : rows)
        writeRow(out, row);
}

// The columns of quotes: a name and the value of a security's record.
struct QuoteColumn
{
    const char* name;
    QString (*value)(const SecurityRecord& r);
};

// QuotesCommand builds both its header and its rows from this table, so a new entry adds the two
// together and they cannot drift apart. The order here is the column order. The lambdas capture
// nothing, which lets them convert to the plain function pointer.
const QuoteColumn kQuoteColumns[] = {
    {"code", [](const SecurityRecord& r) { return code6(r.base.code); }},
    {"market", [](const SecurityRecord& r) { return marketName(r.market); }},
    {"name", [](const SecurityRecord& r) { return nameOf(r); }},
    {"prev_close", [](const SecurityRecord& r) { return num(r.quote.prevClose); }},
    {"open", [](const SecurityRecord& r) { return num(r.quote.open); }},
    {"high", [](const SecurityRecord& r) { return num(r.quote.high); }},
    {"low", [](const SecurityRecord& r) { return num(r.quote.low); }},
    {"bid", [](const SecurityRecord& r) { return num(r.quote.bid); }},
    {"ask", [](const SecurityRecord& r) { return num(r.quote.ask); }},
    {"last", [](const SecurityRecord& r) { return num(r.quote.last); }},
    {"cur_volume", [](const SecurityRecord& r) { return QString::number(r.quote.curVolume); }},
    {"amount", [](const SecurityRecord& r) { return num(r.quote.amount); }},
    {"volume", [](const SecurityRecord& r) { return QString::number(r.quote.volume); }},
    {"outer_volume", [](const SecurityRecord& r) { return QString::number(r.quote.outerVolume); }},
    {"inner_volume", [](const SecurityRecord& r) { return QString::number(r.quote.innerVolume); }},
    {"net_inflow", [](const SecurityRecord& r) { return num(r.quote.netInflow); }},
    {"big_order_volume", [](const SecurityRecord& r) { return QString::number(r.quote.bigOrderVolume); }},
    {"order_diff", [](const SecurityRecord& r) { return QString::number(r.quote.orderDiff); }},
    {"order_ratio", [](const SecurityRecord& r) { return num(r.quote.orderRatio); }},
    {"volume_ratio", [](const SecurityRecord& r) { return num(r.quote.volumeRatio); }},
    {"change", [](const SecurityRecord& r) { return num(r.change); }},
    {"change_percent", [](const SecurityRecord& r) { return num(r.changePercent); }},
    {"average_price", [](const SecurityRecord& r) { return num(r.averagePrice, 3); }},
    {"money_ratio", [](const SecurityRecord& r) { return num(r.moneyRatio); }},
    {"big_order_ratio", [](const SecurityRecord& r) { return num(r.bigOrderRatio); }},
    {"shareholders", [](const SecurityRecord& r) { return QString::number(r.finance.shareholders); }},
    {"total_shares", [](const SecurityRecord& r) { return num(r.finance.totalShares); }},
    {"float_shares", [](const SecurityRecord& r) { return num(r.finance.floatShares); }},
    {"total_assets", [](const SecurityRecord& r) { return num(r.finance.totalAssets); }},
    {"total_liabilities", [](const SecurityRecord& r) { return num(r.finance.totalLiabilities); }},
    {"net_assets", [](const SecurityRecord& r) { return num(r.finance.netAssets); }},
    {"net_profit", [](const SecurityRecord& r) { return num(r.finance.netProfit); }},
    {"ttm_net_profit", [](const SecurityRecord& r) { return num(r.finance.ttmNetProfit); }},
    {"valid_flags", [](const SecurityRecord& r) { return QString::number(r.validFlags); }},
};

// Resolves codes against the security tables. False, naming the first unknown one, in error.
bool resolve(CliSession& s, const QStringList& codes, std::vector<SecurityRecord>& records, QString& error)
{
    // Records are appended in the order asked, and a code given twice appears twice. On failure
    // those before the unknown code stay in records, so callers must not use it after false.
    for (const QString& text : codes) {
        const std::optional<SecurityId> id = ParseCode(text);
        // Text of the wrong form and a well-formed code missing from the store both end up as no
        // record, and so give the same error.
        std::optional<SecurityRecord> r = id ? s.store().Security(id->market, id->code) : std::nullopt;
        if (!r) {
            error = QStringLiteral("Unknown security code: %1.").arg(text);
            return false;
        }
        records.push_back(*r);
    }
    return true;
}

// Keeps order and duplicates, one item per record.
std::vector<WatchItem> watchItems(const std::vector<SecurityRecord>& records)
{
    std::vector<WatchItem> items;
    for (const SecurityRecord& r : records)
        items.push_back(WatchItem{r.market, r.base.code});
    return items;
}

} // namespace

// Accepts six digits with an optional prefix in all lower or all upper case; "Sh600000" is
// refused. " SZ000001 " is trimmed, its digits become the integer 1 and the market is Shenzhen.
std::optional<SecurityId> ParseCode(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^(sh|sz|SH|SZ)?([0-9]{6})$"));
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const std::int32_t code = m.captured(2).toInt();
    const QString prefix = m.captured(1).toLower();
    // Without a prefix the number alone decides the market. A prefix overrides that, as the same
    // number may be wanted in either market: sh000001 and sz000001 are both code 1.
    std::uint8_t market = code >= kFirstShanghaiCode ? kMarketShanghai : kMarketShenzhen;
    if (prefix == u"sh")
        market = kMarketShanghai;
    else if (prefix == u"sz")
        market = kMarketShenzhen;
    return SecurityId{market, code};
}

QString CsvField(const QString& text)
{
    return store::CsvField(text);
}

int ListCommand(CliSession& s, const ListOptions& o, QTextStream& out, QString&)
{
    writeRow(out, {QStringLiteral("code"), QStringLiteral("market"), QStringLiteral("name"),
                   QStringLiteral("pinyin"), QStringLiteral("category")});
    for (std::uint8_t market : {kMarketShanghai, kMarketShenzhen}) {
        // A negative market means both.
        if (o.market >= 0 && o.market != market)
            continue;
        // The records are copied under the lock and written after it is released, so slow output
        // does not hold up other users of the series.
        std::vector<SecurityRecord> records;
        {
            store::SecuritySeries& series = s.store().Securities(market);
            std::lock_guard lock(series);
            for (std::int32_t i = 0; i < series.Count(); ++i)
                records.push_back(*series.At(i));
        }
        for (const SecurityRecord& r : records) {
            // The category is a bit mask and 0 lets everything through. One shared bit is enough:
            // a category of 0x03 keeps records with 0x01 as well as those with 0x02.
            if (o.category != 0 && !(r.base.kindBits & o.category))
                continue;
            writeRow(out, {code6(r.base.code), marketName(market), nameOf(r), gbkText(r.base.pinyin),
                           QStringLiteral("0x%1").arg(int(r.base.kindBits), 2, 16, QLatin1Char('0'))});
        }
    }
    return 0;
}

// All codes are resolved before anything is requested, so one unknown code ends the command
// without traffic. The header is written only after Barrier, which leaves the output empty on
// failure.
int QuotesCommand(CliSession& s, const QStringList& codes, QTextStream& out, QString& error)
{
    std::vector<SecurityRecord> records;
    if (!resolve(s, codes, records, error))
        return 1;
    const std::vector<WatchItem> items = watchItems(records);
    RequestQuotes(s.sender(), items);
    RequestFinance(s.sender(), items);
    if (!s.Barrier()) {
        error = QStringLiteral("The quote server did not send the quotes.");
        return 1;
    }
    QStringList header;
    for (const QuoteColumn& c : kQuoteColumns)
        header << QString::fromLatin1(c.name);
    writeRow(out, header);
    for (const SecurityRecord& asked : records) {
        // The records from resolve are copies made before the requests, so each is read again to
        // get the new figures. The old copy serves only if the store no longer has the security.
        const SecurityRecord r = s.store().Security(asked.market, asked.base.code).value_or(asked);
        QStringList row;
        for (const QuoteColumn& c : kQuoteColumns)
            row << c.value(r);
        writeRow(out, row);
    }
    return 0;
}

// Splits at every comma and then puts the params back together. For known names X and Y,
// "X:12,26,9,Y" splits into X:12, 26, 9 and Y; 26 and 9 join X's params, giving 12,26,9, and Y
// starts a new request. The result reaches into only when the whole text is valid.
bool ParseIndicators(const QString& text, std::vector<IndicatorRequest>& into, QString& error)
{
    // Params follow their name after ":", so an item that is a number belongs to the params before.
    std::vector<IndicatorRequest> parsed;
    for (const QString& raw : text.split(u',')) {
        const QString item = raw.trimmed();
        bool isNumber = false;
        item.toInt(&isNumber);
        // A number is joined only if the item before already has params. In "X,5" the 5 is looked
        // up as an indicator name instead.
        if (isNumber && !parsed.empty() && !parsed.back().params.isEmpty()) {
            parsed.back().params += u',' + item;
            continue;
        }
        const qsizetype colon = item.indexOf(u':');
        // With no colon the index is -1, for which left returns the whole item.
        IndicatorRequest r{item.left(colon).trimmed().toUpper(),
                           colon < 0 ? QString() : item.mid(colon + 1).trimmed()};
        // Empty items, as from empty text or a doubled comma, are refused here too.
        if (r.name.isEmpty() || !analysis::FindCalculation(r.name)) {
            error = QStringLiteral("Unknown indicator %1; the indicators are %2.")
                        .arg(item.left(colon), analysis::BuiltinIndicatorNames().join(QStringLiteral(", ")));
            return false;
        }
        if (colon >= 0) {
            bool ok = false;
            // At this point params holds just the first number, as later ones have been checked
            // before they are joined. A colon with nothing after it fails here.
            r.params.toInt(&ok);
            if (!ok) {
                error = QStringLiteral("The params of %1 must be integers separated by commas.").arg(r.name);
                return false;
            }
        }
        parsed.push_back(r);
    }
    into = std::move(parsed);
    return true;
}

// Alternates between asking for what the window lacks and trying to build it, since one round of
// requests may not bring enough history. Bars are handed out only on success; failures return 1
// and leave out as it was.
int LoadChartBars(CliSession& s, const QString& code, const KLineOptions& o, std::vector<ChartBar>& out,
                  QString& error)
{
    std::vector<SecurityRecord> records;
    if (!resolve(s, {code}, records, error))
        return 1;
    const SecurityRecord& r = records.front();
    // As the quotation host does: the security shown is the one whose daily pages are stored.
    s.store().setShownSecurity(SecurityId{r.market, r.base.code});

    store::KLineWindow window;
    window.market = r.market;
    window.code = r.base.code;
    window.periodCommand = o.periodCommand;
    window.adjustCommand = o.adjustCommand;
    // The window is the half-open range from 0 to count, so a count of 100 covers positions 0 to
    // 99.
    window.windowFirst = 0;
    window.windowEnd = o.count;
    store::DataSeries<ChartBar> bars;
    bool built = false;
    // The limit ends the loop even if the server keeps answering without the window ever becoming
    // complete.
    for (int round = 0; round < 400 && !built; ++round) {
        const store::LoadResult sent = store::LoadBars(s.store(), s.sender(), window);
        // With nothing sent there is no answer to wait for, so the build is tried straight away.
        if ((sent.daily || sent.intraday || sent.exRights) && !s.Barrier()) {
            error = QStringLiteral("The quote server did not send the K-lines.");
            return 1;
        }
        built = store::BuildChartBars(s.store(), window, bars);
        // No bar pages were requested and the build still failed, so another round would not bring
        // more. A request for exRights alone does not count here, as it adds no bars.
        if (!built && !sent.daily && !sent.intraday) {
            error = QStringLiteral("The quote server has not enough K-line history for %1.").arg(code);
            return 1;
        }
    }
    if (!built) {
        error = QStringLiteral("The K-line history of %1 did not arrive in time.").arg(code);
        return 1;
    }
    std::lock_guard lock(bars);
    // The series may hold fewer bars than asked for or more; the smaller number keeps At within
    // range.
    const int shown = std::min(o.count, int(bars.Count()));
    out.clear();
    for (int i = 0; i < shown; ++i)
        out.push_back(*bars.At(i));
    return 0;
}

int KLineCommand(CliSession& s, const QString& code, const KLineOptions& o, QTextStream& out, QString& error)
{
    std::vector<ChartBar> bars;
    // A nonzero code is passed on as it is, with the error LoadChartBars has set.
    if (const int rc = LoadChartBars(s, code, o, bars, error))
        return rc;

    // Over the bars shown only, as the chart computes over the bars it holds.
    std::vector<store::CsvColumn> columns;
    // With no bars the calculation is skipped, and the rows are written without indicator columns.
    if (!o.indicators.empty() && !bars.empty()) {
        analysis::IndicatorTable table;
        analysis::CreateBuiltinIndicators(table);
        analysis::BarColumns series;
        series.Assign(bars);
        analysis::Scratch scratch;
        for (const IndicatorRequest& r : o.indicators) {
            analysis::IndicatorDef& def = analysis::FindIndicator(table, r.name);
            // Set for every request, because def belongs to the table shared by the whole loop.
            // Otherwise an indicator listed twice, first with params and then without, would keep
            // the first ones the second time.
            def.params = r.params.isEmpty() ? analysis::DefaultParams(r.name) : r.params;
            for (analysis::IndicatorLine& line : def.lines)
                line.values.clear(); // EMA keeps lines already full
            if (!analysis::CalculateIndicator(table, r.name, series, scratch)) {
                error = QStringLiteral("Unknown indicator %1.").arg(r.name);
                return 2;
            }
            for (std::size_t k = 0; k < def.lines.size(); ++k) {
                const analysis::IndicatorLine& line = def.lines[k];
                // A line without a name is numbered from 1: the first such line of X becomes X.1
                // if it is also the first line.
                columns.push_back({r.name + u'.' + (line.name.isEmpty() ? QString::number(k + 1) : line.name),
                                   line.values});
            }
        }
    }

    // A period with a positive number of minutes is intraday, and the flag passes that on to the
    // row builder.
    writeRows(out, store::KLineCsvRows(bars, store::PeriodMinutes(o.periodCommand) > 0, columns));
    return 0;
}

// Loads the formula before the bars, so a file that does not load is reported without asking the
// server for anything.
int FormulaCommand(CliSession& s, const QString& path, const QString& code, const KLineOptions& o,
                   QTextStream& out, QString& error)
{
    analysis::FormulaEngine engine;
    if (!engine.valid() || !engine.LoadFile(path)) {
        error = QStringLiteral("The formula %1 did not load: %2").arg(path, engine.lastError());
        return 1;
    }
    std::vector<ChartBar> bars;
    if (const int rc = LoadChartBars(s, code, o, bars, error))
        return rc;
    engine.Run(bars);
    // Checked before any output, so a run that stopped midway does not leave partial columns that
    // look like a result.
    if (!engine.lastRunComplete()) {
        error = QStringLiteral("The formula %1 failed: %2").arg(path, engine.lastError());
        return 1;
    }

    std::vector<store::CsvColumn> columns;
    // The columns need values newest first, hence the second call by name instead of the values
    // from Outputs.
    for (const auto& [name, values] : engine.Outputs())
        columns.push_back({QString::fromStdString(name), engine.OutputNewestFirst(name)});
    writeRows(out, store::KLineCsvRows(bars, store::PeriodMinutes(o.periodCommand) > 0, columns,
                                       store::BarFields::CloseOnly));
    return 0;
}

// Fetches page after page into the store's series and writes it once at the end, so a failed page
// leaves no partial output.
int TicksCommand(CliSession& s, const QString& code, QTextStream& out, QString& error)
{
    std::vector<SecurityRecord> records;
    if (!resolve(s, {code}, records, error))
        return 1;
    const SecurityRecord& r = records.front();
    store::TickSeries& series = s.store().Ticks(r.market, r.base.code);
    // Locks only for the count. The lock must not be held across Barrier, which waits for handlers
    // that may need the same series.
    const auto held = [&] {
        std::lock_guard lock(series);
        return series.Count();
    };
    // Pages of 5000 until one comes back short.
    for (;;) {
        const std::int32_t before = held();
        // The number of ticks already held serves as the start of the next page, so ticks in the
        // store from earlier are not asked for again.
        RequestTicks(s.sender(), r.market, r.base.code, before);
        if (!s.Barrier()) {
            error = QStringLiteral("The quote server did not send the ticks.");
            return 1;
        }
        const std::int32_t after = held();
        // With pages of 5000, counts of 5000, 10000 and 12300 stop at the third, since 12300
        // leaves a remainder of 2300. At exactly 10000 one more request is needed; it adds
        // nothing, and the unchanged count ends the loop.
        if (after == before || after % kTickPage != 0)
            break;
    }
    writeRow(out, {QStringLiteral("time"), QStringLiteral("side"), QStringLiteral("price"),
                   QStringLiteral("amount"), QStringLiteral("volume")});
    std::lock_guard lock(series);
    for (std::int32_t i = 0; i < series.Count(); ++i) {
        const TickRecord t = *series.At(i);
        // The time is packed as decimal digits: 93005 gives 9, then 930 % 100 = 30, then 5,
        // written as 09:30:05. A side of 0 becomes a dash, as a null character would spoil the
        // text.
        writeRow(out, {QStringLiteral("%1:%2:%3")
                           .arg(t.time / 10000, 2, 10, QLatin1Char('0'))
                           .arg(t.time / 100 % 100, 2, 10, QLatin1Char('0'))
                           .arg(t.time % 100, 2, 10, QLatin1Char('0')),
                       QString(QLatin1Char(t.side ? t.side : '-')), num(t.price), num(t.amount),
                       QString::number(t.volume)});
    }
    return 0;
}

// A negative market asks for all markets, and a category of 0 asks for A shares, unlike
// ListCommand, where 0 means no filter.
int RankingCommand(CliSession& s, const ListOptions& o, QTextStream& out, QString& error)
{
    RequestRanking(s.sender(), kRankingTop, o.market < 0 ? kAllMarkets : std::uint8_t(o.market),
                   o.category ? o.category : kKindAShare, kRankingTopCount);
    if (!s.Barrier()) {
        error = QStringLiteral("The quote server did not send the rankings.");
        return 1;
    }
    static const char* const kTitles[] = {"当日涨幅", "当日跌幅", "五分钟涨幅", "五分钟跌幅", "委比前",
                                          "委比后",   "震幅",     "量比",       "总成交金额"};
    writeRow(out, {QStringLiteral("ranking"), QStringLiteral("position"), QStringLiteral("code"),
                   QStringLiteral("market"), QStringLiteral("name"), QStringLiteral("prev_close"),
                   QStringLiteral("last"), QStringLiteral("value")});
    store::RankSeries& top = s.store().Ranking(store::kRankTopKey);
    std::lock_guard lock(top);
    for (std::int32_t i = 0; i < top.Count(); ++i) {
        const RankEntry e = *top.At(i);
        float figures[3];
        // Copied bytewise, which works whatever the alignment of the figures in the wire record.
        std::memcpy(figures, e.wire.figures, sizeof figures);
        SecurityRecord identity{};
        // Only the identity prefix is filled and the rest stays zero, so nothing beyond the
        // prefix, such as quotes, may be read from this record. The name is used only if the entry
        // is resolved.
        std::memcpy(&identity, e.identity, kIdentityPrefixSize);
        // The lists lie one after another in the series, each kRankingTopCount entries long. The
        // quotient picks the list and the remainder plus 1 the position, so entry kRankingTopCount
        // is position 1 of the second list.
        const int list = i / kRankingTopCount;
        // A list beyond the nine titles shows its number, which also keeps the index inside
        // kTitles.
        writeRow(out, {list < 9 ? QString::fromUtf8(kTitles[list]) : QString::number(list),
                       QString::number(i % kRankingTopCount + 1), code6(e.wire.code),
                       marketName(e.wire.market), e.resolved ? nameOf(identity) : QString(), num(figures[0]),
                       num(figures[1]), num(figures[2])});
    }
    return 0;
}

int WatchlistGetCommand(CliSession& s, QTextStream& out, QString& error)
{
    DownloadWatchlist(s.sender());
    if (!s.Barrier()) {
        error = QStringLiteral("The quote server did not send the watchlist.");
        return 1;
    }
    writeRow(out, {QStringLiteral("code"), QStringLiteral("market"), QStringLiteral("name")});
    for (const WatchItem& item : s.store().area().Watchlist()) {
        const std::optional<SecurityRecord> r = s.store().Security(item.market, item.code);
        // An item the security tables do not know keeps its row, with an empty name.
        writeRow(out, {code6(item.code), marketName(item.market), r ? nameOf(*r) : QString()});
    }
    return 0;
}

int WatchlistPutCommand(CliSession& s, const QStringList& codes, QTextStream& out, QString& error)
{
    std::vector<SecurityRecord> records;
    if (!resolve(s, codes, records, error))
        return 1;
    const std::vector<WatchItem> items = watchItems(records);
    // A refusal here comes before the wait, so a list that is too long is reported at once.
    if (!UploadWatchlist(s.sender(), items)) {
        error = QStringLiteral("The watchlist is too long for one upload.");
        return 1;
    }
    // Barrier covers the handler, but the result reaches the session as a window message through
    // the event loop and may come a little later; hence the further wait of up to five seconds.
    if (!s.Barrier() || !s.WaitFor([&] { return s.uploadResult().has_value(); }, std::chrono::seconds(5))) {
        error = QStringLiteral("The quote server did not answer the watchlist upload.");
        return 1;
    }
    writeRow(out, {QStringLiteral("result"), QStringLiteral("count")});
    // Written before the result is judged, so a refused upload still shows its result code in the
    // output, beside the error and the return value 1. Only a result of 1 counts as success.
    writeRow(out, {QString::number(*s.uploadResult()), QString::number(items.size())});
    if (*s.uploadResult() != 1) {
        error = QStringLiteral("The quote server refused the watchlist (result %1).").arg(*s.uploadResult());
        return 1;
    }
    return 0;
}

} // namespace cli
