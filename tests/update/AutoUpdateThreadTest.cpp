// The client's update check on its own thread, against a scripted HTTP server on loopback: which
// answers download, what lands in UpdateList.db, the app folder and the download folder, and
// what is refused.

#include "update/AutoUpdateThread.h"

#include "foundation/RuntimeLog.h"
#include "platform/MessageThread.h"
#include "protocol/MessageTypes.h"
#include "tests/support/TestSupport.h"
#include "tests/update/UpdateTestSupport.h"
#include "update/UpdateList.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <json/json.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace update;
using testsupport::waitFor;
using updatetest::fileInformation;

namespace {

// Also the time the stamp test uses. Stamps count whole seconds, so kTime + 1 is the smallest step
// the thread can see as newer.
constexpr std::int64_t kTime = 1729069687;

// Runs a real CAutoUpdateThread inside a MessageThread over a temporary app folder. Tests post it
// timer ticks or file information answers, then look at the files it left, the paths http was
// asked for, the names sender caught and the runtime log.
class AutoUpdate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        log = std::make_unique<foundation::RuntimeLog>(app.path(), 5);
        foundation::RuntimeLog::install(log.get());
        start(kUpdateCheckIntervalMs);
    }
    void TearDown() override
    {
        // The update thread ends before its log is uninstalled, because it can write log lines for
        // as long as it runs. Uninstalling keeps the global pointer from outliving the log this
        // fixture owns.
        thread.reset();
        foundation::RuntimeLog::install(nullptr);
    }
    void start(int intervalMs)
    {
        // Without this reset, make_unique would build the new thread while the old one still ran,
        // and two of them would work on the same app folder for a moment.
        thread.reset();
        thread = std::make_unique<platform::MessageThread>([this, intervalMs] {
            AutoUpdateOptions o{app.path(), http.baseUrl(), intervalMs, 5000};
            return std::make_unique<CAutoUpdateThread>(o, sender);
        });
        thread->startAndWait();
        // The cast is unchecked and holds because the factory above returns nothing but a
        // CAutoUpdateThread. A pointer taken before a restart is dead afterwards, so start() has
        // to set it again.
        target = static_cast<CAutoUpdateThread*>(thread->target());
    }

    // Posts the answers as the type-80 handler does and waits until all are handled.
    void answer(const std::vector<QByteArray>& answers)
    {
        // Read before posting, since the thread may handle an answer at once. The counter runs on
        // over calls: with 3 handled so far and 2 posted, the wait below is for 5.
        const int before = target->handledAnswers();
        for (const QByteArray& a : answers)
            thread->post(protocol::UM_DATA_CHANGED, 0, 0, platform::makePayload(a));
        // The HTTP server lives on the test thread and replies through Qt signals, so downloads
        // need this wait to make progress. A failed ASSERT leaves only this helper, not the
        // calling test.
        ASSERT_TRUE(waitFor([&] { return target->handledAnswers() == before + int(answers.size()); }));
    }
    void answer(const QByteArray& a) { answer(std::vector<QByteArray>{a}); }

    QString listPath() const { return app.file(QStringLiteral("UpdateList.db")); }
    Json::Value list() const
    {
        Json::Value v;
        EXPECT_EQ(ReadUpdateList(listPath(), v), 0);
        return v;
    }
    QString runtimeLog() const
    {
        return QString::fromUtf8(testsupport::readAll(app.file(QStringLiteral("RuntimeLog.txt"))));
    }
    // Built with the same functions as the recorded stamps, so expected values follow the local
    // time zone of the machine.
    static std::string stamp(std::int64_t t) { return StampFromFileTime(FileTimeFromUnix(t)).toStdString(); }

    testsupport::TempDir app;
    updatetest::ScriptedHttp http;
    updatetest::CaptureSender sender;
    std::unique_ptr<foundation::RuntimeLog> log;
    std::unique_ptr<platform::MessageThread> thread;
    // Not owned: the object belongs to thread.
    CAutoUpdateThread* target = nullptr;
};

