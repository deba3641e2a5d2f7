/*
 * Turns what a K-line chart shows into CSV rows and writes them to a chosen file. The path comes
 * from the chooser or the dialog; write then passes it to WriteTo, which builds the rows at that
 * moment, and reports a failure. The indicator values are copied from the store's indicator table,
 * not worked out again here.
 */
#include "ui/workbench/ChartExport.h"

#include "store/BarAssembly.h"
#include "store/ChartCsv.h"
#include "store/MarketStore.h"
#include "ui/charts/IndexWnd.h"
#include "ui/charts/KLineWnd.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include <algorithm>

namespace workbench {

std::vector<QStringList> ChartExportRows(ui::CKLineWnd& chart)
{
    const std::span<const protocol::ChartBar> all = chart.bars();
    // A window end before its start counts as empty; unclamped, the negative width would turn into
    // a huge size_t below.
    const int window = std::max(0, chart.windowEnd() - chart.windowFirst());
    const std::size_t shown = std::min(all.size(), std::size_t(window));
    const std::span<const protocol::ChartBar> bars = all.first(shown);

    // The lines in the order the panes show them, each indicator once.
    const ui::CIndexWnd* pane = chart.indexWnd();
    // Without an indicator pane the price average is taken to be MA.
    QStringList keys{pane && pane->overlay() == 1 ? QStringLiteral("EMA") : QStringLiteral("MA"),
                     QStringLiteral("VOLMA")};
    // The selected tab may name an indicator already in the list; adding it again would double its
    // columns.
    if (pane && !pane->SelectedKey().isEmpty() && !keys.contains(pane->SelectedKey()))
        keys << pane->SelectedKey();

    const analysis::IndicatorTable& table = chart.store().area().klineIndicators;
    std::vector<store::CsvColumn> columns;
    for (const QString& key : keys) {
        const analysis::IndicatorDef* def = table.Get(key);
        if (!def)
            continue;
        const QString name = def->name.isEmpty() ? key : def->name;
        for (std::size_t k = 0; k < def->lines.size(); ++k) {
            const analysis::IndicatorLine& line = def->lines[k];
            // Cut to the bars shown, and no further than the line reaches: 100 bars and a line of
            // 60 values copy 60.
            std::vector<float> values(line.values.begin(),
                                      line.values.begin() +
                                          std::ptrdiff_t(std::min(shown, line.values.size())));
            columns.push_back({name + u'.' + (line.name.isEmpty() ? QString::number(k + 1) : line.name),
                               std::move(values)});
        }
    }
    return store::KLineCsvRows(bars, store::PeriodMinutes(chart.periodCommand()) > 0, columns);
}

bool CChartDataExport::WriteTo(const QString& path, ui::CKLineWnd& chart)
{
    return store::WriteCsvFile(path, ChartExportRows(chart));
}

void CChartDataExport::write(QWidget* parent, const QString& path, ui::CKLineWnd& chart)
{
    if (WriteTo(path, chart))
        return;
    const QString text = QStringLiteral("无法写入 %1").arg(path);
    if (m_message)
        m_message(text);
    else
        QMessageBox::warning(parent, QStringLiteral("导出数据"), text);
}

void CChartDataExport::Start(QWidget* parent, ui::CKLineWnd& chart)
{
    // A chooser answers at once and the dialog is skipped; an empty path ends the export without a
    // message.
    if (m_chooseFile) {
        if (const QString path = m_chooseFile(); !path.isEmpty())
            write(parent, path, chart);
        return;
    }
    // Asked without a nested event loop: the data notices keep arriving meanwhile, and the file
    // gets what the chart shows when it is chosen.
    auto* dialog =
        new QFileDialog(parent, QStringLiteral("导出数据"), QDir::home().filePath(QStringLiteral("K线.csv")),
                        QStringLiteral("CSV (*.csv)"));
    // The dialog deletes itself once closed, so no pointer to it is kept.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    // The handler holds this object, the parent and the chart by address: they have to live for as
    // long as the dialog can still report a file.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [this, parent, &chart](const QString& path) { write(parent, path, chart); });
    dialog->open();
}

} // namespace workbench
