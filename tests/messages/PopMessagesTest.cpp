/*
 * Encodes messages into packets byte by byte, feeds them to ParsePopMessages and to the pop-up
 * windows, and checks what comes out. A WireEntry passes through entryBytes and packet into a
 * QByteArray; the parser tests go through parseExact, while the window tests mostly use show,
 * which hands the parsed entries to ShowPopMessages together with a FakeShell. The two pop-ups are
 * reached through free functions and can outlive a test body, so the fixture closes them in
 * TearDown before its shell goes away.
 */
#include "messages/PopMessages.h"
#include "messages/ShellHooks.h"
#include "messages/WndPopMsg.h"
#include "messages/WndPopPush.h"
#include "platform/Gbk.h"
#include "tests/messages/FrameTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QUrl>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

using database::ST_PopMsg_Cache;
using messages::CWndPopMsg;
using messages::PopTiming;
using Item = messages::CWndPopMsg::Item;
using namespace frametest;

namespace {

struct WireEntry
{
    std::int32_t unused = 0x11223344;
    char kind = 'N';
    std::int32_t code = 600000;
    std::int32_t date = 20261216;
    std::int32_t time = 93000;
    QString title;
    QString body;
    QString link;
    // Lengths written instead of the texts' own (the texts are still appended as given).
    std::optional<std::int16_t> titleLen, bodyLen, linkLen;
};

// Lays an entry out as the parser expects it: 23 little-endian bytes without padding, then the
// three GBK texts back to back with no terminators. The code starts at the odd offset 5, right
// after the one-byte kind; copying a struct instead would bring padding in there.
QByteArray entryBytes(const WireEntry& e)
{
    const QByteArray t = platform::toGbk(e.title);
    const QByteArray a = platform::toGbk(e.body);
    const QByteArray l = platform::toGbk(e.link);
    QByteArray out(23, '\0');
    char* p = out.data();
    qToLittleEndian<std::int32_t>(e.unused, p);
    p[4] = e.kind;
    qToLittleEndian<std::int32_t>(e.code, p + 5);
    qToLittleEndian<std::int32_t>(e.date, p + 9);
    qToLittleEndian<std::int32_t>(e.time, p + 13);
    // The lengths count GBK bytes, not characters: a title of four Chinese characters, a space and
    // a digit is 10. An override changes the number alone, so the bytes that follow no longer
    // match it.
    qToLittleEndian<std::int16_t>(e.titleLen.value_or(std::int16_t(t.size())), p + 17);
    qToLittleEndian<std::int16_t>(e.bodyLen.value_or(std::int16_t(a.size())), p + 19);
    qToLittleEndian<std::int16_t>(e.linkLen.value_or(std::int16_t(l.size())), p + 21);
    return out + t + a + l;
}

// The count is passed apart from the entries so that the two can disagree, for example a count of
// 3 in front of one entry.
QByteArray packet(std::int16_t n, const std::vector<WireEntry>& entries)
{
    QByteArray out(2, '\0');
    qToLittleEndian<std::int16_t>(n, out.data());
    for (const WireEntry& e : entries)
        out += entryBytes(e);
    return out;
}

QByteArray packet(const std::vector<WireEntry>& entries)
{
    return packet(std::int16_t(entries.size()), entries);
}

// Parses from a buffer of exactly the packet's size, so a read past it is caught by the sanitizers.
std::vector<ST_PopMsg_Cache> parseExact(const QByteArray& bytes, qsizetype size = -1)
{
    // A negative size means the whole packet. Any other size cuts it short and must not exceed
    // bytes.size(), since the copy below reads that far.
    if (size < 0)
        size = bytes.size();
    std::vector<char> buffer(bytes.constData(), bytes.constData() + size);
    return messages::ParsePopMessages(QByteArrayView(buffer.data(), qsizetype(buffer.size())));
}

// Texts and code depend on i, so a mix-up between entries shows. Odd numbers are kind 'N' and even
// ones 'R': entry 2 is 'R' with code 600002. With a one-digit i the encoded entry is 108 bytes: 23
// fixed, then 10, 49 and 26 for the texts.
WireEntry ordinary(int i)
{
    WireEntry e;
    e.kind = i % 2 ? 'N' : 'R';
    e.code = 600000 + i;
    e.title = QStringLiteral("研报速递 %1").arg(i);
    e.body = QStringLiteral("第%1条消息：公司发布年度业绩预告，净利润同比增长。").arg(i);
    e.link = QStringLiteral("https://example.test/msg/%1").arg(i);
    return e;
}

WireEntry announcement(const QString& title)
{
    WireEntry e;
    e.kind = 'A';
    e.code = 0;
    e.title = title;
    e.body = QStringLiteral("系统将于今晚22:00至23:00进行维护，期间行情服务暂停。");
    return e;
}

// Records what the pop-ups ask of the shell. StartTrayBlink sets blinking itself, so a later
// TrayBlinking call answers true and a test can tell a first start from a repeated one.
class FakeShell : public messages::ShellHooks
{
public:
    QWidget* MainWindow() override { return nullptr; }
    bool TrayBlinking() const override { return blinking; }
    void StartTrayBlink() override
    {
        ++blinkStarts;
        blinking = true;
    }
    void StopTrayBlink() override { blinking = false; }
    void PostSystemMessagesCommand() override { ++systemMessagePosts; }