TEST_F(AutoUpdate, EachCheckAsksForTheListAndTheSettingsFile)
{
    // Posted by hand, so the test does not wait for the normal interval to pass.
    thread->post(platform::WM_TIMER, kUpdateCheckTimerId);
    ASSERT_TRUE(waitFor([&] { return sender.names().size() == 2; }));
    EXPECT_EQ(sender.names(), (std::vector<QByteArray>{"", "Settings._ini"}));

    // The timer repeats the check by itself.
    start(30);
    // The sender keeps its two names over the restart, so six means four more requests: two checks
    // started by the timer, with two requests each.
    ASSERT_TRUE(waitFor([&] { return sender.names().size() >= 6; }));
}

TEST_F(AutoUpdate, AFirstArchiveIsDownloadedAndRecorded)
{
    http.serve("TULVE_2.rar", "archive bytes");
    answer(fileInformation("TULVE_2.rar", kTime));
    EXPECT_EQ(testsupport::readAll(app.file(QStringLiteral("tmp/TULVE_2.rar"))), "archive bytes");
    const Json::Value l = list();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l["TULVE_2.rar"]["LastUpdate"].asString(), stamp(kTime));
    // 0 marks an archive that is downloaded but not yet installed; Updater turns it to 1.
    EXPECT_EQ(l["TULVE_2.rar"]["Process"].asInt(), 0);
    // A private folder; the request carries a number against caches.
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(app.file(QStringLiteral("tmp"))).constData(), &st), 0);
    // The mask keeps the setuid, setgid and sticky bits too, so the mode must be exactly 0700 and
    // not just closed to group and others.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(http.requests().size(), 1u);
    EXPECT_TRUE(QString::fromLatin1(http.requests()[0])
                    .contains(QRegularExpression(QStringLiteral("^/Product/Update/TULVE_2\\.rar\\?s=\\d+$"))))
        << http.requests()[0].toStdString();
}

TEST_F(AutoUpdate, OnlyANewerArchiveIsDownloadedAgain)
{
    http.serve("TULVE_2.rar", "new");
    // The entry starts as installed (Process 1) with the stamp kTime, so the later checks can tell
    // a rewritten entry from an untouched one.
    app.write(QStringLiteral("UpdateList.db"),
              QStringLiteral(R"({"TULVE_2.rar":{"LastUpdate":"%1","Process":1},"other.rar":{"Process":0}})")
                  .arg(QString::fromStdString(stamp(kTime)))
                  .toUtf8());
    answer({fileInformation("TULVE_2.rar", kTime), fileInformation("TULVE_2.rar", kTime - 3600)});
    EXPECT_EQ(http.requestsFor("TULVE_2.rar"), 0) << "same and older stamps";

    answer(fileInformation("TULVE_2.rar", kTime + 1));
    EXPECT_EQ(http.requestsFor("TULVE_2.rar"), 1);
    const Json::Value l = list();
    EXPECT_EQ(l["TULVE_2.rar"]["LastUpdate"].asString(), stamp(kTime + 1));
    // The newer archive puts the entry back from 1 to 0, which makes it due for installation
    // again.
    EXPECT_EQ(l["TULVE_2.rar"]["Process"].asInt(), 0);
    EXPECT_EQ(l["other.rar"]["Process"].asInt(), 0) << "other members are kept";
}

TEST_F(AutoUpdate, AnUnreadableListIsDeletedAndNothingDownloaded)
{
    http.serve("TULVE_2.rar", "new");
    // Three ways to be unreadable: broken JSON, valid JSON that is not an object, and a file above
    // the 511999 bytes ReadUpdateList accepts.
    for (const QByteArray& content :
         {QByteArray("{not json"), QByteArray("[1,2]"), QByteArray(600000, ' ')}) {
        app.write(QStringLiteral("UpdateList.db"), content);
        answer(fileInformation("TULVE_2.rar", kTime));
        EXPECT_FALSE(QFileInfo::exists(listPath())) << content.left(10).toStdString();
    }
    // Covers all three rounds, and has to stand before the next answer, which does download.
    EXPECT_EQ(http.requestsFor("TULVE_2.rar"), 0);
    // The next answer starts a new list.
    answer(fileInformation("TULVE_2.rar", kTime));
    EXPECT_EQ(list().size(), 1u);
}

