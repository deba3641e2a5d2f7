/*
 * Checks the splitting of command lines into arguments and the starting of programs. The started
 * shells run on their own, so they leave their result in a file that the test waits for. They
 * write a temporary name first and then rename it, so once the awaited file exists its content is
 * complete.
 */
#include "platform/Process.h"
#include "tests/support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace platform;

TEST(Process, SplitsCommandLinesAsTheShellDoes)
{
    const struct
    {
        QString line;
        QStringList args;
    } cases[] = {
        {QStringLiteral("-src \"a b\" -x"),
         {QStringLiteral("-src"), QStringLiteral("a b"), QStringLiteral("-x")}},
        {QStringLiteral("  one   two  "), {QStringLiteral("one"), QStringLiteral("two")}},
        {QStringLiteral("\"/opt/my app/TULVE\" -autoLogin"),
         {QStringLiteral("/opt/my app/TULVE"), QStringLiteral("-autoLogin")}},
        {QString(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(splitCommandLine(c.line), c.args);
    }
}

TEST(Process, StartsAProgramInItsWorkingFolder)
{
    testsupport::TempDir dir;
    const QString out = dir.file(QStringLiteral("out.txt"));
    // The script uses relative names, so out.txt appears in the temporary folder only if the shell
    // was started there.
    ASSERT_TRUE(startProgram(QStringLiteral("/bin/sh"),
                             {QStringLiteral("-c"), QStringLiteral("pwd > out.tmp && mv out.tmp out.txt")},
                             dir.path()));
    ASSERT_TRUE(testsupport::waitFor([&] { return QFile::exists(out); }));
    EXPECT_EQ(testsupport::readAll(out).trimmed(), dir.path().toUtf8());
}

TEST(Process, StartsAProgramWithACommandLine)
{
    testsupport::TempDir dir;
    const QString out = dir.file(QStringLiteral("a b.txt"));
    // After -c and its script, the shell takes the next argument as $0. The double quotes must
    // keep "two words" together, or the file would hold just "two". The single quotes inside the
    // script protect the path, whose name contains a space.
    const QString line =
        QStringLiteral("-c \"echo $0 > '%1.tmp' && mv '%1.tmp' '%1'\" \"two words\"").arg(out);
    ASSERT_TRUE(startProgramWithCommandLine(QStringLiteral("/bin/sh"), line));
    ASSERT_TRUE(testsupport::waitFor([&] { return QFile::exists(out); }));
    EXPECT_EQ(testsupport::readAll(out).trimmed(), QByteArray("two words"));
}

TEST(Process, MissingProgramFailsToStart)
{
    testsupport::TempDir dir;
    // The folder is freshly made, so nothing of that name can exist in it.
    EXPECT_FALSE(startProgram(dir.file(QStringLiteral("no-such-program")), {}));
    EXPECT_FALSE(startProgram(QString(), {}));
}
