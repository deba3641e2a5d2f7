/*
 * Drives the settings dialog over a temporary app folder, calling its list, accept() and reject()
 * directly without showing it. SetUp writes the scheme files and Config.ini before Load(), because
 * the dialog starts from the loaded settings; a test that rewrites Config.ini loads again.
 * Outcomes are checked in memory through the settings object, on disk through Config.ini, and
 * through the notification that reaches a recording window.
 */
#include "settings/SettingsDlg.h"

#include "foundation/AppSettings.h"
#include "foundation/IniFile.h"
#include "protocol/MessageTypes.h"
#include "settings/SettingsIds.h"
#include "tests/platform/RecordingTarget.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

using settings::CSettingsDlg;

namespace {

class SettingsDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // By file name the IDs run 5, 2, 7, 2, so the ascending order 2, 5, 7 cannot come from the
        // order of the files.
        scheme(QStringLiteral("b.ini"), 5, "五号");
        scheme(QStringLiteral("c.ini"), 2, "二号");
        scheme(QStringLiteral("d.ini"), 7, "七号");
        scheme(QStringLiteral("e.ini"), 2, "重复的二号"); // same ID as c.ini, found later
        // The blank after the equals sign is deliberate test data: a save is expected to keep it,
        // giving "ColorSchema= 7".
        dir.write(QStringLiteral("Config.ini"), "[Config]\nColorSchema= 5\n");
        appSettings.Load();
    }
    void scheme(const QString& file, int id, const char* name)
    {
        dir.write(QStringLiteral("ColorSchema/") + file,
                  "[Schema]\nID=" + QByteArray::number(id) + "\nName=" + QByteArray(name) + "\n[Color]\n");
    }
    QString configValue() const
    {
        // Reads the file again instead of asking appSettings, so a value that changed only in
        // memory is noticed. The blank before the number is not part of the result.
        return foundation::IniFile::readValue(appSettings.filePath(QStringLiteral("Config.ini")),
                                              QStringLiteral("Config"), QStringLiteral("ColorSchema"));
    }
    QByteArray configBytes() const { return testsupport::readAll(dir.file(QStringLiteral("Config.ini"))); }
    std::size_t schemeNotes() const
    {
        // Runs pending events first, so that a notification still waiting in the event loop is
        // counted.
        QCoreApplication::processEvents();
        std::size_t n = 0;
        // Each comparison adds 0 or 1; message, wParam and lParam must all match.
        for (const auto& r : mainWindow.received())
            n += r.message == protocol::UM_DATA_CHANGED && r.wParam == settings::kDataChangedScheme &&
                 r.lParam == 0;
        return n;
    }

    // Must stay ahead of appSettings, whose initializer uses dir.path(); members are built in this
    // order and destroyed in reverse.
    testsupport::TempDir dir;
    foundation::CAppSettings appSettings{dir.path()};
    platformtest::RecordingTarget mainWindow;
};

TEST_F(SettingsDlgTest, ListsSchemesInAscendingIdWithTheCurrentSelected)
{
    CSettingsDlg dlg(appSettings, mainWindow.handle());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("系统设定"));
    ASSERT_EQ(dlg.tabs()->count(), 1);
    EXPECT_EQ(dlg.tabs()->tabText(0), QStringLiteral("界面风格"));

    QListWidget* list = dlg.themePage()->list();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("二号")); // the first file with ID 2 keeps it
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("五号"));
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("七号"));
    // The saved ID 5 sits between 2 and 7, hence row 1.
    EXPECT_EQ(list->currentRow(), 1);

    QStringList buttons;
    for (const QPushButton* b : dlg.findChildren<QPushButton*>())
        buttons << b->text();
    EXPECT_TRUE(buttons.contains(QStringLiteral("确定")));
    EXPECT_TRUE(buttons.contains(QStringLiteral("取消")));
}

TEST_F(SettingsDlgTest, OkWithAnotherSchemeSavesAndTellsTheMainWindow)
{
    CSettingsDlg dlg(appSettings, mainWindow.handle());
    // Row 2 holds ID 7, while 5 is the current one.
    dlg.themePage()->list()->setCurrentRow(2);
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(appSettings.colorScheme(), 7);
    EXPECT_EQ(configValue(), QStringLiteral("7"));
    EXPECT_TRUE(configBytes().contains("ColorSchema= 7"));
    EXPECT_TRUE(testsupport::waitFor([&] { return schemeNotes() == 1; }));
}

TEST_F(SettingsDlgTest, OkWithTheCurrentSchemeChangesNothing)
{
    // Taken before the dialog exists, so a write by its constructor would show as well.
    const QByteArray before = configBytes();
    CSettingsDlg dlg(appSettings, mainWindow.handle());
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(configBytes(), before);
    EXPECT_EQ(appSettings.colorScheme(), 5);
    EXPECT_EQ(schemeNotes(), 0u);
}

TEST_F(SettingsDlgTest, NothingSelectedTakesTheFirstScheme)
{
    // No scheme has ID 42, so no row is selected. OK then takes row 0, ID 2, and treats it as a
    // real change: saved and announced.
    dir.write(QStringLiteral("Config.ini"), "[Config]\nColorSchema= 42\n");
    appSettings.Load();
    CSettingsDlg dlg(appSettings, mainWindow.handle());
    EXPECT_EQ(dlg.themePage()->list()->currentRow(), -1);
    dlg.accept();
    EXPECT_EQ(appSettings.colorScheme(), 2);
    EXPECT_EQ(configValue(), QStringLiteral("2"));
    EXPECT_TRUE(testsupport::waitFor([&] { return schemeNotes() == 1; }));
}

TEST_F(SettingsDlgTest, CancelChangesNothing)
{
    const QByteArray before = configBytes();
    CSettingsDlg dlg(appSettings, mainWindow.handle());
    // Selects ID 2 instead of 5, so that Cancel has a pending choice to drop.
    dlg.themePage()->list()->setCurrentRow(0);
    dlg.reject();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(configBytes(), before);
    EXPECT_EQ(appSettings.colorScheme(), 5);
    EXPECT_EQ(schemeNotes(), 0u);
}

TEST_F(SettingsDlgTest, WithoutSchemesOkJustCloses)
{
    // A second folder without any scheme files; the fixture's own settings play no part here. The
    // stored ID 1 must survive OK although no scheme matches it.
    testsupport::TempDir empty;
    empty.write(QStringLiteral("Config.ini"), "[Config]\nColorSchema= 1\n");
    foundation::CAppSettings other(empty.path());
    other.Load();
    CSettingsDlg dlg(other, mainWindow.handle());
    EXPECT_EQ(dlg.themePage()->list()->count(), 0);
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(other.colorScheme(), 1);
    EXPECT_EQ(schemeNotes(), 0u);
}

} // namespace
