/*
 * Turns chart bars and indicator columns into CSV text and saves it. KLineCsvRows builds plain,
 * unquoted cells, WriteCsvFile passes each row through CsvLine, and quoting happens there, so
 * cells must not be quoted beforehand.
 */
#include "store/ChartCsv.h"

#include <QSaveFile>

#include <cmath>

namespace store {

namespace {

QString num(double v, int decimals = 2)
{
    return QString::number(v, 'f', decimals);
}

QString indicatorValue(float v)
{
    // NaN and infinity become an empty cell, so an indicator without a value at a bar does not put
    // text into a numeric column.
    return std::isfinite(v) ? num(double(v), 4) : QString();
}

} // namespace

QString CsvField(const QString& text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString escaped = text;
    // Inner quotes are doubled before the outer ones are added; the other order would double those
    // too. The text a"b becomes "a""b".
    escaped.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

QString CsvLine(const QStringList& fields)
{
    QStringList quoted;
    for (const QString& f : fields)
        quoted << CsvField(f);
    return quoted.join(u',') + u'\n';
}

std::vector<QStringList> KLineCsvRows(std::span<const protocol::ChartBar> bars, bool minutes,
                                      std::span<const CsvColumn> columns, BarFields fields)
{
    std::vector<QStringList> rows;
    QStringList header{QStringLiteral("date")};
    if (minutes)
        header << QStringLiteral("time");
    if (fields == BarFields::All)
        header << QStringLiteral("open") << QStringLiteral("high") << QStringLiteral("low");
    header << QStringLiteral("close");
    if (fields == BarFields::All)
        header << QStringLiteral("volume") << QStringLiteral("amount");
    for (const CsvColumn& c : columns)
        header << c.header;
    rows.push_back(header);
    // Testing before the decrement keeps the unsigned index from wrapping and handles an empty
    // list.
    for (std::size_t i = bars.size(); i-- > 0;) { // the newest bar last
        const protocol::ChartBar& b = bars[i];
        QStringList row{QString::number(b.kline.date)};
        if (minutes)
            row << QStringLiteral("%1:%2")
                       .arg(b.time / 100, 2, 10, QLatin1Char('0'))
                       .arg(b.time % 100, 2, 10, QLatin1Char('0'));
        if (fields == BarFields::All)
            row << num(b.kline.open) << num(b.kline.high) << num(b.kline.low);
        row << num(b.kline.close);
        if (fields == BarFields::All)
            row << QString::number(b.kline.volume) << num(b.kline.amount);
        // Values share the bars' index, newest first; a column shorter than the bars leaves its
        // older cells empty.
        for (const CsvColumn& c : columns)
            row << (i < c.values.size() ? indicatorValue(c.values[i]) : QString());
        rows.push_back(std::move(row));
    }
    return rows;
}

bool WriteCsvFile(const QString& path, const std::vector<QStringList>& rows)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding.
    QByteArray text("\xEF\xBB\xBF");
    for (const QStringList& row : rows)
        text += CsvLine(row).toUtf8();
    // QSaveFile replaces the target only on commit, so a short write leaves an existing file as it
    // was.
    return file.write(text) == text.size() && file.commit();
}

} // namespace store
