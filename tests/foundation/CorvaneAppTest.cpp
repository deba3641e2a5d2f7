/*
 * Checks two decisions of CCorvaneApp that need no running application: how the command line is
 * split into switches, and whether an update list still holds work to do. ParseSwitches gives
 * pairs of name and value in the order of the arguments, and NeedsWindows judges from these pairs
 * whether the run needs windows at all. HasPendingUpdate reads a JSON file and must answer false,
 * without throwing, for one that is missing, damaged or too large.
 */
#include "foundation/CorvaneApp.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using foundation::CCorvaneApp;
using testsupport::TempDir;

namespace {

QStringList args(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* a : list)
        out << QString::fromUtf8(a);
    return out;
}

TEST(CorvaneApp, ParseSwitches)
{
    using S = CCorvaneApp::Switches;
    // The name keeps its dash, and the value is a pair's second half, empty for a switch that
    // takes none.
    EXPECT_EQ(CCorvaneApp::ParseSwitches(args({"-setStartUp", "1"})),
              (S{{QStringLiteral("-setStartUp"), QStringLiteral("1")}}));
    EXPECT_EQ(CCorvaneApp::ParseSwitches(args({"-noupdate", "-autoLogin", "other"})),
              (S{{QStringLiteral("-noupdate"), {}},
                 {QStringLiteral("-autoLogin"), {}},
                 {QStringLiteral("other"), {}}}));
    // -setStartUp as the last argument has an empty value.
    EXPECT_EQ(CCorvaneApp::ParseSwitches(args({"-autoLogin", "-setStartUp"})),
              (S{{QStringLiteral("-autoLogin"), {}}, {QStringLiteral("-setStartUp"), {}}}));
    // It consumes the next argument even when that looks like a switch.
    EXPECT_EQ(CCorvaneApp::ParseSwitches(args({"-setStartUp", "-noupdate"})),
              (S{{QStringLiteral("-setStartUp"), QStringLiteral("-noupdate")}}));
    // -screenshot takes the picture's path.
    EXPECT_EQ(CCorvaneApp::ParseSwitches(args({"-screenshot", "/tmp/a.png", "-noupdate"})),
              (S{{QStringLiteral("-screenshot"), QStringLiteral("/tmp/a.png")},
                 {QStringLiteral("-noupdate"), {}}}));
    // -show takes the security (and period) to picture.
    EXPECT_EQ(CCorvaneApp::ParseSwitches(args({"-screenshot", "a.png", "-show", "600000:week"})),
              (S{{QStringLiteral("-screenshot"), QStringLiteral("a.png")},
                 {QStringLiteral("-show"), QStringLiteral("600000:week")}}));
    // -stay takes the seconds between views.
    EXPECT_EQ(CCorvaneApp::ParseSwitches(args({"-stay", "20", "-noupdate"})),
              (S{{QStringLiteral("-stay"), QStringLiteral("20")}, {QStringLiteral("-noupdate"), {}}}));

    // One switch that only does a job and leaves is enough for no windows, whatever its value.
    EXPECT_FALSE(CCorvaneApp::NeedsWindows(CCorvaneApp::ParseSwitches(args({"-setStartUp", "0"}))));
    EXPECT_FALSE(CCorvaneApp::NeedsWindows(CCorvaneApp::ParseSwitches(args({"-installComplete"}))));
    EXPECT_TRUE(CCorvaneApp::NeedsWindows(CCorvaneApp::ParseSwitches(args({"-noupdate", "-autoLogin"}))));
}

TEST(CorvaneApp, PendingUpdate)
{
    // One entry whose Process is zero makes the list pending; a missing Process and false count as
    // zero. 4294967296 is 2 to the power 32: cut down to 32 bits it would become 0 and wrongly
    // count as pending. The lowest 64-bit number has the same zero low half.
    struct Case
    {
        QByteArray content;
        bool pending;
    } cases[] = {
        {R"({"a.so":{"Process":1},"b.so":{"Process":2}})", false},
        {R"({"a.so":{"Process":1},"b.so":{"Process":0}})", true},
        {R"({"a.so":{"Url":"x"}})", true},      // Process missing
        {R"({"a.so":{"Process":"0"}})", false}, // not a number the library converts
        {R"({"a.so":{"Process":0.0}})", true},
        {R"({"a.so":{"Process":false}})", true},
        {R"({"a.so":{"Process":0.5}})", false},
        {R"({"a.so":{"Process":4294967296}})", false}, // outside int: read without throwing
        {R"({"a.so":{"Process":18446744073709551615}})", false},
        {R"({"a.so":{"Process":-9223372036854775808}})", false},
        {R"({"a.so":{"Process":1e300}})", false},
        {R"({"a.so":5})", false},
        {R"({})", false},
        {"not json", false},
        {"[{\"Process\":0}]", true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // Each case overwrites the same file, so nothing of the case before remains.
        const QString path = dir.write(QStringLiteral("UpdateList.db"), c.content);
        EXPECT_EQ(CCorvaneApp::HasPendingUpdate(path), c.pending) << c.content.toStdString();
    }
    EXPECT_FALSE(CCorvaneApp::HasPendingUpdate(dir.file(QStringLiteral("none.db"))));
    // An oversized list is refused unread.
    const QByteArray big = R"({"a":{"Process":0},"pad":")" + QByteArray(600000, 'x') + "\"}";
    // The entry a has Process 0 and would make a small list pending, so false here can only come
    // from the size.
    EXPECT_FALSE(CCorvaneApp::HasPendingUpdate(dir.write(QStringLiteral("UpdateList.db"), big)));
}

} // namespace
