/*
 * Writes the login preferences to the SETTINGS table, one row per option, and reads them back.
 * Saving runs inside one Batch, so name, password and flags are committed together; loading is
 * plain queries without a Batch. The save-password flag governs both directions: when it is 0,
 * saving deletes the remembered name and password, and loading does not look for them.
 */
#include "database/PasswordProtection.h"
#include "database/StockDatabase.h"

#include "foundation/AppSettings.h"
#include "foundation/RuntimeLog.h"

namespace database {

void StockDatabase::SaveLoginSettings(const foundation::CAppSettings& login)
{
    const bool savePassword = login.savePassword != 0;
    std::optional<QString> protectedPassword;
    // Encryption comes before the Batch, so key file access does not prolong the time the lock and
    // the write transaction are held.
    if (savePassword)
        protectedPassword = ProtectPassword(login.password, m_keyFile);

    Batch batch(*this);
    if (savePassword) {
        executeBoundText(QStringLiteral("REPLACE INTO SETTINGS VALUES('UserName',?);"), login.userName);
        // Without the key the password is not remembered rather than kept in clear.
        if (protectedPassword)
            executeBoundText(QStringLiteral("REPLACE INTO SETTINGS VALUES('UserPwd',?);"),
                             *protectedPassword);
        else
            Execute(QStringLiteral("DELETE FROM SETTINGS WHERE OptName='UserPwd';"));
    } else {
        Execute(QStringLiteral("DELETE FROM SETTINGS WHERE OptName='UserName';"));
        Execute(QStringLiteral("DELETE FROM SETTINGS WHERE OptName='UserPwd';"));
    }
    Execute(QString::asprintf("REPLACE INTO SETTINGS VALUES('IsSavePwd',%d);", savePassword ? 1 : 0));
    Execute(QString::asprintf("REPLACE INTO SETTINGS VALUES('IsStartOnSysUp',%d);",
                              login.autoStart != 0 ? 1 : 0));
}

void StockDatabase::LoadLoginSettings(foundation::CAppSettings& login)
{
    // A table without this row counts as 1, so loading goes on to look for a name and password.
    login.savePassword =
        int(queryInt(QStringLiteral("SELECT OptValue FROM SETTINGS WHERE OptName='IsSavePwd';")).value_or(1));
    login.autoStart =
        int(queryInt(QStringLiteral("SELECT OptValue FROM SETTINGS WHERE OptName='IsStartOnSysUp';"))
                .value_or(0));
    // userName and password then keep what the caller had in them, as they also do when their row
    // is absent.
    if (login.savePassword == 0)
        return;
    if (auto name = queryText(QStringLiteral("SELECT OptValue FROM SETTINGS WHERE OptName='UserName';")))
        login.userName = *name;
    if (auto stored = queryText(QStringLiteral("SELECT OptValue FROM SETTINGS WHERE OptName='UserPwd';"))) {
        if (auto password = UnprotectPassword(*stored, m_keyFile)) {
            login.password = *password;
        } else {
            // Earlier versions stored it in clear; the next save protects it.
            login.password = *stored;
            foundation::Log(foundation::LogLevel::Info,
                            QStringLiteral("Stock.DB: the remembered password is not protected yet"));
        }
    }
}

} // namespace database
