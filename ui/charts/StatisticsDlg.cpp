/*
 * Reduces a range of chart bars to dates, prices, totals and a mean turnover, and shows them in
 * read-only fields. SetInterval only stores a copy of the bars and the range; the fields change in
 * Fill, which runs on each show event, so the interval has to be set before the dialog is shown.
 * Fill passes the figures through ComputeIntervalFigures and FormatIntervalFigures, and blanks the
 * fields when the range is refused. Control ids double as indices into m_fields, which ties the
 * field table, Field and Fill together.
 */
#include "ui/charts/StatisticsDlg.h"

#include "platform/DialogUnits.h"
#include "settings/FontCache.h"
#include "ui/charts/ChartIds.h"

#include <QDate>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

struct FieldPlace
{
    int id;
    const char16_t* label;
    int column; // 0 left, 1 right
    int row;
};

// Rows at y 9, 22, 35, 48, 61, 74; labels at x 15 and 137, edits at x 53 and 175.
constexpr FieldPlace kFields[] = {
    {IDC_STAT_START_DATE, u"开始日期", 0, 0}, {IDC_STAT_OPEN, u"开盘价", 0, 1},
    {IDC_STAT_HIGH, u"最高价", 1, 1},         {IDC_STAT_CLOSE, u"收盘价", 0, 2},
    {IDC_STAT_END_DATE, u"结束日期", 1, 0},   {IDC_STAT_LOW, u"最低价", 1, 2},
    {IDC_STAT_VOLUME, u"成交量", 0, 3},       {IDC_STAT_AMOUNT, u"成交额", 1, 3},
    {IDC_STAT_CHANGE, u"涨跌", 0, 4},         {IDC_STAT_CHANGE_PERCENT, u"涨幅", 1, 4},
    {IDC_STAT_TURNOVER, u"换手率", 0, 5},
};

} // namespace

bool ComputeIntervalFigures(std::span<const protocol::ChartBar> bars, int statFrom, int statTo,
                            IntervalFigures& out)
{
    // With 10 bars the range 2 to 9 is accepted and 2 to 10 is not; a single bar is refused too.
    if (statFrom < 0 || statTo <= statFrom || statTo >= int(bars.size()))
        return false;
    const protocol::DailyKLine oldest = bars[std::size_t(statTo)].kline;
    const protocol::DailyKLine newest = bars[std::size_t(statFrom)].kline;
    IntervalFigures f;
    f.startDate = oldest.date;
    f.endDate = newest.date;
    f.open = oldest.open;
    f.high = oldest.high;
    f.low = oldest.low;
    f.close = newest.close;
    double turnover = 0;
    for (int i = statTo; i >= statFrom; --i) {
        const protocol::DailyKLine k = bars[std::size_t(i)].kline;
        // std::max takes references; the cast hands it a temporary instead of the record's own
        // field.
        f.high = std::max(f.high, float(k.high));
        f.low = std::min(f.low, float(k.low));
        f.volume += k.volume;
        f.amount += double(k.amount);
        turnover += double(k.turnover);
    }
    // At least 2 after the check above, so the mean below cannot divide by zero.
    f.bars = statTo - statFrom + 1;
    f.change = f.close - f.open;
    // Measured from the oldest bar's open, not from the close before it: open 10 and close 12 give
    // a change of 2 and 20 percent.
    f.changePercent = f.open != 0 ? f.change / f.open * 100.0f : 0.0f;
    // The mean of the bars' turnover over the interval.
    f.turnover = float(turnover / double(f.bars));
    // Written only here, so a refused range leaves the caller's figures alone.
    out = f;
    return true;
}

// 20240315 splits into 2024, 3 and 15 and reads 2024/03/15; 0 and 20240230 give an empty text.
QString FormatStatDate(std::int32_t date)
{
    const int year = date / 10000;
    const QDate d(year, date / 100 % 100, date % 100);
    if (year < 1900 || !d.isValid())
        return {};
    return d.toString(QStringLiteral("yyyy/MM/dd"));
}

