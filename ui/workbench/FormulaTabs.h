#pragma once
// CFormulaTabs: the formula files of a folder as tabs of the indicator pane, after the built-in
// ones: one tab per file, named by the file, each output drawn as a line. Owned by the quotation
// canvas; user-interface thread only.

#include "ui/charts/IndexWnd.h"
#include "workbench/SeriesFormula.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace workbench {

class CFormulaTabs : public ui::CIndicatorTabSource
{
public:
    // Loads every *.lua of the folders (in name order, a later folder's file of the same name
    // replacing an earlier one's). A file that does not load still gets its tab, which shows the
    // error.
    explicit CFormulaTabs(const QStringList& folders, const analysis::FormulaLimits& limits = {});

    QStringList Captions() const override;
    QString TableKey(int index) const override;
    QString Compute(int index, std::span<const protocol::ChartBar> bars,
                    analysis::IndicatorTable& table) override;

    int size() const { return int(m_tabs.size()); }

private:
    struct Tab
    {
        QString caption;
        QString loadError;
        std::unique_ptr<CSeriesFormula> formula;
    };
    std::vector<Tab> m_tabs;
};

} // namespace workbench
