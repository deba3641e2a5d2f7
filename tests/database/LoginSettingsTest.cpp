/*
 * Checks that login data survives the trip through the SETTINGS table and that the password is
 * sealed on the way. Typically a Login is filled and passed to SaveLoginSettings, then
 * LoadLoginSettings fills another Login that started with different values, so a field left
 * untouched shows up. Reopening the database in between proves that the values come from the file
 * and not from memory. Raw rows, the database file, the key file and the runtime log are read as
 * well, because a successful round trip says nothing about how the password was stored.
 */
#include "tests/database/DatabaseFixture.h"

#include "database/PasswordProtection.h"
#include "foundation/AppSettings.h"
#include "foundation/RuntimeLog.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace database;
using namespace databasetest;

namespace {

// The login state of the settings, filled in.
struct Login : foundation::CAppSettings
{
    // The fields belong to the base class, so they are assigned in the body; an initialiser list
    // could not name them.
    Login(const QString& appDir, QString user, QString pw, int save, int autoStartFlag) : CAppSettings(appDir)
    {
        userName = std::move(user);
        password = std::move(pw);
        savePassword = save;
        autoStart = autoStartFlag;
    }
};

// Returns the value as stored, without unsealing it. A missing row gives a null string, which
// counts as empty, so callers can test for both with isEmpty.
QString storedPassword(StockDatabase& db)
{
    const auto r = rows(db, QStringLiteral("SELECT OptValue FROM SETTINGS WHERE OptName='UserPwd'"));
    return r.empty() ? QString() : r[0][0].toString();
}

} // namespace

TEST_F(DatabaseTest, NoSettingsRowsGiveTheDefaultsAndKeepTheFields)
{
    auto db = open();
    // The flags start as the opposite of the expected defaults (0 against 1, 1 against 0), so the
    // checks below fail if the load leaves them alone.
    Login settings(appDir(), QStringLiteral("before"), QStringLiteral("secret"), 0, 1);
    db->LoadLoginSettings(settings);
    EXPECT_EQ(settings.savePassword, 1);
    EXPECT_EQ(settings.autoStart, 0);
    EXPECT_EQ(settings.userName, QStringLiteral("before"));
    EXPECT_EQ(settings.password, QStringLiteral("secret"));
}

// Names and passwords are bound, never spliced: every character survives a restart.
TEST_F(DatabaseTest, NamesAndPasswordsRoundTripThroughARestart)
{
    // The pairs cover SQL quotes, LIKE wildcards and backslashes, text that looks like parameter
    // placeholders, non-ASCII text with tabs and line breaks, and an empty password.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("o'brien"), QStringLiteral("it's")},
        {QStringLiteral("x'); DROP TABLE SETTINGS; --"), QStringLiteral("'OR'1'='1")},
        {QStringLiteral("%_\"\\;"), QStringLiteral("?1 :a @b $c")},
        {QStringLiteral("张三"), QStringLiteral("密码 with spaces\tand\nlines")},
        {QStringLiteral("user"), QString()},
    };
    for (const auto& [user, password] : cases) {
        SCOPED_TRACE(user.toStdString());
        // The temporary connection closes at the end of this statement, before the next open.
        open()->SaveLoginSettings(Login(appDir(), user, password, 1, 1));
        auto restarted = open();
        Login loaded(appDir(), QStringLiteral("other"), QStringLiteral("other"), 0, 0);
        restarted->LoadLoginSettings(loaded);
        EXPECT_EQ(loaded.userName, user);
        EXPECT_EQ(loaded.password, password);
        EXPECT_EQ(loaded.savePassword, 1);
        EXPECT_EQ(loaded.autoStart, 1);
        // OptName is the primary key, so each pass replaces the rows of the one before: still four
        // after the fifth pass.
        EXPECT_EQ(scalar(*restarted, QStringLiteral("SELECT COUNT(*) FROM SETTINGS")), 4);
    }
}

TEST_F(DatabaseTest, RememberedPasswordIsNotReadableInTheFile)
{
    const QString password = QStringLiteral("Hunter2-Secret");
    open()->SaveLoginSettings(Login(appDir(), QStringLiteral("alice"), password, 1, 0));

    auto db = open();
    const QString stored = storedPassword(*db);
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_FALSE(stored.contains(password));
    // Decoding first rules out a password that is merely Base64 encoded.
    EXPECT_FALSE(QByteArray::fromBase64(stored.toLatin1()).contains(password.toUtf8()));
    const QByteArray file = testsupport::readAll(db->path());
    EXPECT_FALSE(file.contains(password.toUtf8()));
    // SQLite can keep text as UTF-16, so the two-byte form is searched too: 14 characters make 28
    // bytes.
    EXPECT_FALSE(
        file.contains(QByteArray(reinterpret_cast<const char*>(password.utf16()), password.size() * 2)));

    // The key is the user's alone, in a folder of the user's alone.
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(keyFile()).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(keyFile()).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Each save seals anew; the key is reused, not replaced.
    const QByteArray key = testsupport::readAll(keyFile());
    db->SaveLoginSettings(Login(appDir(), QStringLiteral("alice"), password, 1, 0));
    EXPECT_NE(storedPassword(*db), stored);
    EXPECT_EQ(testsupport::readAll(keyFile()), key);

    // Another user's key (or a lost one) opens nothing.
    const QString otherKey = m_dir.file(QStringLiteral("other/TULVE/key"));
    // Sealing any text creates a key at this path, so the next check meets a valid but different
    // key, not a missing one.
    ASSERT_TRUE(ProtectPassword(QStringLiteral("x"), otherKey));
    EXPECT_FALSE(UnprotectPassword(stored, otherKey));
    EXPECT_EQ(UnprotectPassword(stored, keyFile()), password);
    QString tampered = stored;
    // The replacement always differs and stays within the Base64 alphabet. The text still decodes,
    // with bytes 7 and 8 affected, so the refusal has to come from unsealing.
    tampered[10] = tampered[10] == u'A' ? u'B' : u'A';
    EXPECT_FALSE(UnprotectPassword(tampered, keyFile()));
}

