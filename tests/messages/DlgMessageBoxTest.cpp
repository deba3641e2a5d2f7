// The native system message window over a real Stock.DB: its layout, 公共消息 selected on every
// opening, the three kinds each listing its own newest 30 messages, a reload on 15019, and the
// selected message in the content box.

#include "messages/DlgMessageBox.h"

#include "database/StockDatabase.h"
#include "settings/FontCache.h"
#include "tests/support/TestSupport.h"
#include "ui/quotes/QuoteIds.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace messages;

namespace {

// Gives each test a fresh database, a hand-set clock and a dialog over them. Tests store their
// messages first and then call open(), since the list is loaded on opening or on a notice, not on
// each insert.
class MessageBoxTest : public ::testing::Test
{
protected:
    // store() moves the clock before inserting, so the first message is stamped 09:01:00, the
    // second 09:02:00 and so on.
    MessageBoxTest() { clock.setLocal(2024, 3, 5, 9, 0, 0); }

    // Stores a message one minute after the previous one.
    void store(char kind, int code, const QString& title, const QString& body = {})
    {
        clock.advanceMs(60'000);
        database::ST_PopMsg_Cache m;
        m.setKind(kind);
        m.setSecCode(code);
        m.title = title;
        m.abstract = body;
        db->InsertPopMessages(std::span(&m, 1));
    }
    // The texts of one column from top to bottom, so a comparison checks order and count together.
    QStringList column(int c)
    {
        QStringList out;
        for (int i = 0; i < dialog.list().topLevelItemCount(); ++i)
            out << dialog.list().topLevelItem(i)->text(c);
        return out;
    }
    // Posts the command that belongs to a kind button, which relies on the three ids being
    // consecutive in the order of the kinds. A posted message is handled later, hence the wait. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    void select(int kind)
    {
        platform::MessageTarget::postTo(dialog.leftPanel().handle(), quotes::WM_COMMAND,
                                        platform::WParam(ID_MSGKIND_PUBLIC + kind));
        ASSERT_TRUE(testsupport::waitFor([&] { return dialog.kind() == kind; }));
    }
    void open()
    {
        dialog.show();
        // The opening posts its selection of 公共消息; deliver it.
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(dialog.kind(), 0);
    }

    // The order of these members matters. The database is built from app and clock, and the dialog
    // from the database, the fonts and the owner, so each must come after what it uses. Being
    // last, the dialog is destroyed first, which also takes it off its parent before owner would
    // delete it as a child.
    testsupport::TempDir app;
    platform::ManualClock clock;
    std::unique_ptr<database::StockDatabase> db =
        std::make_unique<database::StockDatabase>(app.path(), clock, app.file(QStringLiteral("key")));
    settings::CFontCache fonts;
    QWidget owner;
    CDlgMessageBox dialog{db.get(), fonts, &owner};
};

TEST_F(MessageBoxTest, LaysOutPanelListAndContent)
{
    open();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("系统消息"));
    EXPECT_EQ(dialog.size(), QSize(640, 480));
    EXPECT_EQ(dialog.leftPanel().geometry(), QRect(0, 0, 150, 480));
    const char16_t* captions[] = {u"公共消息", u"股票消息", u"其他消息"};
    for (int k = 0; k < kMessageKindCount; ++k) {
        EXPECT_EQ(dialog.leftPanel().button(k)->geometry(), QRect(0, 30 * k, 150, 30));
        EXPECT_EQ(dialog.leftPanel().button(k)->text(), QString::fromUtf16(captions[k]));
    }
    // The parts fill the window exactly: 150 + 490 is the width of 640, and 253 + 227 the height
    // of 480.
    EXPECT_EQ(dialog.list().geometry(), QRect(150, 0, 490, 253));
    EXPECT_EQ(dialog.contentBox().geometry(), QRect(150, 253, 490, 227));
    const QTreeWidgetItem* header = dialog.list().headerItem();
    EXPECT_EQ(header->text(0), QStringLiteral("标题"));
    EXPECT_EQ(header->text(1), QStringLiteral("摘要"));
    EXPECT_EQ(header->text(2), QStringLiteral("时间"));
    EXPECT_EQ(dialog.list().columnWidth(0), 130);
    EXPECT_EQ(dialog.list().columnWidth(1), 200);
    // The first two columns take 330 pixels and the time column stretches over the rest.
    EXPECT_TRUE(dialog.list().header()->stretchLastSection());
}

TEST_F(MessageBoxTest, EachKindListsItsOwnMessagesNewestFirst)
{
    store('A', 0, QStringLiteral("公告一"), QStringLiteral("正文一"));
    store('B', 600000, QStringLiteral("浦发银行公告"), QStringLiteral("分红"));
    store('B', 0, QStringLiteral("系统维护"));
    store('A', 1, QStringLiteral("公告二"));
    store('C', 2, QStringLiteral("万科提示"));
    open();
    // The two public messages were stored first and fourth, hence 09:01 and 09:04, and the later
    // one is on top.
    EXPECT_EQ(column(0), (QStringList{QStringLiteral("公告二"), QStringLiteral("公告一")}));
    EXPECT_EQ(column(2),
              (QStringList{QStringLiteral("2024/03/05 09:04:00"), QStringLiteral("2024/03/05 09:01:00")}));
    EXPECT_EQ(column(1), (QStringList{QString(), QStringLiteral("正文一")}));

    // Public comes last although it was already shown, so the test also covers going back to it,
    // and the click below finds its button pressed.
    const struct
    {
        int kind;
        QStringList titles;
    } cases[] = {
        {1, {QStringLiteral("万科提示"), QStringLiteral("浦发银行公告")}},
        {2, {QStringLiteral("系统维护")}},
        {0, {QStringLiteral("公告二"), QStringLiteral("公告一")}},
    };
    for (const auto& c : cases) {
        select(c.kind);
        EXPECT_EQ(column(0), c.titles) << c.kind;
        for (int k = 0; k < kMessageKindCount; ++k)
            EXPECT_EQ(dialog.leftPanel().button(k)->isChecked(), k == c.kind);
    }

    // A click on a pressed button keeps it pressed.
    dialog.leftPanel().button(0)->click();
    EXPECT_TRUE(dialog.leftPanel().button(0)->isChecked());
}

TEST_F(MessageBoxTest, EveryOpeningSelectsPublicMessages)
{
    // With one message, and that under the other kind, an empty list after reopening shows that
    // public was selected and loaded again.
    store('B', 0, QStringLiteral("其他"));
    open();
    select(2);
    EXPECT_EQ(column(0), QStringList{QStringLiteral("其他")});
    dialog.hide();
    open();
    EXPECT_TRUE(dialog.leftPanel().button(0)->isChecked());
    EXPECT_FALSE(dialog.leftPanel().button(2)->isChecked());
    EXPECT_TRUE(column(0).isEmpty());
}

TEST_F(MessageBoxTest, ShowsTheNewestThirtyAndReloadsOnNotice)
{
    for (int i = 1; i <= 35; ++i)
        store('A', 0, QStringLiteral("m%1").arg(i));
    open();
    ASSERT_EQ(dialog.list().topLevelItemCount(), 30);
    EXPECT_EQ(column(0).front(), QStringLiteral("m35"));
    // 35 messages less the newest 30 leave out m1 to m5, so m6 is the last one shown.
    EXPECT_EQ(column(0).back(), QStringLiteral("m6"));

    store('A', 0, QStringLiteral("m36"));
    EXPECT_EQ(column(0).front(), QStringLiteral("m35")) << "not before the notice";
    // Inserting into the database does not refresh an open list; this message does. The count
    // stays at 30 because m36 pushes out the oldest row.
    platform::MessageTarget::postTo(dialog.handle(), UM_POPMSG_CHANGED);
    ASSERT_TRUE(testsupport::waitFor([&] { return column(0).front() == QStringLiteral("m36"); }));
    EXPECT_EQ(dialog.list().topLevelItemCount(), 30);
}

TEST_F(MessageBoxTest, TheSelectedMessageFillsTheContentBox)
{
    store('A', 0, QStringLiteral("停牌公告"), QStringLiteral("某公司股票自今日起停牌。"));
    store('A', 0, QStringLiteral("复牌公告"), QStringLiteral("复牌。"));
    open();
    // With nothing selected the box shows its bare labels and an empty body.
    EXPECT_EQ(dialog.contentBox().titleLine(), QStringLiteral("标题:"));
    EXPECT_EQ(dialog.contentBox().timeLine(), QStringLiteral("时间:"));
    EXPECT_TRUE(dialog.contentBox().body().toPlainText().isEmpty());

    // Row 1 is the older message, as the newest is row 0, so its time is that of the first store.
    dialog.list().setCurrentItem(dialog.list().topLevelItem(1));
    EXPECT_EQ(dialog.contentBox().titleLine(), QStringLiteral("标题:停牌公告"));
    EXPECT_EQ(dialog.contentBox().timeLine(), QStringLiteral("时间:2024/03/05 09:01:00"));
    EXPECT_EQ(dialog.contentBox().body().toPlainText(), QStringLiteral("某公司股票自今日起停牌。"));
    EXPECT_TRUE(dialog.contentBox().body().isReadOnly());

    // The picture is kept for people to look at; the test checks only that it could be saved.
    const QImage picture = dialog.grab().toImage();
    EXPECT_TRUE(picture.save(QDir(testsupport::artifactsDir()).filePath(QStringLiteral("message-box.png"))));

    // A reload leaves nothing selected.
    platform::MessageTarget::postTo(dialog.handle(), UM_POPMSG_CHANGED);
    // The bare label returns once the posted reload has run and cleared the selection.
    ASSERT_TRUE(
        testsupport::waitFor([&] { return dialog.contentBox().titleLine() == QStringLiteral("标题:"); }));
}

TEST(MessageBoxWithoutDatabase, ListsNothing)
{
    settings::CFontCache fonts;
    // A null database is allowed: the window still opens on the public kind, with an empty list.
    CDlgMessageBox dialog(nullptr, fonts);
    dialog.show();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dialog.list().topLevelItemCount(), 0);
    EXPECT_EQ(dialog.kind(), 0);
}

} // namespace