    bool blinking = false;
    int blinkStarts = 0;
    int systemMessagePosts = 0;
};

} // namespace

// Receives the links that the pop-ups hand to the desktop.
class LinkCatcher : public QObject
{
    Q_OBJECT

public:
    std::vector<QUrl> opened;

public slots:
    // Called by name through QDesktopServices::setUrlHandler, so it has to stay a slot that takes
    // one QUrl.
    void open(const QUrl& url) { opened.push_back(url); }
};

TEST(ParsePopMessagesTest, ReadsEntriesWithTheirHeadAndGbkTexts)
{
    std::vector<WireEntry> entries = {ordinary(1), ordinary(2), ordinary(3),
                                      announcement(QStringLiteral("公告"))};
    entries[2].link.clear();
    const auto parsed = parseExact(packet(entries));
    ASSERT_EQ(parsed.size(), 4u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const WireEntry& e = entries[i];
        EXPECT_EQ(parsed[i].kind(), e.kind);
        EXPECT_EQ(parsed[i].secCode(), e.code);
        EXPECT_EQ(parsed[i].publishDate(), e.date);
        EXPECT_EQ(parsed[i].publishTime(), e.time);
        EXPECT_EQ(parsed[i].title, e.title);
        EXPECT_EQ(parsed[i].abstract, e.body);
        EXPECT_EQ(parsed[i].link, e.link);
        std::int32_t unused;
        std::memcpy(&unused, parsed[i].head.data(), 4);
        EXPECT_EQ(unused, 0x11223344);
        // The head keeps 24 bytes: the last is the title's first byte.
        EXPECT_EQ(char(parsed[i].head[23]), platform::toGbk(e.title).at(0));
    }
}

