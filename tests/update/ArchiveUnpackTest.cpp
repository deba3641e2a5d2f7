// Unrar with libarchive: the real RAR 4 and RAR 5 archives of the shared fixtures, the archives
// of the RAR writer, and hostile or broken archives, of which nothing may land outside the
// unpack folder.

#include "updater/ArchiveUnpack.h"

#include "simulator/RarWriter.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using sim::RarWriter;
using updater::UnpackResult;
using updater::Unrar;

namespace {

// Unpacks RAR archives into a temporary folder and compares the resulting files, links and result
// codes with what is expected. The archives come from the fixture folder, from RarWriter, or from
// bytes cut short on purpose. The Unpack fixture keeps the archive and the output under one
// temporary folder, with the output two levels down at tmp/a, so that a path climbing out lands
// where a test can see it. Tests that unpack repeatedly clear the output first, since listing
// reports whatever lies there.
const QString kFixtures = QStringLiteral(TULVE_RAR_FIXTURES);

// Every path below folder (relative, sorted) with "-> target" for links and "/" for folders.
QStringList listing(const QString& folder)
{
    QStringList out;
    // System is needed for dangling links and special files to show up, and Hidden for dot files.
    // Without FollowSymlinks the walk lists a link but doesn't enter it.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString line = QDir(folder).relativeFilePath(path);
        // Links are tested first because isDir follows them: a link to a folder would otherwise be
        // listed as a folder. symLinkTarget gives an absolute path, so the folder prefix is
        // removed, which lets listings of two different folders be compared.
        if (info.isSymLink())
            line += QStringLiteral(" -> ") +
                    QFile::decodeName(QFile::encodeName(info.symLinkTarget())).remove(folder + u'/');
        else if (info.isDir())
            line += u'/';
        out << line;
    }
    // Directory order isn't fixed, so sorting is what makes two listings comparable.
    out.sort();
    return out;
}

class Unpack : public ::testing::Test
{
protected:
    QString archive(const RarWriter& w)
    {
        const QString path = dir.file(QStringLiteral("a.rar"));
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(w.write(path));
        return path;
    }
    UnpackResult unpack(const QString& archivePath, qint64 limit = updater::kDefaultUnpackLimit)
    {
        // Cleared for each call, so a message found afterwards belongs to this archive and not to
        // an earlier one.
        why.clear();
        return Unrar(archivePath, dest(), limit, &why);
    }
    QString dest() const { return dir.file(QStringLiteral("tmp/a")); }

    testsupport::TempDir dir;
    QString why;
};

TEST_F(Unpack, TheRealFixtures)
{
    ASSERT_TRUE(QFileInfo(kFixtures).isDir()) << "no fixtures at " << kFixtures.toStdString();
    const struct
    {
        const char* file;
        QStringList expected;
    } cases[] = {
        {"test_read_format_rar.rar",
         {QStringLiteral("testdir/"), QStringLiteral("testdir/test.txt"), QStringLiteral("testemptydir/"),
          QStringLiteral("testlink -> test.txt"), QStringLiteral("test.txt")}},
        {"test_read_format_rar5_stored.rar", {QStringLiteral("helloworld.txt")}},
        {"test_read_format_rar5_compressed.rar", {QStringLiteral("test.bin")}},
        {"test_read_format_rar5_multiple_files_solid.rar",
         {QStringLiteral("test1.bin"), QStringLiteral("test2.bin"), QStringLiteral("test3.bin"),
          QStringLiteral("test4.bin")}},
    };
    for (const auto& c : cases) {
        QDir(dest()).removeRecursively();
        ASSERT_EQ(unpack(kFixtures + u'/' + QLatin1String(c.file)), UnpackResult::Ok)
            << c.file << ": " << why.toStdString();
        QStringList expected = c.expected;
        // The table is written for reading, not in sort order: "test.txt" sorts before "testdir/"
        // because '.' comes before 'd'.
        expected.sort();
        EXPECT_EQ(listing(dest()), expected) << c.file;
    }
    // Still looks at the output of the last case in the table, the solid archive; a case added
    // after it would break this check. The other sizes need their archives unpacked again.
    EXPECT_EQ(QFileInfo(dest() + QStringLiteral("/test4.bin")).size(), 4096);
    QDir(dest()).removeRecursively();
    ASSERT_EQ(unpack(kFixtures + QStringLiteral("/test_read_format_rar.rar")), UnpackResult::Ok);
    EXPECT_EQ(QFileInfo(dest() + QStringLiteral("/test.txt")).size(), 20);
    QDir(dest()).removeRecursively();
    ASSERT_EQ(unpack(kFixtures + QStringLiteral("/test_read_format_rar5_compressed.rar")), UnpackResult::Ok);
    EXPECT_EQ(QFileInfo(dest() + QStringLiteral("/test.bin")).size(), 1200);
}

