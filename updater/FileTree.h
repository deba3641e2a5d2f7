#pragma once
// The folder operations of Updater: DeleteTree of an unpack folder and CopyTree of an unpacked
// update over the client folder, keeping a copy of every file it replaces in the "bak" folder of
// the folder being copied. Neither ever follows a symbolic link. Single-threaded.

#include <QString>

#include <vector>

namespace updater {

enum class DeleteResult
{
    Ok,
    NotAFolder,    // folder is missing, or a link or file
    ContentFailed, // a file or subfolder could not be deleted
    SelfFailed,    // everything inside went, the folder itself did not
};

// Deletes every entry below folder and then folder. continuePastErrors unset stops at the first
// entry that cannot be deleted; set, it deletes all it can and still reports ContentFailed.
DeleteResult DeleteTree(const QString& folder, bool continuePastErrors);

// What a CopyTree changed in the destination, so that a failed copy can be undone.
class CopyJournal
{
public:
    void FileWritten(const QString& target, const QString& backup)
    {
        m_steps.push_back({target, backup, false});
    }
    void FolderCreated(const QString& path) { m_steps.push_back({path, {}, true}); }
    bool empty() const { return m_steps.empty(); }
    // Newest first: puts each replaced file back from its backup, deletes the files that were new
    // and the folders that were created. False when something could not be put back.
    bool Restore(QString* why);

private:
    struct Step
    {
        QString target;
        QString backup; // empty: the file was new
        bool folder;
    };
    std::vector<Step> m_steps;
};

// Copies the regular files of from over to (to and its folders are created when missing),
// backing up each replaced file to from/bak/<name> first, and recurses into every folder but
// "bak". Links, devices and the like in from are not copied. A link where to or one of its
// folders should be is a failure, never followed. Each file is written beside its target and
// renamed over it, so a target is either old or new. False at the first failure, with why.
bool CopyTree(const QString& from, const QString& to, CopyJournal& journal, QString* why);

} // namespace updater