TEST(ParsePopMessagesTest, MalformedAndTruncatedPackets)
{
    // A length of -1 stands for an absent text and takes no bytes, so the body is found right
    // after the fixed part and the following entry is still read.
    WireEntry noTexts = ordinary(5);
    noTexts.title.clear();
    noTexts.link.clear();
    noTexts.titleLen = -1;
    noTexts.linkLen = -1;
    // 500 is more than what is left: behind this title come 49 + 26 bytes of its own texts and the
    // 108 of the next entry, 183 together.
    WireEntry tooLong = ordinary(6);
    tooLong.bodyLen = 500;
    // Unlike -1, a length of -2 ends the parse; the entries read before it are kept.
    WireEntry negative = ordinary(7);
    negative.titleLen = -2;

    const QByteArray good = packet({ordinary(1), ordinary(2)});
    // Offset just behind the first entry, 2 + 108 = 110. The cut at firstEnd + 10 leaves 10 of the
    // second entry's 23 fixed bytes.
    const qsizetype firstEnd = 2 + entryBytes(ordinary(1)).size();

    // The titles are those of the entries that must survive. Parsing stops at the first entry that
    // does not fit, so ordinary(2) behind a bad entry is not expected even though its own bytes
    // are intact. A size of -1 passes the packet uncut.
    struct Case
    {
        const char* name;
        QByteArray bytes;
        qsizetype size;
        std::vector<QString> titles;
    } cases[] = {
        {"empty", QByteArray(), 0, {}},
        {"one byte", QByteArray(1, '\x02'), 1, {}},
        {"count zero", packet(0, {ordinary(1)}), -1, {}},
        {"count negative", packet(-3, {ordinary(1)}), -1, {}},
        {"count beyond entries", packet(3, {ordinary(1)}), -1, {QStringLiteral("研报速递 1")}},
        {"minus one lengths", packet({noTexts, ordinary(2)}), -1, {QString(), QStringLiteral("研报速递 2")}},
        {"cut in the fixed part", good, firstEnd + 10, {QStringLiteral("研报速递 1")}},
        {"cut in the texts", good, good.size() - 1, {QStringLiteral("研报速递 1")}},
        {"length past the end",
         packet({ordinary(1), tooLong, ordinary(2)}),
         -1,
         {QStringLiteral("研报速递 1")}},
        {"other negative length",
         packet({ordinary(1), negative, ordinary(2)}),
         -1,
         {QStringLiteral("研报速递 1")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseExact(c.bytes, c.size);
        std::vector<QString> titles;
        for (const auto& p : parsed)
            titles.push_back(p.title);
        EXPECT_EQ(titles, c.titles);
    }

    const auto minus = parseExact(packet({noTexts}));
    ASSERT_EQ(minus.size(), 1u);
    EXPECT_TRUE(minus[0].title.isEmpty());
    EXPECT_EQ(minus[0].abstract, noTexts.body);
    EXPECT_TRUE(minus[0].link.isEmpty());
}

TEST(ParsePopMessagesTest, EveryPrefixYieldsTheWholeEntriesInIt)
{
    // An entry of just the 23 fixed bytes. In the middle of the packet it ends at 110 + 23 = 133,
    // and a cut there has to yield two entries although nothing is left to fill the last byte of
    // the 24-byte head.
    WireEntry bare = ordinary(9);
    bare.title.clear();
    bare.body.clear();
    bare.link.clear();
    const std::vector<WireEntry> entries = {ordinary(1), bare, announcement(QStringLiteral("公告"))};
    const QByteArray bytes = packet(entries);
    std::vector<qsizetype> ends;
    qsizetype end = 2;
    for (const WireEntry& e : entries)
        ends.push_back(end += entryBytes(e).size());
    for (qsizetype size = 0; size <= bytes.size(); ++size) {
        // An entry counts once its last byte is inside, hence the <=: size 110 gives one entry,
        // 109 gives none.
        const std::size_t whole =
            std::size_t(std::count_if(ends.begin(), ends.end(), [&](qsizetype e) { return e <= size; }));
        const auto parsed = parseExact(bytes, size);
        ASSERT_EQ(parsed.size(), whole) << size;
    }
    // An entry without texts that ends the packet: its head's 24th byte is not read.
    const auto last = parseExact(packet({bare}));
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].head[23], 0);
}

