#pragma once
// CStatisticsDlg: the modeless "统计" dialog that summarises a range of K-line chart bars the user
// dragged out. Owned by the K-line chart, created hidden and filled each time it is shown.
// IntervalFigures is the arithmetic, kept apart so it runs without a window. UI thread.

#include "protocol/Records.h"

#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

class QLineEdit;

namespace ui {

// The figures of the bars statTo (the oldest) down to statFrom (the newest), chart-series
// indices, newest bar first.
struct IntervalFigures
{
    std::int32_t startDate = 0; // the oldest bar's
    std::int32_t endDate = 0;   // the newest bar's
    float open = 0;             // the oldest bar's
    float close = 0;            // the newest bar's
    float high = 0;
    float low = 0;
    std::int64_t volume = 0; // lots
    double amount = 0;       // yuan
    float change = 0;
    float changePercent = 0; // 0 when the open is 0
    float turnover = 0;      // mean of the bars' turnover, percent
    int bars = 0;
};

// False (figures untouched) unless 0 <= statFrom < statTo < bars.size().
bool ComputeIntervalFigures(std::span<const protocol::ChartBar> bars, int statFrom, int statTo,
                            IntervalFigures& out);

// The texts of the fields, by control id order 1000..1010.
struct IntervalTexts
{
    QString startDate, endDate, open, high, close, low, volume, amount, change, changePercent, turnover;
};
IntervalTexts FormatIntervalFigures(const IntervalFigures& f);
// "%Y/%m/%d" of a date YYYYMMDD; empty when it is no calendar date.
QString FormatStatDate(std::int32_t date);

class CStatisticsDlg : public QDialog
{
public:
    explicit CStatisticsDlg(QWidget* parent = nullptr);

    // Takes a copy of the interval to summarise on the next show (chart-series indices into bars).
    void SetInterval(std::span<const protocol::ChartBar> bars, int statFrom, int statTo);
    int statFrom() const { return m_statFrom; }
    int statTo() const { return m_statTo; }

    // The read-only field of a control id (1000..1010), null for other ids.
    QLineEdit* Field(int id) const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void Fill();

    std::vector<protocol::ChartBar> m_bars; // the whole series up to statTo
    int m_statFrom = 0;
    int m_statTo = 0;
    std::array<QLineEdit*, 11> m_fields{};
};

} // namespace ui
