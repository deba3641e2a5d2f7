/*
 * Checks where the program keeps its files, by laying out a fake installation in a temporary
 * folder and calling PrepareAppFolders on it. With a program folder declared writable everything
 * stays there; otherwise an app folder is built under the data home that joins the user's own
 * files with links to the shipped ones. The tests then write through that app folder with the real
 * settings, log and application classes, and look at which real file changed. Repeated calls on
 * the same homes stand for later starts, so the state left by one call is the input of the next.
 */
#include "foundation/AppFolders.h"
#include "foundation/CorvaneApp.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

using foundation::AppFolders;
using foundation::PrepareAppFolders;
using foundation::XdgHomes;
using testsupport::readAll;
using testsupport::TempDir;

namespace {

// A program folder as the package installs it, and the user's XDG folders, all in one temporary
// folder.
class PackagedLayout : public ::testing::Test
{
protected:
    // Lays out only the program side. The three homes are named but not created, so the tests can
    // tell whether PrepareAppFolders made them.
    PackagedLayout()
    {
        program = root.file(QStringLiteral("opt/tulve"));
        QDir().mkpath(program + QStringLiteral("/WebUI/images"));
        QDir().mkpath(program + QStringLiteral("/ColorSchema"));
        QDir().mkpath(program + QStringLiteral("/Formulas"));
        writeFile(program + QStringLiteral("/Config.ini"), "[Config]\nLogLevel= 5\n");
        writeFile(program + QStringLiteral("/Settings.ini"), "[Server]\nTimeout= 6\n");
        writeFile(program + QStringLiteral("/App.ini"), "[Meta]\nProvider= 1\n");
        writeFile(program + QStringLiteral("/Formulas/MA.lua"), "-- shipped\n");
        writeFile(program + QStringLiteral("/WebUI/help.htm"), "<html></html>");
        // The fourth file directly in the program folder. The first-start test counts exactly four
        // there to show that nothing was added, so another file here changes that count.
        writeFile(program + QStringLiteral("/TULVE"), "");
        homes.dataHome = root.file(QStringLiteral("home/data"));
        homes.configHome = root.file(QStringLiteral("home/config"));
        homes.stateHome = root.file(QStringLiteral("home/state"));
    }

    // ASSERT_TRUE returns from this helper only, which is why it has to be void; the calling test
    // carries on with the failure recorded. Opening a path that is a link writes to the link's
    // target.
    static void writeFile(const QString& path, const QByteArray& content)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    // The false says that the program folder is not writable, although the temporary one is: the
    // flag decides, not the real permissions. program is read at each call, so a test can point it
    // elsewhere between two starts.
    AppFolders prepare() { return PrepareAppFolders(program, false, homes); }

