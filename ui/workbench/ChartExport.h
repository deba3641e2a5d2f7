#pragma once
// CChartDataExport: "导出数据…" of the K-line chart's menu: the bars the chart shows, with the
// indicator lines it shows (the price pane's average, the volume pane's VOLMA and the indicator
// pane's tab), as CSV in tulve-cli's columns and number formats. Owned by the quotation host;
// user-interface thread only.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QWidget;

namespace ui {
class CKLineWnd;
}

namespace workbench {

// The rows of what the chart shows now: a header, then one row per bar of the window, oldest
// first; one column per shown indicator line, named "<indicator>.<line>" (the line's number
// from 1 when it has no name), holding the values the chart drew.
std::vector<QStringList> ChartExportRows(ui::CKLineWnd& chart);

class CChartDataExport
{
public:
    // Asks for a file (a file dialog over parent, without a nested event loop, unless a chooser
    // is set) and writes the chart's rows there when one is given.
    void Start(QWidget* parent, ui::CKLineWnd& chart);
    // Writes the chart's rows to path as UTF-8 with a byte-order mark; false when it cannot.
    bool WriteTo(const QString& path, ui::CKLineWnd& chart);

    // Gives the file instead of the dialog (empty: cancelled); tests.
    void setFileChooser(std::function<QString()> chooser) { m_chooseFile = std::move(chooser); }
    // Shows a failure to the user; a message box unless replaced (tests).
    void setMessageHandler(std::function<void(const QString&)> handler) { m_message = std::move(handler); }

private:
    void write(QWidget* parent, const QString& path, ui::CKLineWnd& chart);

    std::function<QString()> m_chooseFile;
    std::function<void(const QString&)> m_message;
};

} // namespace workbench