TEST_F(Unpack, UnicodeNamesAndLinksOfTheFixtures)
{
    ASSERT_TRUE(QFileInfo(kFixtures).isDir()) << "no fixtures at " << kFixtures.toStdString();
    for (const char* file : {"test_read_format_rar_unicode.rar", "test_read_format_rar5_unicode.rar"}) {
        QDir(dest()).removeRecursively();
        ASSERT_EQ(unpack(kFixtures + u'/' + QLatin1String(file)), UnpackResult::Ok)
            << file << ": " << why.toStdString();
        const QStringList got = listing(dest());
        // Names outside ASCII arrive as themselves, not as question marks or escapes.
        bool wide = false;
        for (const QString& line : got) {
            EXPECT_FALSE(line.contains(u'?')) << file << ": " << line.toStdString();
            for (const QChar c : line)
                wide = wide || c.unicode() > 0x7f;
        }
        EXPECT_TRUE(wide) << file << ": " << got.join(u',').toStdString();
        // Every link stays inside.
        QDirIterator it(dest(), QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            if (info.isSymLink()) {
                // symLinkTarget is absolute, so a relative link is judged by where it leads from
                // its own folder.
                EXPECT_TRUE(info.symLinkTarget().startsWith(dest())) << info.symLinkTarget().toStdString();
            }
        }
    }
}

TEST_F(Unpack, WhatTheWriterWritesComesBackWhole)
{
    RarWriter w;
    const QByteArray big(300000, 'q');
    w.addFolder(QStringLiteral("WebUI"));
    w.addFile(QStringLiteral("WebUI/help.htm"), "<p>help</p>");
    w.addFile(QStringLiteral("bin/run.sh"), "#!/bin/sh\n", RarWriter::kProgramMode);
    w.addFile(QStringLiteral("big.dat"), big);
    w.addFile(QStringLiteral("empty"), {});
    w.addFile(QStringLiteral("说明.txt"), "中文");
    w.addSymlink(QStringLiteral("WebUI/index.htm"), QStringLiteral("help.htm"));
    // Climbs one level from bin and ends at WebUI, still inside the output, so ".." in a link
    // target isn't refused in itself.
    w.addSymlink(QStringLiteral("bin/up"), QStringLiteral("../WebUI"));
    // A hard link names its target from the archive root, while the symbolic link to the same file
    // above is relative to its own folder, hence "WebUI/help.htm" here and "help.htm" there.
    w.addHardLink(QStringLiteral("WebUI/copy.htm"), QStringLiteral("WebUI/help.htm"));
    ASSERT_EQ(unpack(archive(w)), UnpackResult::Ok) << why.toStdString();
    EXPECT_EQ(testsupport::readAll(dest() + QStringLiteral("/WebUI/help.htm")), "<p>help</p>");
    EXPECT_EQ(testsupport::readAll(dest() + QStringLiteral("/WebUI/copy.htm")), "<p>help</p>");
    EXPECT_EQ(testsupport::readAll(dest() + QStringLiteral("/big.dat")), big);
    EXPECT_EQ(testsupport::readAll(dest() + QStringLiteral("/说明.txt")), "中文");
    EXPECT_TRUE(QFileInfo(dest() + QStringLiteral("/empty")).isFile());
    EXPECT_TRUE(QFileInfo(dest() + QStringLiteral("/bin/run.sh")).isExecutable());
    EXPECT_EQ(QFileInfo(dest() + QStringLiteral("/WebUI/index.htm")).symLinkTarget(),
              dest() + QStringLiteral("/WebUI/help.htm"));
    EXPECT_EQ(QFileInfo(dest() + QStringLiteral("/bin/up")).symLinkTarget(),
              dest() + QStringLiteral("/WebUI"));
}

