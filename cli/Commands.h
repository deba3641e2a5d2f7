#pragma once
// The commands of tulve-cli: each runs over a logged-in session and writes CSV, a header line
// first, to out. Main thread.

#include "cli/CliSession.h"
#include "protocol/Records.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <optional>
#include <vector>

namespace cli {

// A security as given on the command line: "600000", "sh600000" or "sz000001". A bare code
// takes its market from the code (600000 and above Shanghai).
std::optional<protocol::SecurityId> ParseCode(const QString& text);

// One CSV field, quoted when it holds a comma, a quote or a line break.
QString CsvField(const QString& text);

struct ListOptions
{
    int market = -1;           // -1 both
    std::uint8_t category = 0; // 0 any
};

// An indicator asked for on the command line; empty params take the built-in defaults.
struct IndicatorRequest
{
    QString name;
    QString params;
};

struct KLineOptions
{
    int periodCommand = 0;
    int count = 0;
    int adjustCommand = 0;
    std::vector<IndicatorRequest> indicators; // further columns of kline
};

// Parses "MACD,KDJ:9,3,3,RSI": names of built-in indicators, each optionally followed by ":" and
// its comma-separated integer params. False and a sentence in error for an unknown name or a bad
// param.
bool ParseIndicators(const QString& text, std::vector<IndicatorRequest>& into, QString& error);

// The bars of a security for the window of o (period, count, adjust), newest first, at most
// o.count of them; fetched over the session as the chart does. 0, or non-zero with error set.
int LoadChartBars(CliSession& s, const QString& code, const KLineOptions& o,
                  std::vector<protocol::ChartBar>& bars, QString& error);

// Each returns 0 on success; on failure it puts a sentence in error and returns non-zero.
int ListCommand(CliSession& s, const ListOptions& o, QTextStream& out, QString& error);
int QuotesCommand(CliSession& s, const QStringList& codes, QTextStream& out, QString& error);
int KLineCommand(CliSession& s, const QString& code, const KLineOptions& o, QTextStream& out, QString& error);
// Runs the formula file over the bars of o and writes date, close and each output, newest bar last.
int FormulaCommand(CliSession& s, const QString& path, const QString& code, const KLineOptions& o,
                   QTextStream& out, QString& error);
int TicksCommand(CliSession& s, const QString& code, QTextStream& out, QString& error);
// The top lists of a market (-1 both) and category (0: A shares).
int RankingCommand(CliSession& s, const ListOptions& o, QTextStream& out, QString& error);
int WatchlistGetCommand(CliSession& s, QTextStream& out, QString& error);
int WatchlistPutCommand(CliSession& s, const QStringList& codes, QTextStream& out, QString& error);

} // namespace cli
