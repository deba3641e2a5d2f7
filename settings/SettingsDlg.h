#pragma once
// The settings dialog "系统设定" (dialog 154) with its one page, the scheme list "界面风格"
// (dialog 156). Opened modally by the main window; user-interface thread only.

#include "platform/MessageTarget.h"

#include <QDialog>
#include <QString>
#include <QWidget>

#include <map>
#include <optional>

class QListWidget;
class QTabWidget;

namespace foundation {
class CAppSettings;
}

namespace settings {

class CSettingsDlg_Theme : public QWidget
{
public:
    // Lists the schemes of the folder; the one with currentId is selected.
    CSettingsDlg_Theme(const QString& schemeFolder, int currentId, QWidget* parent = nullptr);

    // Scheme ID -> name; of two files with one ID the first in name order keeps its name.
    const std::map<int, QString>& schemes() const { return m_schemes; }
    QListWidget* list() const { return m_list; }
    // The selected line's scheme, or the first one when no line is selected; nothing when the
    // folder holds no scheme.
    std::optional<int> ChosenId() const;

private:
    std::map<int, QString> m_schemes;
    QListWidget* m_list;
};

class CSettingsDlg : public QDialog
{
public:
    // mainWindow receives UM_DATA_CHANGED with wParam 101 when another scheme was chosen.
    CSettingsDlg(foundation::CAppSettings& settings, platform::TargetHandle mainWindow,
                 QWidget* parent = nullptr);

    QTabWidget* tabs() const { return m_tabs; }
    CSettingsDlg_Theme* themePage() const { return m_theme; }

    // "确定": stores a changed choice in Config.ini and the settings, tells the main window, closes.
    void accept() override;

private:
    foundation::CAppSettings& m_settings;
    const platform::TargetHandle m_mainWindow;
    QTabWidget* m_tabs;
    CSettingsDlg_Theme* m_theme;
};

} // namespace settings