TEST_F(AutoUpdate, OnlyExactExtensionsCount)
{
    // Extensions are compared with case, and ".ini" is not "._ini". Every name is served, so one
    // accepted by mistake would download and show up in the list as well.
    for (const char* name : {"README", "TULVE_2.RAR", "notes.Txt", "x.ini", "lib.so"})
        http.serve(name, "x");
    answer({fileInformation("README", kTime), fileInformation("TULVE_2.RAR", kTime),
            fileInformation("notes.Txt", kTime), fileInformation("x.ini", kTime),
            fileInformation("lib.so", kTime)});
    EXPECT_TRUE(http.requests().empty());
    EXPECT_FALSE(QFileInfo::exists(listPath()));
}

TEST_F(AutoUpdate, ASettingsFileReplacesItsIniInTheAppFolderAtEveryAnswer)
{
    app.write(QStringLiteral("Settings.ini"), "[Server]\nUrl1=old\n");
    http.serve("Settings._ini", "[Server]\nUrl1=new\n");
    answer(fileInformation("Settings._ini", kTime));
    EXPECT_EQ(testsupport::readAll(app.file(QStringLiteral("Settings.ini"))), "[Server]\nUrl1=new\n");
    http.serve("Settings._ini", "[Server]\nUrl1=newer\n");
    answer(fileInformation("Settings._ini", kTime - 100000)); // older, fetched all the same
    EXPECT_EQ(testsupport::readAll(app.file(QStringLiteral("Settings.ini"))), "[Server]\nUrl1=newer\n");
    EXPECT_EQ(http.requestsFor("Settings._ini"), 2);
    // This kind of file gets no list entry, so there is no recorded stamp that could hold back the
    // next fetch.
    EXPECT_FALSE(QFileInfo::exists(listPath()));
}

TEST_F(AutoUpdate, AListFileAsksForItsArchivesOnceEachInOrder)
{
    // Windows line ends keep their carriage return. Lines are read 255 bytes at a time: a name
    // cut at that mark is not one, and what follows it is a line of its own.
    const QByteArray cut = QByteArray(252, 'c') + ".rar";
    // The cut name has 256 bytes: the first read ends in ".ra" and the second gives "r", so
    // neither counts. Here the first read takes the 255 c's, without an extension, and the second
    // gives "x.rar", which is asked for.
    const QByteArray split = QByteArray(255, 'c') + "x.rar";
    http.serve("Update.txt", "z.rar\r\nb.rar\nnotes\n\nb.rar\na.rar\n" + cut + "\n" + split + "\nlast.rar");
    answer(fileInformation("Update.txt", kTime));
    // Sorted by bytes, not in file order, with the repeated b.rar asked for once. The last line
    // counts without a line end.
    EXPECT_EQ(sender.names(), (std::vector<QByteArray>{"a.rar", "b.rar", "last.rar", "x.rar", "z.rar\r"}));
    EXPECT_FALSE(QFileInfo::exists(listPath()));
}

TEST_F(AutoUpdate, AnEmptyDownloadIsAFile)
{
    http.serve("TULVE_2.rar", "");
    answer(fileInformation("TULVE_2.rar", kTime));
    // Checked apart from the size, because QFileInfo gives size 0 for a missing file too.
    EXPECT_TRUE(QFileInfo::exists(app.file(QStringLiteral("tmp/TULVE_2.rar"))));
    EXPECT_EQ(QFileInfo(app.file(QStringLiteral("tmp/TULVE_2.rar"))).size(), 0);
    EXPECT_EQ(list()["TULVE_2.rar"]["Process"].asInt(), 0);
}

