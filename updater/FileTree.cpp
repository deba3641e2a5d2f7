/*
 * Deletes and copies folder trees entry by entry, deciding by lstat what each entry is, so that a
 * link is handled as a link. CopyTree backs up and replaces files through copyEntry and notes each
 * finished change in the caller's CopyJournal. After a failure the caller runs Restore, which
 * walks those notes backwards and needs the backups still in place under the copied folder.
 */
#include "updater/FileTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updater {

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

bool lstatOf(const QString& path, struct stat& st)
{
    return ::lstat(native(path).constData(), &st) == 0;
}

// Hidden and System bring in dot files, broken links and devices; without them DeleteTree would
// miss entries and its rmdir would fail. The list is complete before the caller changes the
// folder.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Copies up to end of file. On failure errno is left for the caller's message.
bool copyContent(int in, int out)
{
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            return true;
        if (n < 0)
            return false;
        // write() may take less than asked: of 65536 bytes read, 40000 may go first and the other
        // 25536 in the next turn.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, std::size_t(n - done));
            if (w <= 0)
                return false;
            done += w;
        }
    }
}

// Copies a regular file or a link (as a link) to target: written beside it under a temporary
// name, then renamed over it, so that neither side's links are followed and a file in use
// keeps running from its old content.
bool copyEntry(const QString& source, const QString& target, QString* why)
{
    // Reads errno, so it must run before another call can change it.
    auto fail = [&](const char* what) {
        if (why)
            *why =
                QStringLiteral("cannot %1 %2 to %3: %4")
                    .arg(QLatin1String(what), source, target, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    struct stat st
    {
    };
    if (!lstatOf(source, st))
        return fail("read");
    const QString dir = QFileInfo(target).path();
    // The temporary file is in the target's own folder because rename() cannot cross file systems.
    QByteArray temp = native(dir + QStringLiteral("/.%1.XXXXXX").arg(QFileInfo(target).fileName()));
    if (S_ISLNK(st.st_mode)) {
        // One byte more than the length lstat gave: a 5-byte link gets 6 bytes, so a result of 6
        // shows that the link has grown since and may be cut off. The spare byte otherwise takes
        // the ending zero.
        std::vector<char> link(std::size_t(st.st_size) + 1);
        const ssize_t n = ::readlink(native(source).constData(), link.data(), link.size());
        if (n < 0 || std::size_t(n) >= link.size())
            return fail("read link");
        link[std::size_t(n)] = '\0';
        // mkstemp serves only to find an unused name; symlink() fails on an existing one, so the
        // file is removed again first.
        const int fd = ::mkstemp(temp.data());
        if (fd < 0)
            return fail("create");
        ::close(fd);
        ::unlink(temp.constData());
        if (::symlink(link.data(), temp.constData()) != 0)
            return fail("link");
    } else {
        const int in = ::open(native(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0)
            return fail("read");
        const int out = ::mkstemp(temp.data());
        if (out < 0) {
            ::close(in);
            return fail("create");
        }
        // mkstemp creates the file with mode 0600, hence the fchmod; the mask drops the setuid,
        // setgid and sticky bits. fsync puts the content on disk before the rename gives it the
        // target's name.
        const bool ok = copyContent(in, out) && ::fchmod(out, st.st_mode & 0777) == 0 && ::fsync(out) == 0;
        ::close(in);
        ::close(out);
        if (!ok) {
            // unlink may overwrite the errno that fail() is to report.
            const int saved = errno;
            ::unlink(temp.constData());
            errno = saved;
            return fail("copy");
        }
    }
    if (::rename(temp.constData(), native(target).constData()) != 0) {
        const int saved = errno;
        ::unlink(temp.constData());
        errno = saved;
        return fail("replace");
    }
    return true;
}

} // namespace

// Works depth first, since rmdir takes only empty folders. Any result but Ok from a subfolder
// becomes ContentFailed in its parent, so SelfFailed is always about the folder that was passed
// in.
DeleteResult DeleteTree(const QString& folder, bool continuePastErrors)
{
    struct stat st
    {
    };
    if (!lstatOf(folder, st) || !S_ISDIR(st.st_mode))
        return DeleteResult::NotAFolder;
    bool failed = false;
    for (const QString& name : entriesOf(folder)) {
        const QString path = folder + u'/' + name;
        bool ok;
        // A link to a folder is no folder to lstat, so the link is unlinked and its target stays
        // untouched.
        if (lstatOf(path, st) && S_ISDIR(st.st_mode))
            ok = DeleteTree(path, continuePastErrors) == DeleteResult::Ok;
        else
            ok = ::unlink(native(path).constData()) == 0;
        if (!ok) {
            if (!continuePastErrors)
                return DeleteResult::ContentFailed;
            failed = true;
        }
    }
    // Returns before rmdir, which would fail on what is left and wrongly give SelfFailed.
    if (failed)
        return DeleteResult::ContentFailed;
    return ::rmdir(native(folder).constData()) == 0 ? DeleteResult::Ok : DeleteResult::SelfFailed;
}

bool CopyTree(const QString& from, const QString& to, CopyJournal& journal, QString* why)
{
    auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    struct stat st
    {
    };
    if (!lstatOf(to, st)) {
        if (!QDir().mkpath(to))
            return fail(QStringLiteral("cannot create %1").arg(to));
        // Noted ahead of the folder's files, so that the backward walk of Restore has deleted them
        // by the time it tries rmdir.
        journal.FolderCreated(to);
    } else if (!S_ISDIR(st.st_mode)) {
        return fail(QStringLiteral("%1 is not a folder").arg(to));
    }
    // Each level has its own backup folder: the old to/a/x is kept as from/a/bak/x. It is made
    // even when nothing gets replaced.
    const QString bak = from + QStringLiteral("/bak");
    if (!lstatOf(bak, st)) {
        if (::mkdir(native(bak).constData(), 0700) != 0)
            return fail(QStringLiteral("cannot create %1").arg(bak));
    } else if (!S_ISDIR(st.st_mode)) {
        return fail(QStringLiteral("%1 is not a folder").arg(bak));
    }

    for (const QString& name : entriesOf(from)) {
        const QString source = from + u'/' + name;
        const QString target = to + u'/' + name;
        if (!lstatOf(source, st))
            return fail(QStringLiteral("cannot read %1").arg(source));
        if (S_ISREG(st.st_mode)) {
            struct stat old
            {
            };
            QString backup;
            if (lstatOf(target, old)) {
                if (S_ISDIR(old.st_mode))
                    return fail(QStringLiteral("%1 is a folder").arg(target));
                backup = bak + u'/' + name;
                // The backup must be complete before the target is touched. If target is a link,
                // the link itself is what is kept.
                if (!copyEntry(target, backup, why))
                    return false;
            }
            if (!copyEntry(source, target, why))
                return false;
            // Noted only once the target is replaced: a copyEntry that failed has left the old
            // file as it was. An empty backup marks a new file.
            journal.FileWritten(target, backup);
        } else if (S_ISDIR(st.st_mode) && name != QLatin1String("bak")) {
            if (!CopyTree(source, target, journal, why))
                return false;
        }
    }
    return true;
}

// Goes on after a failure, so why ends up with the last one. The steps are cleared even then: a
// second call has nothing to do and returns true.
bool CopyJournal::Restore(QString* why)
{
    bool ok = true;
    for (auto it = m_steps.rbegin(); it != m_steps.rend(); ++it) {
        if (it->folder) {
            ::rmdir(native(it->target).constData()); // kept when something else lives there
        } else if (it->backup.isEmpty()) {
            // A new file that is already gone is as good as deleted.
            if (::unlink(native(it->target).constData()) != 0 && errno != ENOENT) {
                ok = false;
                if (why)
                    *why = QStringLiteral("cannot delete %1").arg(it->target);
            }
        } else if (!copyEntry(it->backup, it->target, why)) {
            ok = false;
        }
    }
    m_steps.clear();
    return ok;
}

} // namespace updater
