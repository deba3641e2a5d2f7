// Updater run in-process on a client folder of its own: which archives are installed, what is
// refused and why, how failures leave the client folder, and how running clients are stopped.

#include "updater/UpdaterApp.h"

#include "simulator/PublisherKeys.h"
#include "simulator/RarWriter.h"
#include "tests/support/TestSupport.h"
#include "update/UpdateList.h"
#include "updater/ClientStop.h"
#include "updater/Signatures.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <json/json.h>

#include <gtest/gtest.h>

using sim::RarWriter;
using updater::CUpdaterApp;
using Outcome = updater::CUpdaterApp::Outcome;

namespace {

// One recorded client launch. run() swaps the real launcher for a callback that appends one of
// these, so the tests can check the restart without starting a program.
struct Start
{
    QString program;
    QStringList arguments;
    QString folder;
};

// A client folder for one test, at app under a temporary root, with the download folder app/tmp
// inside it. A test builds archives with RarWriter, hands them to publish(), calls run() and then
// looks at the client folder, the list, the log and the recorded launches. googletest makes a new
// object for each test, so neither files nor launches carry over from one test to another, but
// several run() calls in one test share them.
class Updater : public ::testing::Test
{
protected:
    // Creating src() also creates the client folder above it, which has to exist before the key is
    // written there. A fatal failure here makes googletest skip the test body, so no test runs
    // without its publisher key.
    void SetUp() override
    {
        QDir().mkpath(src());
        secret = sim::NewPublisherSecret();
        ASSERT_TRUE(sim::WritePublicKey(dst() + QStringLiteral("/publisher.key"), secret));
    }
    QString dst() const { return root.file(QStringLiteral("app")); }
    QString src() const { return root.file(QStringLiteral("app/tmp")); }
    QString channel() const { return root.file(QStringLiteral("channel")); }

    // A program file and its signature.
    void addSigned(RarWriter& w, const QString& path, const QByteArray& content,
                   std::uint32_t mode = RarWriter::kProgramMode)
    {
        w.addFile(path, content, mode);
        // The signature is made over the content bytes alone, not the path or mode, and travels as
        // a neighbouring entry: bin/tool is followed by bin/tool.sig.
        w.addFile(path + QStringLiteral(".sig"), sim::Sign(content, secret));
    }
    // Writes the archive into the download folder and lists it as pending.
    void publish(const QString& name, const RarWriter& w)
    {
        // A failed assertion leaves publish() but not the test that called it. The archive is then
        // not listed either, because pending() comes after the write.
        ASSERT_TRUE(w.write(src() + u'/' + name));
        pending(name);
    }
    // Adds the name to the list, keeping the entries already there, so that a test can publish
    // several archives. A name listed before is set back to pending, which lets a loop publish
    // u.rar again and again.
    void pending(const QString& name)
    {
        Json::Value list;
        // The result is ignored on purpose: on the first call of a test there is no list file yet,
        // and the entry goes into an empty value.
        update::ReadUpdateList(listPath(), list);
        list[name.toStdString()]["LastUpdate"] = "241016090807";
        // 0 means still to be installed. The tests expect 1 once an archive is dealt with, whether
        // it was installed or refused.
        list[name.toStdString()]["Process"] = 0;
        ASSERT_TRUE(update::WriteUpdateList(listPath(), list));
    }
    QString listPath() const { return dst() + QStringLiteral("/UpdateList.db"); }
    int process(const QString& name) const
    {
        Json::Value list;
        EXPECT_EQ(update::ReadUpdateList(listPath(), list), 0);
        // A name that is not in the list also gives 0, since jsoncpp creates a null member for it
        // and null converts to 0.
        return list[name.toStdString()]["Process"].asInt();
    }
    QByteArray read(const QString& relative) const { return testsupport::readAll(dst() + u'/' + relative); }
    // True for folders as well as files; the checks on "bak" and "n" rely on that.
    bool exists(const QString& relative) const { return QFileInfo::exists(dst() + u'/' + relative); }
    QString runtimeLog() const
    {
        return QString::fromUtf8(testsupport::readAll(dst() + QStringLiteral("/RuntimeLog.txt")));
    }