TEST_F(Unpack, AFolderPackedWholeComesBackTheSame)
{
    const QString tree = dir.file(QStringLiteral("tree"));
    QDir().mkpath(tree + QStringLiteral("/WebUI/img"));
    QDir().mkpath(tree + QStringLiteral("/empty"));
    dir.write(QStringLiteral("tree/WebUI/news.htm"), "<p>v2</p>");
    // The explicit length fixes the content at these four bytes, without the terminating zero.
    dir.write(QStringLiteral("tree/WebUI/img/a.png"), QByteArray("\x89PNG", 4));
    // The literal is split because a hex escape takes as many hex digits as follow: the E of ELF
    // would otherwise be read as part of it.
    const QString program = dir.write(QStringLiteral("tree/TULVE"), "\x7f"
                                                                    "ELF");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The target is stored as given and resolves from the folder of the link, not from the working
    // folder.
    ASSERT_TRUE(QFile::link(QStringLiteral("WebUI/news.htm"), tree + QStringLiteral("/news.htm")));
    RarWriter w;
    // Named relative to the working folder, as on a command line.
    ASSERT_TRUE(w.addTree(QDir::current().relativeFilePath(tree)));
    ASSERT_EQ(unpack(archive(w)), UnpackResult::Ok) << why.toStdString();
    // Compares names, folders and link targets in one go, including the folder with nothing in it;
    // contents and permissions are checked separately below.
    EXPECT_EQ(listing(dest()), listing(tree));
    EXPECT_EQ(testsupport::readAll(dest() + QStringLiteral("/WebUI/news.htm")), "<p>v2</p>");
    EXPECT_TRUE(QFileInfo(dest() + QStringLiteral("/TULVE")).isExecutable());
}

