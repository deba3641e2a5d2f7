/*
 * Picks the folders of a run and, when the program folder is not writable, builds a per-user
 * folder out of links and copies. PrepareAppFolders first creates the base folders and stops if
 * one cannot be made, then fills the app folder through ensureLink and copyTree. Real files and
 * folders already there are kept while links are redirected, so the work can be repeated at each
 * start. Later failures do not stop it; they are noted in problem, where a newer message replaces
 * an older one.
 */
#include "foundation/AppFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace foundation {

// The extern declaration in the header gives this const array external linkage; without it the
// name would be private to this source file.
const char kUpdateCheckOffText[] =
    "the program folder is not writable: the update check is off (the package manager updates the client)";

namespace {

constexpr char kFolderName[] = "tulve";

// The read-only parts a per-user app folder shows from the program folder.
const char* const kSharedParts[] = {"WebUI",         "ColorSchema", "Components",
                                    "publisher.key", "TULVE",       "Updater"};

QString absoluteOr(const QString& value, const QString& fallback)
{
    return !value.isEmpty() && QDir::isAbsolutePath(value) ? value : fallback;
}

// System calls need the path as bytes in the file system's encoding. The pointer from constData
// lives only as long as the returned array, so callers use it within the same expression.
QByteArray local(const QString& path)
{
    return QFile::encodeName(path);
}

// lstat examines the link itself, so a link whose target is gone still counts as existing.
bool lexists(const QString& path, struct stat& st)
{
    return ::lstat(local(path).constData(), &st) == 0;
}

// Makes path a link to target. An existing link is replaced (atomically, so that a client
// starting meanwhile sees the old or the new one); a file or folder the user put there is kept.
bool ensureLink(const QString& path, const QString& target, QString& problem)
{
    struct stat st;
    if (lexists(path, st)) {
        if (!S_ISLNK(st.st_mode))
            return true;
        char buffer[4096];
        // readlink writes no closing zero, so the text is built from the length n. If reading
        // fails or the target differs, the link is replaced below.
        const ssize_t n = ::readlink(local(path).constData(), buffer, sizeof buffer - 1);
        if (n > 0 && QFile::decodeName(QByteArray(buffer, int(n))) == target)
            return true;
    }
    // symlink fails on a name that exists, but rename replaces it in one step, hence the temporary
    // name. The process id keeps clients starting together from using the same one, and a leftover
    // of that name is removed first.
    const QString temp = path + QStringLiteral(".link-%1").arg(QCoreApplication::applicationPid());
    ::unlink(local(temp).constData());
    if (::symlink(local(target).constData(), local(temp).constData()) != 0 ||
        ::rename(local(temp).constData(), local(path).constData()) != 0) {
        ::unlink(local(temp).constData());
        problem = QStringLiteral("cannot link %1 to %2").arg(path, target);
        return false;
    }
    return true;
}

bool copyTree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    // Each action stands before "&& ok", so it runs even after an earlier failure and as much as
    // possible gets copied. QFile::copy does not overwrite: a file already at the destination
    // makes the result false.
    bool ok = true;
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    const QDir source(from);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString copy = to + u'/' + source.relativeFilePath(path);
        if (it.fileInfo().isDir())
            ok = QDir().mkpath(copy) && ok;
        else
            ok = QFile::copy(path, copy) && ok;
    }
    return ok;
}

} // namespace