    // Runs one whole updater pass in this process and returns its status. An empty argument list
    // stands for the usual complete one, so it cannot be used to test an updater started without
    // arguments.
    int run(QStringList arguments = {}, updater::UpdaterOptions options = {})
    {
        if (arguments.isEmpty())
            arguments = {QStringLiteral("-src"), src(), QStringLiteral("-dst"), dst()};
        // Filled in when the test chose no channel, so the stop request goes to a name under this
        // test's own root.
        if (options.stop.channelName.isEmpty())
            options.stop.channelName = channel();
        // Set on every run, replacing a launcher the caller may have put into the options.
        // Returning true reports the launch as successful.
        options.startClient = [this](const QString& program, const QStringList& args, const QString& folder) {
            started.push_back({program, args, folder});
            return true;
        };
        CUpdaterApp app(arguments, options);
        const int status = app.InitInstance();
        // Copied because the app object ends with this function, while the tests ask for the
        // outcome afterwards.
        outcome = app.outcome();
        return status;
    }
    // The count covers every launch since the test began, as the list is not cleared between runs:
    // after a second run() the caller passes 2. Program and arguments are checked for the latest
    // launch.
    void expectRestarted(std::size_t times = 1)
    {
        ASSERT_EQ(started.size(), times);
        EXPECT_EQ(started.back().program, dst() + QStringLiteral("/TULVE"));
        EXPECT_EQ(started.back().arguments, QStringList{QStringLiteral("-noupdate")});
    }