TEST_F(Unpack, HostileArchivesWriteNothingOutside)
{
    // Sits beside tmp, so from the output folder tmp/a it is reached by "../../outside". The case
    // "a/../../../outside/up.txt" gets there too: the first ".." cancels a, the next two leave a
    // and tmp.
    const QString outside = dir.file(QStringLiteral("outside"));
    const struct
    {
        const char* what;
        std::function<void(RarWriter&)> fill;
        UnpackResult expected;
        // 0 stands for the default limit, which the loop below puts in; it isn't passed to Unrar.
        qint64 limit;
    } cases[] = {
        {"absolute path", [&](RarWriter& w) { w.addFile(outside + QStringLiteral("/abs.txt"), "x"); },
         UnpackResult::Refused, 0},
        {"parent path", [](RarWriter& w) { w.addFile(QStringLiteral("../../outside/up.txt"), "x"); },
         UnpackResult::Refused, 0},
        {"parent inside a path",
         [](RarWriter& w) { w.addFile(QStringLiteral("a/../../../outside/up.txt"), "x"); },
         UnpackResult::Refused, 0},
        {"link to an absolute path", [&](RarWriter& w) { w.addSymlink(QStringLiteral("l"), outside); },
         UnpackResult::Refused, 0},
        {"link climbing out",
         [](RarWriter& w) { w.addSymlink(QStringLiteral("sub/l"), QStringLiteral("../../..")); },
         UnpackResult::Refused, 0},
        {"link through a link",
         [](RarWriter& w) {
             // d points to the output folder itself, so following d/../../outside goes from tmp/a
             // to tmp, then to the temporary folder, then into outside. Merely cancelling d
             // against the first ".." would give a different place, tmp/outside.
             w.addSymlink(QStringLiteral("d"), QStringLiteral("."));
             w.addSymlink(QStringLiteral("e"), QStringLiteral("d/../../outside"));
         },
         UnpackResult::Refused, 0},
        {"a file written through a link",
         [](RarWriter& w) {
             w.addFolder(QStringLiteral("sub"));
             w.addSymlink(QStringLiteral("d"), QStringLiteral("sub"));
             // d leads to sub, so the file would stay inside the output; writing through a link is
             // refused all the same.
             w.addFile(QStringLiteral("d/x.txt"), "x");
         },
         UnpackResult::Refused, 0},
        {"hard link to outside",
         [](RarWriter& w) { w.addHardLink(QStringLiteral("h"), QStringLiteral("../../outside/f")); },
         UnpackResult::Refused, 0},
        {"character device", [](RarWriter& w) { w.addSpecial(QStringLiteral("dev"), 020644); },
         UnpackResult::Refused, 0},
        {"pipe", [](RarWriter& w) { w.addSpecial(QStringLiteral("fifo"), 010644); }, UnpackResult::Refused,
         0},
        {"more than the limit",
         [](RarWriter& w) {
             // Each file fits the limit of 5000 but the two together make 6000, so the limit has
             // to count the whole archive and not single files.
             w.addFile(QStringLiteral("a.bin"), QByteArray(3000, 'a'));
             w.addFile(QStringLiteral("b.bin"), QByteArray(3000, 'b'));
         },
         UnpackResult::Refused, 5000},
        {"encrypted",
         [](RarWriter& w) {
             // Expected to end in Failed, not Refused: the other cases break a rule about paths,
             // entry types or size, while this archive can't be read.
             w.setEncryptedHeaders(true);
             w.addFile(QStringLiteral("a.txt"), "x");
         },
         UnpackResult::Failed, 0},
    };
    for (const auto& c : cases) {
        // Both folders are reset for each case, so leftovers can't hide or fake a result. The
        // outside folder must exist beforehand, or a write into it could fail merely for want of
        // the folder.
        QDir(dir.file(QStringLiteral("tmp"))).removeRecursively();
        QDir(outside).removeRecursively();
        QDir().mkpath(outside);
        RarWriter w;
        c.fill(w);
        EXPECT_EQ(unpack(archive(w), c.limit ? c.limit : updater::kDefaultUnpackLimit), c.expected) << c.what;
        // A refusal or failure has to come with a reason for the caller.
        EXPECT_FALSE(why.isEmpty()) << c.what;
        EXPECT_TRUE(QDir(outside).isEmpty()) << c.what;
        // Catches stray entries beside the outside folder as well, such as a file that climbed
        // only to the temporary folder. entryList sorts by name, so the expected names must stay
        // in that order.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  (QStringList{QStringLiteral("a.rar"), QStringLiteral("outside"), QStringLiteral("tmp")}))
            << c.what;
    }
}

TEST_F(Unpack, ATruncatedArchiveFails)
{
    RarWriter w;
    w.addFile(QStringLiteral("a.txt"), QByteArray(5000, 'a'));
    w.addFile(QStringLiteral("b.txt"), "b");
    const QByteArray whole = w.bytes();
    // Cuts at 4 bytes, too few for even the RAR signature, then at 20 bytes, halfway, and 20 bytes
    // short of the end, so that a loss near the very end is noticed too.
    for (const qsizetype keep : {qsizetype(4), qsizetype(20), whole.size() / 2, whole.size() - 20}) {
        QDir(dest()).removeRecursively();
        const QString path = dir.write(QStringLiteral("cut.rar"), whole.left(keep));
        EXPECT_EQ(unpack(path), UnpackResult::Failed) << keep;
    }
    EXPECT_EQ(unpack(dir.file(QStringLiteral("missing.rar"))), UnpackResult::Failed);
    // The first four bytes are the signature of a ZIP entry: a different archive format has to
    // fail here, not be unpacked as what it is.
    EXPECT_EQ(
        unpack(dir.write(QStringLiteral("zip.rar"), QByteArray("PK\x03\x04", 4) + QByteArray(100, '\0'))),
        UnpackResult::Failed);
}

} // namespace