XdgHomes XdgHomes::From(const std::function<QString(const char*)>& lookup, const QString& home)
{
    XdgHomes homes;
    // With home /home/u, an XDG_DATA_HOME of "data" is relative and gives /home/u/.local/share.
    homes.dataHome = absoluteOr(lookup("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    homes.configHome = absoluteOr(lookup("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    homes.stateHome = absoluteOr(lookup("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    return homes;
}

XdgHomes XdgHomes::FromEnvironment()
{
    return From([](const char* name) { return qEnvironmentVariable(name); }, QDir::homePath());
}

bool IsFolderWritable(const QString& folder)
{
    // Creating an entry in a folder takes both write and search permission. A folder that does not
    // exist gives false.
    return !folder.isEmpty() && ::access(local(folder).constData(), W_OK | X_OK) == 0;
}

QStringList AppFolders::formulaFolders() const
{
    const QString formulas = QStringLiteral("/Formulas");
    // dataDir is empty in this case, so using it would yield /Formulas at the file system root.
    if (!perUser)
        return {appDir + formulas};
    return {programDir + formulas, dataDir + formulas};
}

AppFolders PrepareAppFolders(const QString& programDir)
{
    return PrepareAppFolders(programDir, IsFolderWritable(programDir), XdgHomes::FromEnvironment());
}

AppFolders PrepareAppFolders(const QString& programDir, bool writable, const XdgHomes& homes)
{
    AppFolders f;
    f.programDir = programDir;
    f.appDir = programDir;
    if (writable)
        return f;

    f.perUser = true;
    const QString name = QString::fromLatin1(kFolderName);
    f.dataDir = homes.dataHome + u'/' + name;
    f.configDir = homes.configHome + u'/' + name;
    f.stateDir = homes.stateHome + u'/' + name;
    // Set before any step that can fail, so the early return below also hands out the per-user
    // folder and never the unwritable one.
    f.appDir = f.dataDir;
    QString& problem = f.problem;
    for (const QString& dir : {f.dataDir, f.configDir, f.stateDir}) {
        // mkpath also succeeds for a folder that exists. The loop goes on after a failure, so
        // problem names the last folder that failed.
        if (!QDir().mkpath(dir))
            problem = QStringLiteral("cannot create %1").arg(dir);
    }
    if (!problem.isEmpty())
        return f;
    // Like the password key beside them: other users have no business here.
    for (const QString& dir : {f.dataDir, f.configDir, f.stateDir})
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QDir program(programDir);
    const QString config = QStringLiteral("Config.ini");
    const QString userConfig = f.configDir + u'/' + config;
    // Copied only while the user has none, so later starts keep the user's settings. A missing
    // default is not reported as a failure.
    if (!QFileInfo::exists(userConfig) && QFileInfo::exists(program.filePath(config)) &&
        !QFile::copy(program.filePath(config), userConfig))
        problem = QStringLiteral("cannot copy %1 to %2").arg(program.filePath(config), userConfig);
    // A copy of a read-only default is read-only too; the client writes this one.
    QFile::setPermissions(userConfig, QFile::ReadOwner | QFile::WriteOwner);
    // ensureLink does not check the target: if userConfig does not exist yet, a plain open for
    // writing through the link creates it in configDir.
    ensureLink(f.dataDir + u'/' + config, userConfig, problem);
    for (const QString& ini : {QStringLiteral("Settings.ini"), QStringLiteral("App.ini")}) {
        const QString own = f.configDir + u'/' + ini;
        // Decided anew at each start: a Settings.ini added to configDir takes over the link at the
        // next start, and removing it turns the link back to the program's default.
        ensureLink(f.dataDir + u'/' + ini, QFileInfo::exists(own) ? own : program.filePath(ini), problem);
    }
    ensureLink(f.dataDir + QStringLiteral("/RuntimeLog.txt"), f.stateDir + QStringLiteral("/RuntimeLog.txt"),
               problem);

    struct stat st;
    const QString formulas = f.dataDir + QStringLiteral("/Formulas");
    // lexists rather than exists, so that a Formulas link the user made is respected even while
    // its target is unavailable, such as on an unmounted disk.
    if (!lexists(formulas, st) && program.exists(QStringLiteral("Formulas")) &&
        !copyTree(program.filePath(QStringLiteral("Formulas")), formulas))
        problem = QStringLiteral("cannot copy the formulas to %1").arg(formulas);
    if (!QDir().mkpath(f.dataDir + QStringLiteral("/tmp")))
        problem = QStringLiteral("cannot create %1/tmp").arg(f.dataDir);

    for (const char* part : kSharedParts) {
        const QString partName = QString::fromLatin1(part);
        // Unlike the INI files and the log, a part gets a link only if the program folder has it,
        // so no new link here points to nothing.
        if (QFileInfo::exists(program.filePath(partName)))
            ensureLink(f.dataDir + u'/' + partName, program.filePath(partName), problem);
    }
    return f;
}

} // namespace foundation