    testsupport::TempDir root;
    QByteArray secret;
    std::vector<Start> started;
    Outcome outcome = Outcome::None;
};

TEST_F(Updater, ArgumentsComeInAnyOrderAndBothAreNeeded)
{
    using A = CUpdaterApp::Arguments;
    // The value "a b" contains a space and has to come through whole, as the value of one switch.
    const A expected{{QStringLiteral("-src"), QStringLiteral("a b")},
                     {QStringLiteral("-dst"), QStringLiteral("c")}};
    EXPECT_EQ(CUpdaterApp::ParseArguments({QStringLiteral("-dst"), QStringLiteral("c"),
                                           QStringLiteral("-src"), QStringLiteral("a b")}),
              expected);
    EXPECT_EQ(CUpdaterApp::ParseArguments({QStringLiteral("-src"), QStringLiteral("a b"),
                                           QStringLiteral("-dst"), QStringLiteral("c")}),
              expected);

    pending(QStringLiteral("a.rar"));
    // In turn: no -dst, no -src, an empty -src value, a -src at the end with no value after it,
    // and an unknown switch. Each has to give status 2.
    for (const QStringList& args :
         {QStringList{QStringLiteral("-src"), src()}, QStringList{QStringLiteral("-dst"), dst()},
          QStringList{QStringLiteral("-src"), QString(), QStringLiteral("-dst"), dst()},
          QStringList{QStringLiteral("-dst"), dst(), QStringLiteral("-src")},
          QStringList{QStringLiteral("-x")}}) {
        EXPECT_EQ(run(args), 2) << args.join(u' ').toStdString();
        EXPECT_EQ(outcome, Outcome::NoArguments);
    }
    EXPECT_TRUE(started.empty());
    // The refusal has to come before any work. Several of the cases do name a real client folder,
    // yet its list stays as it was, no log appears in it and no client is started.
    EXPECT_EQ(process(QStringLiteral("a.rar")), 0);
    EXPECT_FALSE(exists(QStringLiteral("RuntimeLog.txt")));
}

TEST_F(Updater, InstallsAPendingArchiveAndRestartsTheClient)
{
    QDir().mkpath(dst() + QStringLiteral("/WebUI"));
    // An older page is already there, so the test covers replacing a file as well as adding new
    // ones.
    root.write(QStringLiteral("app/WebUI/help.htm"), "old help");
    RarWriter w;
    addSigned(w, QStringLiteral("bin/tool"), "#!/bin/sh\necho new\n");
    // The content is written as two literals because E is a hexadecimal digit: in one literal the
    // escape would read on past 7f and swallow the E of ELF.
    addSigned(w, QStringLiteral("Components/libVintor.so"),
              "\x7f"
              "ELF library",
              RarWriter::kFileMode);
    // A page has no signature and is accepted without one, next to programs that need theirs.
    w.addFile(QStringLiteral("WebUI/help.htm"), "new help");
    publish(QStringLiteral("TULVE_2.rar"), w);

    EXPECT_EQ(run({QStringLiteral("-dst"), dst(), QStringLiteral("-src"), src()}), 0);
    EXPECT_EQ(outcome, Outcome::Done);
    EXPECT_EQ(read(QStringLiteral("bin/tool")), "#!/bin/sh\necho new\n") << runtimeLog().toStdString();
    // The program mode stored in the archive has to survive both unpacking and copying.
    EXPECT_TRUE(QFileInfo(dst() + QStringLiteral("/bin/tool")).isExecutable());
    EXPECT_TRUE(exists(QStringLiteral("bin/tool.sig")));
    EXPECT_EQ(read(QStringLiteral("Components/libVintor.so")), "\x7f"
                                                               "ELF library");
    EXPECT_EQ(read(QStringLiteral("WebUI/help.htm")), "new help");
    EXPECT_EQ(process(QStringLiteral("TULVE_2.rar")), 1);
    EXPECT_FALSE(QFileInfo::exists(src() + QStringLiteral("/TULVE_2.rar")));
    // The archive name without its extension. Nothing of that name may stay behind in the download
    // folder.
    EXPECT_FALSE(QFileInfo::exists(src() + QStringLiteral("/TULVE_2")));
    expectRestarted();
    EXPECT_EQ(started[0].folder, dst());
    EXPECT_TRUE(runtimeLog().contains(QStringLiteral("installed TULVE_2.rar")));

    // A second run finds nothing pending and only restarts the client.
    const QByteArray list = testsupport::readAll(listPath());
    // The page is changed by hand so that a repeated installation would be noticed: it would bring
    // back "new help".
    root.write(QStringLiteral("app/WebUI/help.htm"), "edited");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(read(QStringLiteral("WebUI/help.htm")), "edited");
    // The list is compared byte for byte, so a run with nothing to do may not even rewrite it
    // differently.
    EXPECT_EQ(testsupport::readAll(listPath()), list);
    expectRestarted(2);
}

TEST_F(Updater, ArchivesGoInByteOrderAnyCaseOfRarAndNothingElse)
{
    RarWriter first, second;
    first.addFile(QStringLiteral("which.txt"), "A.RAR");
    second.addFile(QStringLiteral("which.txt"), "b.rar");
    // Listed in the opposite order to the one expected, so that the result cannot come from the
    // order of publishing.
    publish(QStringLiteral("b.rar"), second);
    publish(QStringLiteral("A.RAR"), first); // "A" sorts before "b"
    root.write(QStringLiteral("app/tmp/notes.txt"), "a.rar\n");
    // Listed as pending although it is no archive. It has to stay pending, and the file has to
    // stay unchanged.
    pending(QStringLiteral("notes.txt"));
    EXPECT_EQ(run(), 0);
    // Both archives carry which.txt, so the one installed last decides its content. "b.rar" here
    // shows that A.RAR went in first and was then overwritten.
    EXPECT_EQ(read(QStringLiteral("which.txt")), "b.rar");
    EXPECT_EQ(process(QStringLiteral("A.RAR")), 1);
    EXPECT_EQ(process(QStringLiteral("b.rar")), 1);
    EXPECT_EQ(process(QStringLiteral("notes.txt")), 0);
    EXPECT_EQ(testsupport::readAll(src() + QStringLiteral("/notes.txt")), "a.rar\n");
}

TEST_F(Updater, BakFoldersAreNeverCopied)
{
    RarWriter w;
    // One bak folder at the top and one further down, the latter beside a file that must be
    // copied, so that skipping it does not skip its parent.
    w.addFile(QStringLiteral("bak/top.txt"), "x");
    w.addFile(QStringLiteral("sub/bak/inner.txt"), "x");
    w.addFile(QStringLiteral("sub/kept.txt"), "kept");
    publish(QStringLiteral("u.rar"), w);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(read(QStringLiteral("sub/kept.txt")), "kept");
    EXPECT_FALSE(exists(QStringLiteral("bak")));
    EXPECT_FALSE(exists(QStringLiteral("sub/bak")));
    // Leaving out the bak folders is no refusal and no failure: the archive counts as installed.
    EXPECT_EQ(process(QStringLiteral("u.rar")), 1);
}

TEST_F(Updater, AnArchiveWithAnUnsignedProgramInstallsNothing)
{
    const QByteArray otherSecret = sim::NewPublisherSecret();
    // Each case adds its entries to an archive that already holds a harmless readme.txt. If that
    // file is missing afterwards, the whole archive was turned down and not just the offending
    // entry.
    const struct
    {
        const char* what;
        std::function<void(RarWriter&)> fill;
        bool dropKey; // no publisher.key beside the client
    } cases[] = {
        {"unsigned script",
         [](RarWriter& w) { w.addFile(QStringLiteral("run.sh"), "#!/bin/sh\n", RarWriter::kProgramMode); },
         false},
        {"tampered program",
         [&](RarWriter& w) {
             // The signature is genuine and from the right publisher, but it was made over "good"
             // while the file says "evil".
             w.addFile(QStringLiteral("TULVE"),
                       "\x7f"
                       "ELF evil",
                       RarWriter::kProgramMode);
             w.addFile(QStringLiteral("TULVE.sig"), sim::Sign("\x7f"
                                                              "ELF good",
                                                              secret));
         },
         false},
        {"ELF without an execute bit",
         [](RarWriter& w) {
             // Neither the name nor the mode marks this as a program; the ELF bytes at its start
             // have to be enough to demand a signature.
             w.addFile(QStringLiteral("data.bin"), "\x7f"
                                                   "ELF");
         },
         false},
        {"versioned library", [](RarWriter& w) { w.addFile(QStringLiteral("lib/libx.so.1"), "code"); },
         false},
        {"upper-case library", [](RarWriter& w) { w.addFile(QStringLiteral("LIBX.SO"), "code"); }, false},
        {"another publisher",
         [&](RarWriter& w) {
             // Here the signature does match the content, but it was made with a secret whose
             // public key is not the one in the client folder.
             w.addFile(QStringLiteral("TULVE"),
                       "\x7f"
                       "ELF",
                       RarWriter::kProgramMode);
             w.addFile(QStringLiteral("TULVE.sig"), sim::Sign("\x7f"
                                                              "ELF",
                                                              otherSecret));
         },
         false},
        {"a new publisher key",
         [&](RarWriter& w) {
             // An update may not bring its own key without a signature: once installed, it would
             // decide which later archives are accepted.
             w.addFile(QStringLiteral("publisher.key"), sim::PublicKeyOf(otherSecret).toBase64());
         },
         false},
        {"short signature",
         [&](RarWriter& w) {
             w.addFile(QStringLiteral("TULVE"),
                       "\x7f"
                       "ELF",
                       RarWriter::kProgramMode);
             // Program and publisher are right; the signature differs from a good one by being cut
             // to 63 bytes.
             w.addFile(QStringLiteral("TULVE.sig"), sim::Sign("\x7f"
                                                              "ELF",
                                                              secret)
                                                        .left(63));
         },
         false},
        {"no publisher key to check with",
         [&](RarWriter& w) {
             // The program is properly signed, so it is the missing key that causes the refusal.
             addSigned(w, QStringLiteral("TULVE"),
                       "\x7f"
                       "ELF");
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The key is not written again, so this case has to stay last. Any case after it would be
        // refused for want of a key, whatever its archive held.
        if (c.dropKey)
            QFile::remove(dst() + QStringLiteral("/publisher.key"));
        RarWriter w;
        w.addFile(QStringLiteral("readme.txt"), "new");
        c.fill(w);
        publish(QStringLiteral("u.rar"), w);
        // A refused archive does not make the run fail: the status is 0, as after an installation.
        EXPECT_EQ(run(), 0);
        EXPECT_FALSE(exists(QStringLiteral("readme.txt")));
        // Marked as dealt with and deleted, so that the next run does not try the same archive
        // again.
        EXPECT_EQ(process(QStringLiteral("u.rar")), 1);
        EXPECT_FALSE(QFileInfo::exists(src() + QStringLiteral("/u.rar")));
        EXPECT_FALSE(QFileInfo::exists(src() + QStringLiteral("/u")));
        EXPECT_TRUE(runtimeLog().contains(QStringLiteral("refused u.rar")));
    }
    // The client comes back after every refusal, one launch for each run.
    EXPECT_EQ(started.size(), std::size(cases));
}

TEST_F(Updater, AnArchiveReachingOutsideInstallsNothing)
{
    const QString outside = root.file(QStringLiteral("outside"));
    QDir().mkpath(outside);
    RarWriter w;
    w.addFile(QStringLiteral("readme.txt"), "new");
    // The harmless entry stands before this one, so the test also shows that nothing unpacked
    // earlier reaches the client folder.
    w.addFile(QStringLiteral("../../outside/x.txt"), "x");
    publish(QStringLiteral("u.rar"), w);
    RarWriter device;
    device.addFile(QStringLiteral("readme.txt"), "new");
    // An octal Unix file mode: type bits 020000 for a character device and permissions 0644. An
    // entry that is neither file nor folder is refused as well.
    device.addSpecial(QStringLiteral("dev"), 020644);
    publish(QStringLiteral("v.rar"), device);
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_FALSE(exists(QStringLiteral("readme.txt")));
    for (const char* name : {"u.rar", "v.rar"}) {
        EXPECT_EQ(process(QLatin1String(name)), 1) << name;
        EXPECT_FALSE(QFileInfo::exists(src() + u'/' + QLatin1String(name))) << name;
    }
    EXPECT_TRUE(runtimeLog().contains(QStringLiteral("refused u.rar: entry outside the unpack folder")));
    // Two refused archives, but one run and therefore one launch.
    expectRestarted();
}

TEST_F(Updater, TheUnpackedSizeIsLimitedBySetting)
{
    // The limit is read from the settings in the client folder. The 2000 bytes below exceed it by
    // 1000.
    root.write(QStringLiteral("app/Settings.ini"), "[Update]\nMaxUnpackedSize=1000\n");
    RarWriter w;
    w.addFile(QStringLiteral("big.bin"), QByteArray(2000, 'b'));
    publish(QStringLiteral("u.rar"), w);
    EXPECT_EQ(run(), 0);
    EXPECT_FALSE(exists(QStringLiteral("big.bin")));
    // Going over the limit counts as a refusal, so the archive is finished with, unlike a damaged
    // one, which stays pending.
    EXPECT_EQ(process(QStringLiteral("u.rar")), 1);
    EXPECT_TRUE(runtimeLog().contains(QStringLiteral("unpacks to more than 1000 bytes")));
}

TEST_F(Updater, AnArchiveThatCannotBeUnpackedWaitsAndTheNextIsInstalled)
{
    RarWriter broken, good;
    broken.addFile(QStringLiteral("a.txt"), QByteArray(4000, 'a'));
    good.addFile(QStringLiteral("b.txt"), "b");
    publish(QStringLiteral("a.rar"), broken);
    const QByteArray whole = testsupport::readAll(src() + QStringLiteral("/a.rar"));
    // First published whole so that it is listed, then overwritten with its first half.
    root.write(QStringLiteral("app/tmp/a.rar"), whole.left(whole.size() / 2));
    RarWriter encrypted;
    // With encrypted headers even the names of the entries cannot be read without the password.
    encrypted.setEncryptedHeaders(true);
    encrypted.addFile(QStringLiteral("c.txt"), "c");
    publish(QStringLiteral("c.rar"), encrypted);
    // By name b.rar lies between the two that fail, so its installation shows that the failure of
    // a.rar does not end the run.
    publish(QStringLiteral("b.rar"), good);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(outcome, Outcome::Done);
    // Still pending, with the file kept, so that a later run can try again.
    EXPECT_EQ(process(QStringLiteral("a.rar")), 0);
    EXPECT_EQ(process(QStringLiteral("c.rar")), 0);
    EXPECT_TRUE(QFileInfo::exists(src() + QStringLiteral("/a.rar")));
    EXPECT_EQ(read(QStringLiteral("b.txt")), "b");
    EXPECT_EQ(process(QStringLiteral("b.rar")), 1);
    EXPECT_TRUE(runtimeLog().contains(QStringLiteral("cannot unpack a.rar")));
    expectRestarted();
}

TEST_F(Updater, AFailedCopyPutsTheReplacedFilesBackAndLeavesTheRest)
{
    root.write(QStringLiteral("app/a.txt"), "old a");
    // A folder with a file inside stands where the archive has the plain file "z", so that copy
    // cannot succeed. The entry is added last and also sorts last, which leaves the other files
    // time to be copied first and then undone.
    QDir().mkpath(dst() + QStringLiteral("/z"));
    root.write(QStringLiteral("app/z/inside.txt"), "a folder where the update has a file");
    RarWriter w;
    w.addFile(QStringLiteral("a.txt"), "new a");
    w.addFile(QStringLiteral("m.txt"), "new m");
    w.addFile(QStringLiteral("n/deep.txt"), "new deep");
    w.addFile(QStringLiteral("z"), "a file");
    publish(QStringLiteral("a.rar"), w);
    RarWriter later;
    later.addFile(QStringLiteral("later.txt"), "later");
    publish(QStringLiteral("b.rar"), later);

    EXPECT_EQ(run(), 0);
    // A failed copy ends the run, unlike a failed unpacking: b.rar is sound, yet later.txt is not
    // installed.
    EXPECT_EQ(outcome, Outcome::CopyFailed);
    // The three things to undo: a replaced file gets its old content back, a file that was new is
    // removed, and so is the folder created for n/deep.txt.
    EXPECT_EQ(read(QStringLiteral("a.txt")), "old a");
    EXPECT_FALSE(exists(QStringLiteral("m.txt")));
    EXPECT_FALSE(exists(QStringLiteral("n")));
    EXPECT_TRUE(QFileInfo(dst() + QStringLiteral("/z")).isDir());
    EXPECT_FALSE(exists(QStringLiteral("later.txt")));
    // Both archives stay pending and on disk, the failed one and the one not reached.
    EXPECT_EQ(process(QStringLiteral("a.rar")), 0);
    EXPECT_EQ(process(QStringLiteral("b.rar")), 0);
    EXPECT_TRUE(QFileInfo::exists(src() + QStringLiteral("/a.rar")));
    EXPECT_TRUE(QFileInfo::exists(src() + QStringLiteral("/b.rar")));
    EXPECT_TRUE(runtimeLog().contains(QStringLiteral("the replaced files are back")));
    expectRestarted();
}

TEST_F(Updater, LinksInTheClientFolderAreNotFollowed)
{
    const QString outside = root.file(QStringLiteral("outside"));
    QDir().mkpath(outside);
    root.write(QStringLiteral("outside/cfg.ini"), "outside");
    QDir().mkpath(dst());
    // The client's cfg.ini is a link to a file elsewhere. Writing through it would change the
    // outside file; the update has to put an ordinary file in place of the link.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/cfg.ini"), dst() + QStringLiteral("/cfg.ini")));
    RarWriter replaced;
    replaced.addFile(QStringLiteral("cfg.ini"), "new");
    publish(QStringLiteral("a.rar"), replaced);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(testsupport::readAll(outside + QStringLiteral("/cfg.ini")), "outside");
    EXPECT_FALSE(QFileInfo(dst() + QStringLiteral("/cfg.ini")).isSymLink());
    EXPECT_EQ(read(QStringLiteral("cfg.ini")), "new");

    // Now the link is a folder on the way to the file: sub/x.txt would end up as outside/x.txt.
    // This is treated as a failed copy, and the archive stays pending.
    ASSERT_TRUE(QFile::link(outside, dst() + QStringLiteral("/sub")));
    RarWriter through;
    through.addFile(QStringLiteral("sub/x.txt"), "x");
    publish(QStringLiteral("b.rar"), through);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(outcome, Outcome::CopyFailed);
    // The one file there is the cfg.ini from the first half of the test.
    EXPECT_EQ(QDir(outside).entryList(QDir::Files), QStringList{QStringLiteral("cfg.ini")});
    EXPECT_EQ(process(QStringLiteral("b.rar")), 0);
}

TEST_F(Updater, AnUnreadableListInstallsNothingButRestartsTheClient)
{
    RarWriter w;
    w.addFile(QStringLiteral("a.txt"), "a");
    publish(QStringLiteral("a.rar"), w);
    // The closing brace of the outer object is missing, so this does not parse. It has to be
    // written after publish(), which stores a well-formed list.
    root.write(QStringLiteral("app/UpdateList.db"), "{\"a.rar\":{\"Process\":0}");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(outcome, Outcome::ListUnreadable);
    EXPECT_FALSE(exists(QStringLiteral("a.txt")));
    expectRestarted();
}

// The stand-in client, started and ready on the channel.
std::unique_ptr<QProcess> startClient(const QString& channel, bool stubborn)
{
    auto p = std::make_unique<QProcess>();
    QStringList args{channel};
    if (stubborn)
        args << QStringLiteral("stubborn");
    p->start(QStringLiteral(UPDATE_CLIENT_STUB), args);
    EXPECT_TRUE(p->waitForStarted(10000));
    EXPECT_TRUE(testsupport::waitFor([&] { return p->canReadLine() || p->state() != QProcess::Running; }));
    EXPECT_EQ(p->readLine(), "listening\n");
    return p;
}

TEST_F(Updater, RunningClientsAreAskedToQuitAndTerminatedWhenTheyDoNot)
{
    std::unique_ptr<QProcess> polite = startClient(channel(), false);
    updater::ClientStopOptions options{channel(), 2000, 5000, 2000};
    QString why;
    EXPECT_TRUE(updater::StopClients(options, &why)) << why.toStdString();
    // state() is what this QProcess object knows, and it changes once Qt has handled the child's
    // exit. That can be later than the return of StopClients, hence the wait.
    ASSERT_TRUE(testsupport::waitFor([&] { return polite->state() == QProcess::NotRunning; }));
    EXPECT_EQ(polite->exitStatus(), QProcess::NormalExit);

    std::unique_ptr<QProcess> stubborn = startClient(channel(), true);
    // Taken while the client runs, because QProcess gives 0 for the id of a process that has
    // ended.
    const qint64 pid = stubborn->processId();
    RarWriter w;
    w.addFile(QStringLiteral("a.txt"), "a");
    publish(QStringLiteral("a.rar"), w);
    updater::UpdaterOptions updaterOptions;
    // The middle of the three times is cut from 5000 to 200, so the test does not wait long for a
    // client that will not quit.
    updaterOptions.stop = {channel(), 2000, 200, 2000};
    EXPECT_EQ(run({}, updaterOptions), 0);
    EXPECT_TRUE(updater::ProcessEnded(pid));
    ASSERT_TRUE(testsupport::waitFor([&] { return stubborn->state() == QProcess::NotRunning; }));
    // Qt reports a process ended by a signal as CrashExit. The polite client above left by itself
    // and gave NormalExit.
    EXPECT_EQ(stubborn->exitStatus(), QProcess::CrashExit);
    // Having to terminate a client does not stop the update: the archive is still installed.
    EXPECT_EQ(read(QStringLiteral("a.txt")), "a");
    EXPECT_TRUE(runtimeLog().contains(QStringLiteral("did not quit; terminating it")));
}

} // namespace
