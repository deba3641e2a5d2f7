/*
 * Turns Lua formula files into indicator tabs that run over a chart's bars. The constructor fixes
 * the tab list, so an index into Captions() fits TableKey() and Compute() for the object's
 * lifetime. Compute() runs the tab's formula and rebuilds its entry in the caller's indicator
 * table, returning an error text, or an empty string when there is none.
 */
#include "ui/workbench/FormulaTabs.h"

#include <QDir>
#include <QFileInfo>

#include <map>

namespace workbench {

CFormulaTabs::CFormulaTabs(const QStringList& folders, const analysis::FormulaLimits& limits)
{
    // The map sorts captions across folders: b.lua in the first folder and a.lua in the second
    // make a tab 0.
    std::map<QString, QString> files; // caption -> path
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList({QStringLiteral("*.lua")}, QDir::Files, QDir::Name))
            files[QFileInfo(name).completeBaseName()] = dir.filePath(name);
    }
    for (const auto& [caption, path] : files) {
        Tab tab;
        tab.caption = caption;
        tab.formula = std::make_unique<CSeriesFormula>(limits);
        if (!tab.formula->LoadFile(path))
            tab.loadError = tab.formula->lastError();
        m_tabs.push_back(std::move(tab));
    }
}

QStringList CFormulaTabs::Captions() const
{
    QStringList captions;
    for (const Tab& tab : m_tabs)
        captions << tab.caption;
    return captions;
}

QString CFormulaTabs::TableKey(int index) const
{
    // Not the bare caption: a file may be named like a built-in indicator.
    return index >= 0 && index < size() ? m_tabs[std::size_t(index)].caption + QStringLiteral(".lua")
                                        : QString();
}

QString CFormulaTabs::Compute(int index, std::span<const protocol::ChartBar> bars,
                              analysis::IndicatorTable& table)
{
    if (index < 0 || index >= size())
        return {};
    Tab& tab = m_tabs[std::size_t(index)];
    analysis::IndicatorDef& def = table.Find(TableKey(index));
    def.name = tab.caption;
    // Emptied before either error return, so a failed formula does not leave an earlier run's
    // lines in the table.
    def.params.clear();
    def.lines.clear();
    if (!tab.loadError.isEmpty())
        return tab.loadError;
    tab.formula->Run(bars);
    if (!tab.formula->lastRunComplete())
        return tab.formula->lastError();
    std::vector<std::string> names = tab.formula->OutputOrder();
    // Without a recorded order, the lines follow the iteration order of Outputs().
    if (names.empty())
        for (const auto& [name, values] : tab.formula->Outputs())
            names.push_back(name);
    for (const std::string& name : names) {
        analysis::IndicatorLine line;
        line.name = QString::fromStdString(name);
        line.values = tab.formula->OutputNewestFirst(name);
        def.lines.push_back(std::move(line));
    }
    return {};
}

} // namespace workbench