// The second sample is 60 bytes encoded as 80 characters. It decodes without error but was never
// sealed, so its shape alone must not decide how it is read.
TEST_F(DatabaseTest, ClearTextPasswordIsAcceptedAndSavedProtected)
{
    auto db = open();
    // What databases of earlier versions hold, including a text that is Base64 long enough to
    // pass for a sealed one.
    for (const QString& clear :
         {QStringLiteral("plain'pwd"), QString::fromLatin1(QByteArray(60, 'k').toBase64())}) {
        SCOPED_TRACE(clear.toStdString());
        ASSERT_TRUE(db->Execute(QStringLiteral("REPLACE INTO SETTINGS VALUES('IsSavePwd',1);")));
        ASSERT_TRUE(db->Execute(QStringLiteral("REPLACE INTO SETTINGS VALUES('UserName','bob');")));
        database::Statement put = db->Prepare(QStringLiteral("REPLACE INTO SETTINGS VALUES('UserPwd',?);"));
        ASSERT_TRUE(put);
        // The length is in bytes, two per UTF-16 unit: 18 for the nine characters of plain'pwd.
        // Parameter numbers start at 1.
        sqlite3_bind_text16(put.get(), 1, clear.utf16(), int(clear.size() * 2), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(put.get()), SQLITE_DONE);
        put.reset();

        Login settings(appDir(), {}, {}, 0, 0);
        db->LoadLoginSettings(settings);
        EXPECT_EQ(settings.password, clear);

        // The load set savePassword to 1 from the IsSavePwd row, so this save keeps the password
        // and replaces the clear text with a sealed one.
        db->SaveLoginSettings(settings);
        EXPECT_NE(storedPassword(*db), clear);
        Login reloaded(appDir(), {}, {}, 0, 0);
        open()->LoadLoginSettings(reloaded);
        EXPECT_EQ(reloaded.password, clear);
    }
}

TEST_F(DatabaseTest, ClearingRememberPasswordDeletesTheCredentials)
{
    auto db = open();
    db->SaveLoginSettings(Login(appDir(), QStringLiteral("carol"), QStringLiteral("pw"), 1, 1));
    db->SaveLoginSettings(Login(appDir(), QStringLiteral("carol"), QStringLiteral("pw"), 0, 1));
    EXPECT_EQ(
        scalar(*db, QStringLiteral("SELECT COUNT(*) FROM SETTINGS WHERE OptName IN ('UserName','UserPwd')")),
        0);
    // The 0 has to be stored as a row: with the row missing, the next load would fall back to the
    // default of 1.
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT OptValue FROM SETTINGS WHERE OptName='IsSavePwd'")), 0);
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT OptValue FROM SETTINGS WHERE OptName='IsStartOnSysUp'")), 1);

    Login settings(appDir(), QStringLiteral("typed"), QStringLiteral("typed"), 1, 0);
    db->LoadLoginSettings(settings);
    EXPECT_EQ(settings.savePassword, 0);
    EXPECT_EQ(settings.autoStart, 1);
    EXPECT_EQ(settings.userName, QStringLiteral("typed"));
    EXPECT_EQ(settings.password, QStringLiteral("typed"));
}

// Without a usable key the password is not remembered at all, rather than stored in clear.
TEST_F(DatabaseTest, PasswordIsNotStoredWhenTheKeyCannotBeMade)
{
    // A plain file stands where a folder is needed, so the key path cannot be created, whatever
    // rights the test runs with.
    const QString blocker = m_dir.write(QStringLiteral("blocker"), "not a folder");
    StockDatabase db(appDir(), platform::systemClock(), blocker + QStringLiteral("/TULVE/key"));
    db.SaveLoginSettings(Login(appDir(), QStringLiteral("dave"), QStringLiteral("pw-dave"), 1, 0));
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) FROM SETTINGS WHERE OptName='UserPwd'")), 0);
    EXPECT_EQ(
        rows(db, QStringLiteral("SELECT OptValue FROM SETTINGS WHERE OptName='UserName'"))[0][0].toString(),
        QStringLiteral("dave"));
    EXPECT_FALSE(testsupport::readAll(db.path()).contains("pw-dave"));
}

TEST_F(DatabaseTest, PasswordNeverReachesTheRuntimeLog)
{
    foundation::RuntimeLog log(appDir(), 5);
    foundation::RuntimeLog::install(&log);
    const QString password = QStringLiteral("Log-Me-Not-42");
    {
        auto db = open();
        db->Execute(QStringLiteral("REPLACE INTO SETTINGS VALUES('UserPwd','%1');").arg(password));
        Login settings(appDir(), QStringLiteral("erin"), {}, 1, 0);
        db->LoadLoginSettings(settings); // the clear-text path logs
        ASSERT_EQ(settings.password, password);
        db->SaveLoginSettings(settings);
        StockDatabase noKey(appDir(), platform::systemClock(),
                            m_dir.write(QStringLiteral("f"), "x") + QStringLiteral("/k"));
        noKey.SaveLoginSettings(settings); // the missing-key path logs
    }
    // Detached while log still exists, since install was given the address of a local.
    foundation::RuntimeLog::install(nullptr);
    const QByteArray text = testsupport::readAll(log.path());
    // Without this check an empty log would pass the next one without proving anything.
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(text.contains(password.toUtf8()));
}