IntervalTexts FormatIntervalFigures(const IntervalFigures& f)
{
    // A value that is infinite or not a number shows as a dash.
    const auto real = [](double v, const char* format) {
        return std::isfinite(v) ? QString::asprintf(format, v) : QStringLiteral("-");
    };
    IntervalTexts t;
    t.startDate = FormatStatDate(f.startDate);
    t.endDate = FormatStatDate(f.endDate);
    t.open = real(f.open, "%.2f");
    t.high = real(f.high, "%.2f");
    t.close = real(f.close, "%.2f");
    t.low = real(f.low, "%.2f");
    t.volume = QString::number(f.volume);
    // Shown in units of 100,000,000 yuan: 250,000,000 reads 2.50亿.
    t.amount = real(f.amount / 100000000.0, "%.2f") + QStringLiteral("亿");
    t.change = real(f.change, "%.2f");
    t.changePercent = real(f.changePercent, "%.2f%%");
    t.turnover = real(f.turnover, "%.2f%%");
    return t;
}

CStatisticsDlg::CStatisticsDlg(QWidget* parent) : QDialog(parent)
{
    setProperty("dialogId", IDD_STATISTICS);
    setWindowTitle(QStringLiteral("统计"));
    setFont(settings::MakeFont(12, false, QStringLiteral("MS Shell Dlg")));
    setFixedSize(platform::DluSize(257, 128));
    for (const FieldPlace& place : kFields) {
        const int y = 9 + 13 * place.row;
        auto* label = new QLabel(QString::fromUtf16(place.label), this);
        // Two units lower and two shorter than the edit, so both end at y + 12.
        label->setGeometry(platform::DluRect(place.column == 0 ? 15 : 137, y + 2, 36, 10));
        auto* edit = new QLineEdit(this);
        edit->setReadOnly(true);
        edit->setProperty("controlId", place.id);
        edit->setGeometry(platform::DluRect(place.column == 0 ? 53 : 175, y, 66, 12));
        // kFields must name every id from IDC_STAT_START_DATE to IDC_STAT_TURNOVER once; an id
        // left out would leave a null pointer that Fill then uses.
        m_fields[std::size_t(place.id - IDC_STAT_START_DATE)] = edit;
    }
}

QLineEdit* CStatisticsDlg::Field(int id) const
{
    if (id < IDC_STAT_START_DATE || id > IDC_STAT_TURNOVER)
        return nullptr;
    return m_fields[std::size_t(id - IDC_STAT_START_DATE)];
}

void CStatisticsDlg::SetInterval(std::span<const protocol::ChartBar> bars, int statFrom, int statTo)
{
    // Copying starts at bar 0, so the indices stay valid in the copy: statTo 20 of 100 bars keeps
    // 21. A negative statTo keeps none, and one past the end keeps the whole series;
    // ComputeIntervalFigures refuses both later.
    const std::size_t end = std::min(bars.size(), std::size_t(std::max(statTo + 1, 0)));
    m_bars.assign(bars.begin(), bars.begin() + std::ptrdiff_t(end));
    m_statFrom = statFrom;
    m_statTo = statTo;
}

void CStatisticsDlg::showEvent(QShowEvent* e)
{
    Fill();
    QDialog::showEvent(e);
}

void CStatisticsDlg::Fill()
{
    IntervalFigures f;
    if (!ComputeIntervalFigures(m_bars, m_statFrom, m_statTo, f)) {
        // Blanked so that the figures of an earlier interval do not stay on show.
        for (QLineEdit* edit : m_fields)
            edit->clear();
        return;
    }
    const IntervalTexts t = FormatIntervalFigures(f);
    Field(IDC_STAT_START_DATE)->setText(t.startDate);
    Field(IDC_STAT_END_DATE)->setText(t.endDate);
    Field(IDC_STAT_OPEN)->setText(t.open);
    Field(IDC_STAT_HIGH)->setText(t.high);
    Field(IDC_STAT_CLOSE)->setText(t.close);
    Field(IDC_STAT_LOW)->setText(t.low);
    Field(IDC_STAT_VOLUME)->setText(t.volume);
    Field(IDC_STAT_AMOUNT)->setText(t.amount);
    Field(IDC_STAT_CHANGE)->setText(t.change);
    Field(IDC_STAT_CHANGE_PERCENT)->setText(t.changePercent);
    Field(IDC_STAT_TURNOVER)->setText(t.turnover);
}

} // namespace ui
