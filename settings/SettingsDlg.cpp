/*
 * Shows the colour schemes of a folder and stores the user's choice. The theme page reads ID and
 * name from each scheme file into a map and fills the list from it, and ChosenId turns the
 * selected row back into an ID through the same map. On OK the dialog writes a changed ID to the
 * config file, updates the settings in memory and then notifies the main window.
 */
#include "settings/SettingsDlg.h"

#include "foundation/AppSettings.h"
#include "foundation/IniFile.h"
#include "platform/DialogUnits.h"
#include "protocol/MessageTypes.h"
#include "settings/FontCache.h"
#include "settings/SettingsIds.h"

#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace settings {

CSettingsDlg_Theme::CSettingsDlg_Theme(const QString& schemeFolder, int currentId, QWidget* parent)
    : QWidget(parent), m_list(new QListWidget(this))
{
    setProperty("dialogId", IDD_SETTINGS_THEME);
    m_list->setProperty("controlId", IDC_THEME_LIST);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(platform::DluToPixelsX(4), platform::DluToPixelsY(4),
                               platform::DluToPixelsX(4), platform::DluToPixelsY(4));
    layout->addWidget(m_list);

    const QDir dir(schemeFolder);
    for (const QString& name : dir.entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name)) {
        const QString path = dir.filePath(name);
        const int id = foundation::ParseDecimal(
            foundation::IniFile::readValue(path, QStringLiteral("Schema"), QStringLiteral("ID")));
        // The first file with an ID wins, which is also the file CColorScheme::LoadSchemeFrom
        // stops at, so the name shown belongs to the scheme that gets loaded.
        m_schemes.try_emplace(
            id, foundation::IniFile::readValue(path, QStringLiteral("Schema"), QStringLiteral("Name")));
    }
    // The map runs in ascending ID order, so row n is its nth entry. ChosenId depends on this:
    // sorting or filtering the list widget would break the match.
    for (const auto& [id, schemeName] : m_schemes) {
        m_list->addItem(schemeName);
        if (id == currentId)
            m_list->setCurrentRow(m_list->count() - 1);
    }
}

std::optional<int> CSettingsDlg_Theme::ChosenId() const
{
    if (m_schemes.empty())
        return std::nullopt;
    const int row = m_list->currentRow();
    auto it = m_schemes.begin();
    // With IDs 1, 4 and 7, row 2 gives 7. Row -1, meaning no selection, stays on the first entry.
    if (row > 0 && row < int(m_schemes.size()))
        std::advance(it, row);
    return it->first;
}

CSettingsDlg::CSettingsDlg(foundation::CAppSettings& settings, platform::TargetHandle mainWindow,
                           QWidget* parent)
    : QDialog(parent), m_settings(settings), m_mainWindow(mainWindow), m_tabs(new QTabWidget(this)),
      m_theme(nullptr)
{
    setProperty("dialogId", IDD_SETTINGS);
    setWindowTitle(QStringLiteral("系统设定"));
    setFont(MakeFont(12, false, QStringLiteral("MS Shell Dlg")));
    setFixedSize(platform::DluSize(220, 150));

    m_tabs->setProperty("controlId", IDC_SETTINGS_TAB);
    m_tabs->setGeometry(platform::DluRect(7, 7, 206, 112));
    // Created without a parent; addTab below hands the page to the tab widget, which then owns it.
    m_theme =
        new CSettingsDlg_Theme(settings.filePath(QStringLiteral("ColorSchema")), settings.colorScheme());
    m_tabs->addTab(m_theme, QStringLiteral("界面风格"));

    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setGeometry(platform::DluRect(109, 127, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CSettingsDlg::accept);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setGeometry(platform::DluRect(163, 127, 50, 14));
    connect(cancel, &QPushButton::clicked, this, &CSettingsDlg::reject);
}

void CSettingsDlg::accept()
{
    const std::optional<int> id = m_theme->ChosenId();
    // Nothing is written or posted when the choice is unchanged. If no file has the current ID, no
    // row is preselected and OK stores the first scheme's ID.
    if (id && *id != m_settings.colorScheme()) {
        m_settings.WriteValue(QStringLiteral("Config.ini"), QStringLiteral("Config"),
                              QStringLiteral("ColorSchema"), QString::number(*id));
        // Must come before the post, because CColorScheme::LoadScheme takes the ID from the
        // settings when the scheme is reloaded.
        m_settings.SetColorScheme(*id);
        platform::MessageTarget::postTo(m_mainWindow, protocol::UM_DATA_CHANGED, kDataChangedScheme, 0);
    }
    QDialog::accept();
}

} // namespace settings