    TempDir root;
    QString program;
    XdgHomes homes;
};

TEST(XdgHomesTest, UnsetEmptyOrRelativeVariablesFallBackToHome)
{
    struct Case
    {
        QString value;
        QString data, config, state;
    } cases[] = {
        {QString(), QStringLiteral("/h/.local/share"), QStringLiteral("/h/.config"),
         QStringLiteral("/h/.local/state")},
        {QStringLiteral("relative/x"), QStringLiteral("/h/.local/share"), QStringLiteral("/h/.config"),
         QStringLiteral("/h/.local/state")},
        {QStringLiteral("/x"), QStringLiteral("/x"), QStringLiteral("/x"), QStringLiteral("/x")},
    };
    for (const Case& c : cases) {
        // The lookup ignores the variable's name, so all three variables have the same value in
        // each case. Only an absolute path is taken over as it is; a relative one gives the same
        // defaults under the home folder as no value.
        const XdgHomes homes = XdgHomes::From([&c](const char*) { return c.value; }, QStringLiteral("/h"));
        EXPECT_EQ(homes.dataHome, c.data) << c.value.toStdString();
        EXPECT_EQ(homes.configHome, c.config) << c.value.toStdString();
        EXPECT_EQ(homes.stateHome, c.state) << c.value.toStdString();
    }
}

TEST(AppFoldersTest, ReadOnlyFolderIsNotWritable)
{
    TempDir dir;
    EXPECT_TRUE(foundation::IsFolderWritable(dir.path()));
    EXPECT_FALSE(foundation::IsFolderWritable(dir.file(QStringLiteral("missing"))));
    // Root is not held back by permission bits, so the last check would fail for it. The two
    // checks above still count before the skip.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder";
    // The execute bit stays so that the folder can still be entered; only writing is taken away.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_FALSE(foundation::IsFolderWritable(dir.path()));
    // Gives the write permission back so that the temporary folder can be removed.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(PackagedLayout, WritableProgramFolderKeepsEverythingBesideIt)
{
    // With true the homes are left alone altogether: not even empty folders may appear there.
    const AppFolders f = PrepareAppFolders(program, true, homes);
    EXPECT_FALSE(f.perUser);
    EXPECT_TRUE(f.updateCheckEnabled());
    EXPECT_EQ(f.appDir, program);
    EXPECT_FALSE(QFileInfo::exists(homes.dataHome));
    EXPECT_FALSE(QFileInfo::exists(homes.configHome));
    EXPECT_FALSE(QFileInfo::exists(homes.stateHome));
}

TEST_F(PackagedLayout, FirstStartLaysOutThePerUserFolders)
{
    const AppFolders f = prepare();
    EXPECT_TRUE(f.perUser);
    // The update check goes with the layout: off with per-user folders, on when the program folder
    // is writable.
    EXPECT_FALSE(f.updateCheckEnabled());
    EXPECT_TRUE(f.problem.isEmpty()) << f.problem.toStdString();
    EXPECT_EQ(f.appDir, homes.dataHome + QStringLiteral("/tulve"));
    EXPECT_EQ(f.dataDir, f.appDir);
    EXPECT_EQ(f.configDir, homes.configHome + QStringLiteral("/tulve"));
    EXPECT_EQ(f.stateDir, homes.stateHome + QStringLiteral("/tulve"));

    // Config.ini is the user's own copy, reached from the app folder.
    EXPECT_EQ(readAll(f.configDir + QStringLiteral("/Config.ini")), "[Config]\nLogLevel= 5\n");
    // canonicalFilePath resolves links, so equal results mean one and the same file on disk. It is
    // empty for a missing file; the read just above shows that this one exists.
    EXPECT_EQ(QFileInfo(f.appDir + QStringLiteral("/Config.ini")).canonicalFilePath(),
              QFileInfo(f.configDir + QStringLiteral("/Config.ini")).canonicalFilePath());
    // Settings.ini and App.ini stay the shipped ones until the user has a copy.
    EXPECT_EQ(QFileInfo(f.appDir + QStringLiteral("/Settings.ini")).canonicalFilePath(),
              QFileInfo(program + QStringLiteral("/Settings.ini")).canonicalFilePath());
    // Formulas are the user's to change; the read-only parts come from the program folder.
    EXPECT_FALSE(QFileInfo(f.appDir + QStringLiteral("/Formulas")).isSymLink());
    // The formulas are copied into a real folder, so an edit there cannot reach the shipped file.
    EXPECT_EQ(readAll(f.appDir + QStringLiteral("/Formulas/MA.lua")), "-- shipped\n");
    EXPECT_EQ(readAll(f.appDir + QStringLiteral("/WebUI/help.htm")), "<html></html>");
    EXPECT_TRUE(QFileInfo(f.appDir + QStringLiteral("/TULVE")).isSymLink());
    EXPECT_TRUE(QFileInfo(f.appDir + QStringLiteral("/tmp")).isDir());
    EXPECT_FALSE(QFileInfo::exists(f.appDir + QStringLiteral("/Components"))); // none shipped here
    // Nothing was written beside the program.
    EXPECT_EQ(QDir(program).entryList(QDir::Files).size(), 4);
    // Masks out the read bits of group and others; both must be clear on each of the three
    // folders.
    for (const QString& dir : {f.dataDir, f.configDir, f.stateDir})
        EXPECT_EQ(QFile::permissions(dir) & (QFile::ReadOther | QFile::ReadGroup), 0) << dir.toStdString();
}

TEST_F(PackagedLayout, WritesThroughTheAppFolderLandInTheXdgFolders)
{
    const AppFolders f = prepare();
    {
        // Both objects are given the app folder and know nothing of the XDG folders. The block
        // ends them before the files are read back.
        foundation::CAppSettings settings(f.appDir);
        settings.Load();
        settings.SetPreferServer(QStringLiteral("10.0.0.1:9980"));
        foundation::RuntimeLog log(f.appDir, 5);
        ASSERT_TRUE(log.opened());
        log.write(foundation::LogLevel::Info, QStringLiteral("hello"));
    }
    // The save replaced the user's file, not the link in front of it.
    EXPECT_TRUE(QFileInfo(f.appDir + QStringLiteral("/Config.ini")).isSymLink());
    EXPECT_TRUE(readAll(f.configDir + QStringLiteral("/Config.ini")).contains("PreferServer= 10.0.0.1:9980"));
    // The shipped file keeps its content: the save must not go through to the program folder.
    EXPECT_EQ(readAll(program + QStringLiteral("/Config.ini")), "[Config]\nLogLevel= 5\n");
    EXPECT_TRUE(readAll(f.stateDir + QStringLiteral("/RuntimeLog.txt")).contains("hello"));
}

TEST_F(PackagedLayout, LaterStartsKeepTheUsersFilesAndRepairLinks)
{
    // Three starts on the same homes: the first lays out the folders, the second meets the user's
    // changes, the third a moved program folder.
    AppFolders f = prepare();
    writeFile(f.configDir + QStringLiteral("/Config.ini"), "[Server]\nPreferServer= mine:1\n");
    writeFile(f.appDir + QStringLiteral("/Formulas/MA.lua"), "-- edited\n");
    // Removes the link itself, not the folder it points to, so the next start has something to
    // link to again.
    QFile::remove(f.appDir + QStringLiteral("/WebUI")); // a link lost
    // Until now the app folder showed the shipped Settings.ini. With a copy in the config folder,
    // the next start has to show that one instead.
    writeFile(f.configDir + QStringLiteral("/Settings.ini"), "[Server]\nServerIP1= own:1\n");
    // A file the user put in place of a link.
    QFile::remove(f.appDir + QStringLiteral("/App.ini"));
    // The remove above has to come first: writing through a link would change the shipped App.ini
    // instead of putting a file of the user's own here.
    writeFile(f.appDir + QStringLiteral("/App.ini"), "[Meta]\nProvider= own\n");

    f = prepare();
    EXPECT_TRUE(f.problem.isEmpty()) << f.problem.toStdString();
    EXPECT_EQ(readAll(f.appDir + QStringLiteral("/Config.ini")), "[Server]\nPreferServer= mine:1\n");
    EXPECT_EQ(readAll(f.appDir + QStringLiteral("/Formulas/MA.lua")), "-- edited\n");
    EXPECT_EQ(readAll(f.appDir + QStringLiteral("/WebUI/help.htm")), "<html></html>");
    EXPECT_EQ(readAll(f.appDir + QStringLiteral("/Settings.ini")), "[Server]\nServerIP1= own:1\n");
    EXPECT_EQ(readAll(f.appDir + QStringLiteral("/App.ini")), "[Meta]\nProvider= own\n");

    // The program folder moved (a reinstall elsewhere): the links follow it.
    const QString moved = root.file(QStringLiteral("usr/lib/tulve"));
    // Creates only the parent, because the rename makes the last folder itself.
    QDir().mkpath(root.file(QStringLiteral("usr/lib")));
    ASSERT_TRUE(QDir().rename(program, moved));
    // prepare() reads this member, so the next start sees the new place while the links still lead
    // to the old one, which no longer exists.
    program = moved;
    f = prepare();
    EXPECT_EQ(readAll(f.appDir + QStringLiteral("/WebUI/help.htm")), "<html></html>");
    // A link still leading to the old place would resolve to an empty string and fail here.
    EXPECT_EQ(QFileInfo(f.appDir + QStringLiteral("/TULVE")).canonicalFilePath(),
              QFileInfo(moved + QStringLiteral("/TULVE")).canonicalFilePath());
}

TEST_F(PackagedLayout, UnwritableHomeIsReportedAndTheRunGoesOn)
{
    QDir().mkpath(root.file(QStringLiteral("home")));
    // A plain file at the data home makes it impossible to create a folder below it. This works
    // for root too, which a permission change would not.
    writeFile(root.file(QStringLiteral("home/data")), "a file where a folder should be");
    const AppFolders f = prepare();
    EXPECT_TRUE(f.perUser);
    // The failure comes back as text in problem, and the call still returns folders marked
    // per-user.
    EXPECT_FALSE(f.problem.isEmpty());
}

// The application object in per-user folders: the log goes to the state folder, says once that
// the update check is off, and a pending update is not handed to Updater (it could not install).
class PerUserApp : public foundation::CCorvaneApp
{
public:
    using CCorvaneApp::CCorvaneApp;

protected:
    // Reports success without building a window, so that InitInstance can complete in a test.
    bool CreateMainWindow() override { return true; }
    void ShowInstance() override {}
};

TEST_F(PackagedLayout, PackagedRunLogsTheUpdateCheckOffOnceAndSkipsUpdater)
{
    // The instance channel's socket lives in the temporary folder: keep it to this test.
    const QByteArray tmpBefore = qgetenv("TMPDIR");
    // Has to be set before the application object is made. The old value is kept to be put back at
    // the end.
    qputenv("TMPDIR", root.path().toLocal8Bit());
    const AppFolders f = prepare();
    // An entry with Process 0 counts as a pending update, so without the per-user rule this start
    // would have one to hand over. The Running outcome below shows that it did not.
    writeFile(f.appDir + QStringLiteral("/UpdateList.db"), R"({"a.rar":{"Process":0}})");
    {
        PerUserApp app(f, {});
        ASSERT_EQ(app.InitInstance(), 1);
        EXPECT_EQ(app.outcome(), foundation::CCorvaneApp::Outcome::Running);
        EXPECT_FALSE(app.updateCheckEnabled());
        app.ExitInstance();
    }
    const QString log = QString::fromUtf8(readAll(f.stateDir + QStringLiteral("/RuntimeLog.txt")));
    // Counts the text instead of only looking for it, because a second mention would also be
    // wrong.
    EXPECT_EQ(log.count(QString::fromUtf8(foundation::kUpdateCheckOffText)), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(f.configDir)) << log.toStdString();

    // Beside a writable program folder nothing of this is said.
    const AppFolders own = PrepareAppFolders(program, true, homes);
    {
        // The first application object is gone by now; each run has its own block. This one logs
        // beside the program, so the other run's log cannot disturb the check.
        PerUserApp app(own, {});
        ASSERT_EQ(app.InitInstance(), 1);
        EXPECT_TRUE(app.updateCheckEnabled());
        app.ExitInstance();
    }
    EXPECT_FALSE(readAll(program + QStringLiteral("/RuntimeLog.txt"))
                     .contains(QByteArray(foundation::kUpdateCheckOffText)));
    // A null value means that the variable was not set at all, which differs from set but empty,
    // so it is removed instead of set.
    if (tmpBefore.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmpBefore);
}

} // namespace