class PopMessagesTest : public ::testing::Test
{
protected:
    // The pop-ups call the shell after show has returned, for instance when they time out, so they
    // must be gone before m_shell is destroyed. No event loop runs here, so pending DeferredDelete
    // events are sent by hand; otherwise a window could live on into the next test.
    void TearDown() override
    {
        for (CWndPopMsg* p : {messages::PopupForKindA(), messages::PopupForOtherKinds()}) {
            if (p)
                p->finish();
        }
        for (auto& n : m_notices) {
            if (n)
                n->finish();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(messages::PopupForKindA(), nullptr);
        ASSERT_EQ(messages::PopupForOtherKinds(), nullptr);
    }

    // The 0 turns the slide off, so a pop-up stands at its final place as soon as this returns and
    // its geometry can be checked at once.
    void show(const std::vector<WireEntry>& entries, int displayMs = 5000)
    {
        messages::ShowPopMessages(m_shell, messages::ParsePopMessages(packet(entries)),
                                  PopTiming{displayMs, 0});
    }

    static QPoint centre(CWndPopMsg* p, Item item) { return p->itemRect(item).center(); }

    FakeShell m_shell;
    std::vector<QPointer<messages::CWndPopPush>> m_notices;
};

TEST_F(PopMessagesTest, OrdinaryAndAnnouncementOpenTwoStackedPopups)
{
    show({ordinary(1), ordinary(2), ordinary(3), announcement(QStringLiteral("系统公告"))});
    CWndPopMsg* others = messages::PopupForOtherKinds();
    CWndPopMsg* a = messages::PopupForKindA();
    ASSERT_TRUE(others);
    ASSERT_TRUE(a);
    EXPECT_TRUE(others->isVisible());
    EXPECT_TRUE(a->isVisible());
    EXPECT_EQ(others->size(), QSize(320, 150));
    EXPECT_EQ(a->size(), QSize(320, 150));
    EXPECT_EQ(others->counterText(), QStringLiteral("1/3"));
    EXPECT_EQ(a->counterText(), QStringLiteral("1/1"));
    EXPECT_EQ(others->bodyText(), ordinary(1).body);

    // The first one sits in the corner of the available area, the second right above it.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect's right and bottom are the last pixels inside, so equal corners mean flush with the
    // area, and the pop-up above ends one row before this one's top.
    EXPECT_EQ(others->geometry().bottomRight(), area.bottomRight());
    EXPECT_EQ(a->geometry().right(), others->geometry().right());
    EXPECT_EQ(a->geometry().bottom() + 1, others->geometry().top());

    // 'A' stays until closed; the others close after their display time.
    EXPECT_FALSE(a->displayTimerActive());
    EXPECT_TRUE(others->displayTimerActive());

    // Drawn: the title strip's text and the arrow of the next entry in black.
    const QImage img = render(others);
    EXPECT_TRUE(anyPixel(img, QRect(8, 0, 232, 26), Qt::black, 60));
    EXPECT_TRUE(anyPixel(img, others->itemRect(Item::Next), Qt::black, 60));
    EXPECT_TRUE(anyPixel(img, QRect(250, 0, 20, 26), Qt::black, 60));

    // The artifact: both pop-ups as they stand on the screen.
    QImage sheet(340, 330, QImage::Format_RGB32);
    sheet.fill(QColor(58, 82, 110));
    QPainter p(&sheet);
    p.drawImage(10, 10, render(a));
    p.drawImage(10, 10 + 150, img);
    p.end();
    ASSERT_TRUE(sheet.save(testsupport::artifactsDir() + QStringLiteral("/popup.png")));
}

// The second display time is far longer than the first so that a restart can be seen: more than
// 5000 ms remaining is possible only if the 60000 of the later packet took effect.
TEST_F(PopMessagesTest, LaterPacketsAppendAndRestartTheTimerOrReplaceTheAnnouncement)
{
    show({ordinary(1), ordinary(2), ordinary(3), announcement(QStringLiteral("第一条公告"))}, 5000);
    CWndPopMsg* others = messages::PopupForOtherKinds();
    CWndPopMsg* a = messages::PopupForKindA();
    ASSERT_TRUE(others && a);
    ASSERT_LE(others->displayTimeRemaining(), 5000);

    show({ordinary(4), ordinary(5), announcement(QStringLiteral("第二条公告"))}, 60000);
    EXPECT_EQ(messages::PopupForOtherKinds(), others);
    EXPECT_EQ(messages::PopupForKindA(), a);
    EXPECT_EQ(others->counterText(), QStringLiteral("1/5"));
    EXPECT_GT(others->displayTimeRemaining(), 5000);
    ASSERT_EQ(a->entries().size(), 1u);
    EXPECT_EQ(a->entries()[0].title, QStringLiteral("第二条公告"));
    EXPECT_EQ(a->counterText(), QStringLiteral("1/1"));
    EXPECT_FALSE(a->displayTimerActive());
}

TEST_F(PopMessagesTest, ArrowsPageWithinTheEntries)
{
    show({ordinary(1), ordinary(2), ordinary(3)});
    CWndPopMsg* p = messages::PopupForOtherKinds();
    ASSERT_TRUE(p);
    // At either end the arrow has no effect: the index stays at 0 here and at 2 below, without
    // wrapping around.
    click(p, centre(p, Item::Prev));
    EXPECT_EQ(p->current(), 0);
    click(p, centre(p, Item::Next));
    click(p, centre(p, Item::Next));
    EXPECT_EQ(p->current(), 2);
    EXPECT_EQ(p->counterText(), QStringLiteral("3/3"));
    EXPECT_EQ(p->bodyText(), ordinary(3).body);
    click(p, centre(p, Item::Next));
    EXPECT_EQ(p->current(), 2);
    click(p, centre(p, Item::Prev));
    EXPECT_EQ(p->current(), 1);
    EXPECT_EQ(p->bodyText(), ordinary(2).body);
}

// FakeShell stays blinking after the first timeout, so the second one finds a blinking tray. The
// flag is cleared by hand before the last step.
TEST_F(PopMessagesTest, PopupThatTimesOutStartsTheTrayBlinkOnce)
{
    show({ordinary(1)}, 20);
    ASSERT_TRUE(messages::PopupForOtherKinds());
    ASSERT_TRUE(testsupport::waitFor([] { return messages::PopupForOtherKinds() == nullptr; }));
    EXPECT_EQ(m_shell.blinkStarts, 1);

    // Already blinking: no second start.
    show({ordinary(2)}, 20);
    ASSERT_TRUE(testsupport::waitFor([] { return messages::PopupForOtherKinds() == nullptr; }));
    EXPECT_EQ(m_shell.blinkStarts, 1);

    // A message after the pop-up went away opens a new one with an empty list.
    m_shell.blinking = false;
    show({ordinary(3)}, 60000);
    ASSERT_TRUE(messages::PopupForOtherKinds());
    EXPECT_EQ(messages::PopupForOtherKinds()->counterText(), QStringLiteral("1/1"));
}

// Closing has two steps: the accessor returns null as soon as the click is handled, while the
// widget itself may live on until events run. The QPointers watch the second step.
TEST_F(PopMessagesTest, CloseButtonAndMoreCloseWithoutBlinking)
{
    show({ordinary(1), announcement(QStringLiteral("公告"))});
    QPointer<CWndPopMsg> others = messages::PopupForOtherKinds();
    QPointer<CWndPopMsg> a = messages::PopupForKindA();
    ASSERT_TRUE(others && a);

    click(others, centre(others, Item::Close));
    EXPECT_EQ(messages::PopupForOtherKinds(), nullptr);
    ASSERT_TRUE(testsupport::waitFor([&] { return others.isNull(); }));

    click(a, centre(a, Item::More));
    EXPECT_EQ(m_shell.systemMessagePosts, 1);
    EXPECT_EQ(messages::PopupForKindA(), nullptr);
    ASSERT_TRUE(testsupport::waitFor([&] { return a.isNull(); }));
    EXPECT_EQ(m_shell.blinkStarts, 0);
}

TEST_F(PopMessagesTest, BodyOpensOnlyWebLinks)
{
    LinkCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    // The file scheme is caught too, so a local link handed on by mistake would be recorded and
    // fail the count instead of opening on the machine that runs the test.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    WireEntry noLink = ordinary(1);
    noLink.link.clear();
    WireEntry local = ordinary(2);
    local.link = QStringLiteral("file:///bin/sh");
    WireEntry web = ordinary(3);
    web.link = QStringLiteral("https://example.test/研报/3?id=3");
    show({noLink, local, web});
    CWndPopMsg* p = messages::PopupForOtherKinds();
    ASSERT_TRUE(p);
    for (int i = 0; i < 3; ++i) {
        click(p, centre(p, Item::Body));
        click(p, centre(p, Item::Next));
    }
    // The handlers refer to the local catcher, so they are taken out before it goes out of scope.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(catcher.opened.size(), 1u);
    EXPECT_EQ(catcher.opened[0], QUrl(web.link));
    EXPECT_FALSE(messages::OpenMessageLink(QStringLiteral("javascript:alert(1)")));
}

TEST_F(PopMessagesTest, PushNoticeClosesAfterItsDisplayTime)
{
    QPointer<messages::CWndPopPush> notice = messages::ShowPushNotice(
        nullptr, QStringLiteral("组件通知"), QStringLiteral("数据下载完成。"), PopTiming{5000, 0});
    m_notices.push_back(notice);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->size(), QSize(240, 115));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->displayTimerActive());
    const QImage img = render(notice);
    EXPECT_TRUE(anyPixel(img, QRect(8, 0, 200, 26), Qt::black, 60));
    EXPECT_TRUE(anyPixel(img, notice->textRect(), Qt::black, 60));

    QPointer<messages::CWndPopPush> quick = messages::ShowPushNotice(
        nullptr, QStringLiteral("组件通知"), QStringLiteral("第二条"), PopTiming{20, 0});
    m_notices.push_back(quick);
    ASSERT_TRUE(testsupport::waitFor([&] { return quick.isNull(); }));
    EXPECT_FALSE(notice.isNull());
    EXPECT_EQ(m_shell.blinkStarts, 0);
}

// Calls ShowPopMessages directly, since show fixes the slide time at 0 and here it is 40. The
// geometry changes during the slide, so the click waits until the pop-up has reached
// targetGeometry. The long display time keeps a timeout, which would start the blink, out of the
// test.
TEST_F(PopMessagesTest, AnimatedPopupSlidesInAndOut)
{
    messages::ShowPopMessages(m_shell, messages::ParsePopMessages(packet({ordinary(1)})),
                              PopTiming{60000, 40});
    QPointer<CWndPopMsg> p = messages::PopupForOtherKinds();
    ASSERT_TRUE(p);
    const QRect target = p->targetGeometry();
    ASSERT_TRUE(testsupport::waitFor([&] { return p->geometry() == target; }));
    click(p, centre(p, Item::Close));
    ASSERT_TRUE(testsupport::waitFor([&] { return p.isNull(); }));
    EXPECT_EQ(m_shell.blinkStarts, 0);
}

#include "PopMessagesTest.moc"