TEST_F(AutoUpdate, AFailedDownloadRecordsNothing)
{
    const struct
    {
        const char* name;
        QByteArray response;
    } cases[] = {
        {"missing.rar", {}}, // the server's 404
        {"moved.rar",
         "HTTP/1.1 302 Found\r\nLocation: /Product/Update/TULVE_2.rar\r\nContent-Length: 0\r\n\r\n"},
        {"error.rar", "HTTP/1.1 500 Oops\r\nContent-Length: 4\r\n\r\noops"},
        {"half.rar", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + QByteArray(50, 'x')},
        {"garbage.rar", "this is no HTTP\r\n\r\n"},
    };
    // The redirect's target exists, so following it would succeed and leave a list entry, which
    // the loop checks against.
    http.serve("TULVE_2.rar", "archive bytes");
    for (const auto& c : cases) {
        // An empty response stays unscripted and so gets the server's 404; scripting it would
        // close the connection without a reply.
        if (!c.response.isEmpty())
            http.raw(c.name, c.response);
        answer(fileInformation(c.name, kTime));
        EXPECT_FALSE(QFileInfo::exists(listPath())) << c.name;
        EXPECT_TRUE(runtimeLog().contains(QStringLiteral("download of %1 failed").arg(QLatin1String(c.name))))
            << c.name;
    }
    EXPECT_EQ(http.requestsFor("TULVE_2.rar"), 0) << "the redirect is not followed";
    // The thread goes on working.
    answer(fileInformation("TULVE_2.rar", kTime));
    EXPECT_EQ(list().size(), 1u);
}

TEST_F(AutoUpdate, NamesThatCouldLeaveTheDownloadFolderAreRefused)
{
    QByteArray unterminated = fileInformation("x.rar", kTime);
    // Fills the whole 64-byte name field, leaving no room for the closing zero.
    std::memset(unterminated.data(), 'a', 64);
    // ScriptedHttp looks names up by their last path segment, so "sub/x.rar" is served as "x.rar".
    // Without a slash lastIndexOf gives -1 and the whole name is used.
    for (const char* name : {"../UpdateList.rar", "sub/x.rar", "/tmp/x.rar", "..\\x.rar", ".."})
        http.serve(QByteArray(name).mid(QByteArray(name).lastIndexOf('/') + 1), "x");
    answer({unterminated, fileInformation("../UpdateList.rar", kTime), fileInformation("sub/x.rar", kTime),
            fileInformation("/tmp/x.rar", kTime), fileInformation("..\\x.rar", kTime),
            fileInformation("Settings._ini\r", kTime)});
    EXPECT_TRUE(http.requests().empty());
    EXPECT_FALSE(QFileInfo::exists(listPath()));
    // The name is refused before the download folder is even created.
    EXPECT_FALSE(QFileInfo::exists(app.file(QStringLiteral("tmp"))));
    const QString text = runtimeLog();
    EXPECT_TRUE(text.contains(QStringLiteral("not zero-terminated")));
    EXPECT_TRUE(text.contains(QStringLiteral("refused the file name \"../UpdateList.rar\"")));
}

TEST_F(AutoUpdate, ALinkLeftInTheDownloadFolderIsReplacedNotFollowed)
{
    const QString outside = app.write(QStringLiteral("outside.txt"), "keep");
    QDir().mkpath(app.file(QStringLiteral("tmp")));
    // Opening this path for writing in the ordinary way would go through the link and overwrite
    // outside.txt.
    ASSERT_TRUE(QFile::link(outside, app.file(QStringLiteral("tmp/TULVE_2.rar"))));
    http.serve("TULVE_2.rar", "archive bytes");
    answer(fileInformation("TULVE_2.rar", kTime));
    EXPECT_EQ(testsupport::readAll(outside), "keep");
    EXPECT_FALSE(QFileInfo(app.file(QStringLiteral("tmp/TULVE_2.rar"))).isSymLink());
    EXPECT_EQ(testsupport::readAll(app.file(QStringLiteral("tmp/TULVE_2.rar"))), "archive bytes");
}

} // namespace
