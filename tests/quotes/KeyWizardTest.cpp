// The keyboard wizard on a store filled by hand: what a text matches and in which order, the
// scrolled window of sixteen rows, Enter and Escape, the keys that open it, hiding when another
// window takes the activation, and its picture.

#include "ui/quotes/KeyWizard.h"

#include "tests/quotes/QuoteTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace quotes;
using quotetest::addSecurities;
using quotetest::security;

namespace {

// Keeps a copy of every chosen entry: the pointer of 30006 lives only during the send.
class OwnerWindow : public platform::MessageTarget
{
public:
    // Filled by value, so the tests can look at an entry long after the wizard has moved on.
    std::vector<WizardEntry> chosen;
    // Any other message the wizard might send ends up here; the Escape test expects it to stay
    // empty.
    std::vector<std::uint32_t> others;

protected:
    platform::LResult onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam,
                                platform::Payload&) override
    {
        if (message == UM_WIZARD_CHOSEN)
            chosen.push_back(*reinterpret_cast<const WizardEntry*>(wParam));
        else
            others.push_back(message);
        return 1;
    }
};

// A result as (market, code); special entries as (255, id).
using Key = std::pair<int, int>;

// Keeps the order of the results, so that a comparison checks the sorting as well as the matching.
std::vector<Key> keysOf(const std::vector<WizardEntry>& results)
{
    std::vector<Key> out;
    for (const WizardEntry& e : results)
        out.emplace_back(e.market(), e.code());
    return out;
}

// The market number 255 is not used by a real security here, so the pair cannot be mistaken for
// one.
constexpr int S = kWizardSpecialMarket;

// Six securities in three markets. Code 1 exists in two of them, so a result is known only by
// market and code together, and the one of kind 0 shows that matching is not limited to shares and
// indices.
class KeyWizardTest : public ::testing::Test
{
protected:
    KeyWizardTest()
    {
        // Shenzhen is added first: the order of the results must come from the markets, not
        // from the order the tables were filled in.
        addSecurities(store, {security(1, 612, QStringLiteral("大族激光"), "DZJG", protocol::kKindAShare),
                              security(1, 1, QStringLiteral("平安银行"), "PAYH", protocol::kKindAShare),
                              security(0, 600061, QStringLiteral("国投资本"), "GTZB", protocol::kKindAShare),
                              security(0, 600000, QStringLiteral("浦发银行"), "PFYH", protocol::kKindAShare),
                              security(0, 1, QStringLiteral("上证指数"), "SZZS", protocol::kKindIndex),
                              security(2, 16100, QStringLiteral("其他"), "QT", 0)});
    }

    // Copies the results out as keys, so a later match does not change what an earlier one
    // returned.
    std::vector<Key> match(const QString& text)
    {
        list.Match(text);
        return keysOf(list.results());
    }
    // Rows of the list box as shown.
    QStringList rows(const CKWListBox& box)
    {
        QStringList out;
        for (int i = 0; i < box.count(); ++i)
            out << box.item(i)->text();
        return out;
    }

    store::MarketStore store;
    // Declared after the store it reads from.
    CKWListBox list{store};
};

TEST_F(KeyWizardTest, MatchesTheComposedTextsSpecialEntriesFirst)
{
    // A result matches if the typed text, in capitals, occurs anywhere in its composed text: code,
    // blank, initials, blank, name. Codes are padded to six digits and special ids to two. So 61
    // is found in 600061, 000612 and 016100, and "0001 P" in "000001 PAYH 平安银行". The index with
    // the same code has SZZS there and does not match.
    const struct
    {
        const char16_t* typed;
        std::vector<Key> expected;
    } cases[] = {
        // Digits anywhere in a code; the special entry 61 before the securities.
        {u"61", {{S, 61}, {0, 600061}, {1, 612}, {2, 16100}}},
        {u"6",
         {{S, 61},
          {S, 62},
          {S, 63},
          {S, 64},
          {S, 68},
          {S, 69},
          {0, 600000},
          {0, 600061},
          {1, 612},
          {2, 16100}}},
        // Letters are upper-cased and matched against the initials, and against the texts of the
        // special entries ("上证A股涨跌").
        {u"f", {{S, 1}, {0, 600000}}},
        {u"a", {{S, 61}, {S, 63}, {1, 1}}},
        {u"ZJ", {{1, 612}}},
        // Names, in Chinese.
        {u"银行", {{0, 600000}, {1, 1}}},
        {u"涨跌", {{S, 61}, {S, 62}, {S, 63}, {S, 64}, {S, 68}, {S, 69}}},
        // Across the separating blanks.
        {u"01 F", {{S, 1}}},
        {u"0001 P", {{1, 1}}},
        {u"1  上", {{S, 61}}}, // an empty abbreviation leaves two blanks
        {u"xyz", {}},
    };
    for (const auto& c : cases) {
        const QString typed = QString::fromUtf16(c.typed);
        EXPECT_EQ(match(typed), c.expected) << typed.toStdString();
        // Each match starts again at the top. The selected row is 0 even when nothing was found,
        // so it alone does not mean that there is an entry.
        EXPECT_EQ(list.scrollOffset(), 0);
        EXPECT_EQ(list.selectedRow(), 0);
    }
}

TEST_F(KeyWizardTest, AnEmptyTextListsEverything)
{
    const std::vector<Key> all = match(QString());
    // The empty text occurs in each composed text, so the seven special entries and the six
    // securities of the fixture come out, 13 together.
    ASSERT_EQ(all.size(), kWizardSpecials.size() + 6);
    for (std::size_t i = 0; i < kWizardSpecials.size(); ++i)
        EXPECT_EQ(all[i], Key(S, kWizardSpecials[i].id));
    // The first seven are the special entries. Behind them the securities go by market and then by
    // code, although Shenzhen was filled in first.
    EXPECT_EQ(std::vector<Key>(all.begin() + 7, all.end()),
              (std::vector<Key>{{0, 1}, {0, 600000}, {0, 600061}, {1, 1}, {1, 612}, {2, 16100}}));
}

TEST_F(KeyWizardTest, EntriesCarryTheIdentityPrefixOrTheSpecialLayout)
{
    match(QStringLiteral("1"));
    // The id 1 is composed as 01 and comes before 61, which also contains the digit.
    const WizardEntry& special = list.results().front();
    EXPECT_TRUE(special.isSpecial());
    EXPECT_EQ(special.code(), 1);
    EXPECT_EQ(special.abbreviation(), QStringLiteral("FSMX"));
    EXPECT_EQ(special.kind(), 0);
    EXPECT_EQ(special.market(), 255);

    match(QStringLiteral("PFYH"));
    ASSERT_EQ(list.results().size(), 1u);
    // Copied out of the store, so the comparison works on a record of its own.
    const protocol::SecurityRecord r = *store.Security(0, 600000);
    // An entry carries the leading bytes of the security's record unchanged, so the bytes are
    // compared only up to the length of that prefix.
    EXPECT_EQ(std::memcmp(list.results()[0].bytes.data(), &r, protocol::kIdentityPrefixSize), 0);
    EXPECT_FALSE(list.results()[0].isSpecial());
    EXPECT_EQ(list.results()[0].name(), QStringLiteral("浦发银行"));
}

TEST_F(KeyWizardTest, RowsShowIdOrCodeWithTheText)
{
    // Room for sixteen rows of 14 pixels.
    list.resize(140, 16 * 14);
    match(QStringLiteral("1"));
    const QStringList shown = rows(list);
    ASSERT_GE(shown.size(), 4);
    // The rows leave out the initials, though these are part of the text that is matched.
    EXPECT_EQ(shown[0], QStringLiteral("01 分时成交明细"));
    EXPECT_EQ(shown[1], QStringLiteral("61 上证A股涨跌"));
    EXPECT_TRUE(shown.contains(QStringLiteral("000001 上证指数")));
    EXPECT_TRUE(shown.contains(QStringLiteral("016100 其他")));
}

TEST_F(KeyWizardTest, SecuritiesThatChangeOrArriveAreMatchedAnew)
{
    // This first match comes before the change on purpose: texts composed for it must not be used
    // again for the later ones.
    EXPECT_EQ(match(QStringLiteral("HX")), std::vector<Key>{});
    {
        store::SecuritySeries& series = store.Securities(0);
        // The record is changed in place, so the series is locked. The block ends the lock before
        // the store is used again.
        std::lock_guard lock(series);
        protocol::SecurityRecord* r = series.Find(600061);
        // The old initials are four letters too, so nothing of them is left behind.
        std::memcpy(r->base.pinyin, "HXGF", 4);
        platform::toGbkField(r->base.name, QStringLiteral("华夏股份"));
    }
    addSecurities(store, {security(0, 600050, QStringLiteral("中国联通"), "ZGLT", protocol::kKindAShare)});
    EXPECT_EQ(match(QStringLiteral("HX")), (std::vector<Key>{{0, 600061}}));
    EXPECT_EQ(match(QStringLiteral("联通")), (std::vector<Key>{{0, 600050}}));
    // The old name has to be gone: finding the new one alone would not show that the old text was
    // replaced.
    EXPECT_EQ(match(QStringLiteral("国投")), std::vector<Key>{});
}

// Gives the list more results than it has rows. The selection is kept as a row on screen plus the
// offset of the first row, and the chosen result is the sum of the two.
class KeyWizardScroll : public ::testing::Test
{
protected:
    KeyWizardScroll()
    {
        // 40 results for "6": six special entries and 34 securities.
        std::vector<protocol::SecurityRecord> records;
        // The codes run from 600100 to 600133, one apart, so the position of a result can be
        // worked out from its code.
        for (int i = 0; i < 34; ++i)
            records.push_back(security(0, 600100 + i, QStringLiteral("股票"), "GP", protocol::kKindAShare));
        addSecurities(store, records);
        list.resize(140, 16 * 14);
        list.Match(QStringLiteral("6"));
    }
    void keys(int key, int times)
    {
        // KeyDown has to report the key as handled even at the ends of the list, where nothing
        // moves any more. A failure here leaves only this helper, not the test that called it.
        for (int i = 0; i < times; ++i)
            ASSERT_TRUE(list.KeyDown(key));
    }
    std::size_t firstShown() { return std::size_t(list.scrollOffset()); }

    store::MarketStore store;
    CKWListBox list{store};
};

TEST_F(KeyWizardScroll, DownPastTheLastRowScrollsTheWindow)
{
    ASSERT_EQ(list.results().size(), 40u);
    ASSERT_EQ(list.count(), kWizardRows);

    // Fifteen steps take the selection from row 0 to the last row, 15, without scrolling.
    keys(Qt::Key_Down, 15);
    EXPECT_EQ(list.scrollOffset(), 0);
    EXPECT_EQ(list.selectedRow(), 15);
    keys(Qt::Key_Down, 5);
    // Results 5 to 20 on screen, the last row selected.
    EXPECT_EQ(list.scrollOffset(), 5);
    EXPECT_EQ(list.selectedRow(), 15);
    EXPECT_EQ(list.currentRow(), 15);
    // Row 0 now shows result 5, the sixth special entry after 61, 62, 63, 64 and 68.
    EXPECT_EQ(list.item(0)->text(), QStringLiteral("69 中小板涨跌"));
    // Offset 5 plus row 15 is result 20.
    EXPECT_EQ(list.Chosen(), list.results()[20]);

    // The window stops at the last result.
    keys(Qt::Key_Down, 100);
    // 40 results less 16 rows leaves 24 as the largest offset.
    EXPECT_EQ(list.scrollOffset(), 24);
    EXPECT_EQ(list.selectedRow(), 15);
    EXPECT_EQ(list.Chosen(), list.results()[39]);
    // Result 39 is security 39 - 6 = 33 of the series, with code 600100 + 33.
    EXPECT_EQ(list.item(15)->text(), QStringLiteral("600133 股票"));

    // Up walks the rows back to the first, then scrolls, and stops at the first result.
    keys(Qt::Key_Up, 15);
    EXPECT_EQ(list.scrollOffset(), 24);
    EXPECT_EQ(list.selectedRow(), 0);
    keys(Qt::Key_Up, 1);
    EXPECT_EQ(list.scrollOffset(), 23);
    EXPECT_EQ(list.selectedRow(), 0);
    keys(Qt::Key_Up, 100);
    EXPECT_EQ(list.scrollOffset(), 0);
    EXPECT_EQ(list.Chosen(), list.results()[0]);
    // A key the list does not use is reported as not handled, so the caller can still act on it.
    EXPECT_FALSE(list.KeyDown(Qt::Key_Left));
}

TEST_F(KeyWizardScroll, FewerResultsThanRowsNeverScroll)
{
    list.Match(QStringLiteral("60010"));
    // These are 600100 to 600109. Ten results leave six rows empty, and the selection stops at the
    // last filled one, row 9.
    ASSERT_EQ(list.results().size(), 10u);
    keys(Qt::Key_Down, 30);
    EXPECT_EQ(list.scrollOffset(), 0);
    EXPECT_EQ(list.selectedRow(), 9);
    EXPECT_EQ(list.Chosen(), list.results()[9]);

    list.Match(QStringLiteral("nothing"));
    // With nothing found the arrows still count as handled, but there is no entry to choose.
    keys(Qt::Key_Down, 2);
    EXPECT_FALSE(list.Chosen());
}

// Adds the dialog and a window that receives the choice to the six securities. The owner is
// declared before the wizard and so outlives it.
class KeyWizardDialog : public KeyWizardTest
{
protected:
    KeyWizardDialog() : wizard(store) {}
    // Hidden while the owner and the store are still there, before the members are destroyed.
    ~KeyWizardDialog() override { wizard.hide(); }

    void typed(const QString& text) { wizard.ShowTyped(QPoint(700, 500), text, owner.handle()); }

    OwnerWindow owner;
    CWndKeyWizard wizard;
};

TEST_F(KeyWizardDialog, ShowsAtTheCornerWithTheTypedCharacter)
{
    typed(QStringLiteral("6"));
    ASSERT_TRUE(wizard.isVisible());
    // ShowTyped takes the point as the bottom right corner of the frame, while ShowAt further down
    // takes it as the top left one.
    EXPECT_EQ(wizard.frameGeometry().bottomRight(), QPoint(700, 500));
    EXPECT_EQ(wizard.edit().text(), QStringLiteral("6"));
    // The cursor stands behind the typed character, so that the next one is added after it and
    // does not come before it.
    EXPECT_EQ(wizard.edit().cursorPosition(), 1);
    EXPECT_EQ(wizard.list().results().size(), 10u);
    EXPECT_EQ(wizard.list().item(0)->text(), QStringLiteral("61 上证A股涨跌"));
    EXPECT_EQ(wizard.owner(), owner.handle());

    // Typing goes on in the edit field and narrows the results.
    QTest::keyClicks(&wizard.edit(), QStringLiteral("1"));
    EXPECT_EQ(wizard.edit().text(), QStringLiteral("61"));
    EXPECT_EQ(keysOf(wizard.list().results()),
              (std::vector<Key>{{S, 61}, {0, 600061}, {1, 612}, {2, 16100}}));

    // Shown again with the same text: matched anew, the window back at the top.
    QTest::keyClick(&wizard.edit(), Qt::Key_Down);
    wizard.ShowAt(QPoint(10, 20), owner.handle());
    EXPECT_EQ(wizard.pos(), QPoint(10, 20));
    EXPECT_EQ(wizard.edit().text(), QString());
    // ShowAt empties the field, so the list is back to 7 special entries and 6 securities.
    EXPECT_EQ(wizard.list().results().size(), 13u);
    EXPECT_EQ(wizard.list().selectedRow(), 0);
}

TEST_F(KeyWizardDialog, EnterSendsTheSelectedEntryAndHides)
{
    typed(QStringLiteral("61"));
    // The arrow keys are typed into the edit field, which keeps the focus; the selection moves in
    // the list.
    QTest::keyClick(&wizard.edit(), Qt::Key_Down);
    QTest::keyClick(&wizard.edit(), Qt::Key_Down);
    EXPECT_EQ(wizard.list().selectedRow(), 2);
    QTest::keyClick(&wizard.edit(), Qt::Key_Return);
    ASSERT_EQ(owner.chosen.size(), 1u);
    // Two steps down from 61 pass 600061 and stop at 612 in market 1.
    EXPECT_EQ(owner.chosen[0].code(), 612);
    EXPECT_EQ(owner.chosen[0].market(), 1);
    EXPECT_FALSE(wizard.isVisible());

    // A special entry: its id and market byte 255.
    typed(QStringLiteral("f"));
    // The Enter key of the number pad, after Return above: both have to confirm.
    QTest::keyClick(&wizard.edit(), Qt::Key_Enter);
    ASSERT_EQ(owner.chosen.size(), 2u);
    EXPECT_TRUE(owner.chosen[1].isSpecial());
    EXPECT_EQ(owner.chosen[1].code(), 1);
}

TEST_F(KeyWizardDialog, EscapeAndEnterWithoutResultsSendNothing)
{
    typed(QStringLiteral("6"));
    QTest::keyClick(&wizard.edit(), Qt::Key_Escape);
    EXPECT_FALSE(wizard.isVisible());

    typed(QStringLiteral("qqq"));
    QTest::keyClick(&wizard.edit(), Qt::Key_Return);
    // Without a result Enter leaves the wizard open, so the text can still be corrected.
    EXPECT_TRUE(wizard.isVisible());
    EXPECT_TRUE(owner.chosen.empty());
    EXPECT_TRUE(owner.others.empty());
}

TEST_F(KeyWizardDialog, AClickInTheListReturnsTheFocusToTheEditField)
{
    typed(QStringLiteral("6"));
    // A field reports the focus only in the active window, so the check further down depends on
    // this wait.
    ASSERT_TRUE(testsupport::waitFor([&] { return wizard.isActiveWindow(); }));
    const QRect third = wizard.list().visualItemRect(wizard.list().item(3));
    // The rectangle of an item is in viewport coordinates, and the viewport is the widget that
    // receives the mouse.
    QTest::mouseClick(wizard.list().viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(wizard.list().selectedRow(), 3);
    EXPECT_TRUE(wizard.edit().hasFocus());
    QTest::keyClick(&wizard.edit(), Qt::Key_Return);
    ASSERT_EQ(owner.chosen.size(), 1u);
    // Row 3 holds the fourth special entry, after 61, 62 and 63.
    EXPECT_EQ(owner.chosen[0].code(), 64);
}

TEST_F(KeyWizardDialog, HidesWhenAnotherWindowIsActivated)
{
    QWidget other;
    other.resize(200, 100);
    // Shown before the wizard, so that the activation first goes to the wizard and can then be
    // taken away from it.
    other.show();
    typed(QStringLiteral("6"));
    // Only an active window can lose the activation; without this wait the change might never
    // happen.
    ASSERT_TRUE(testsupport::waitFor([&] { return wizard.isActiveWindow(); }));
    other.activateWindow();
    EXPECT_TRUE(testsupport::waitFor([&] { return !wizard.isVisible(); }));
    EXPECT_TRUE(owner.chosen.empty());
}

TEST(KeyWizardKeys, DigitsAndLettersOpenTheWizard)
{
    const struct
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<QChar> expected;
    } cases[] = {
        {Qt::Key_6, Qt::NoModifier, QChar(u'6')},       {Qt::Key_0, Qt::KeypadModifier, QChar(u'0')},
        {Qt::Key_9, Qt::KeypadModifier, QChar(u'9')},   {Qt::Key_A, Qt::NoModifier, QChar(u'a')},
        {Qt::Key_Z, Qt::ShiftModifier, QChar(u'z')},    {Qt::Key_C, Qt::ControlModifier, std::nullopt},
        {Qt::Key_F, Qt::AltModifier, std::nullopt},     {Qt::Key_F1, Qt::NoModifier, std::nullopt},
        {Qt::Key_Escape, Qt::NoModifier, std::nullopt}, {Qt::Key_Plus, Qt::KeypadModifier, std::nullopt},
        {Qt::Key_Space, Qt::NoModifier, std::nullopt},
    };
    for (const auto& c : cases) {
        // The event is built without a text, so the character has to come from the key code. That
        // is why letters are expected in lower case, with Shift as well.
        const QKeyEvent e(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(WizardCharForKey(e), c.expected) << c.key;
    }
    // A release must give nothing, or one keystroke would count twice.
    const QKeyEvent release(QEvent::KeyRelease, Qt::Key_6, Qt::NoModifier);
    EXPECT_EQ(WizardCharForKey(release), std::nullopt);
}

TEST_F(KeyWizardDialog, Picture)
{
    std::vector<protocol::SecurityRecord> records;
    const char16_t* names[] = {u"浦发银行", u"白云机场", u"东风汽车", u"中国国贸", u"首创股份", u"上海机场"};
    const char* initials[] = {"PFYH", "BYJC", "DFQC", "ZGGM", "SCGF", "SHJC"};
    // The six names repeat over thirty codes from 600004 to 600091, three apart.
    for (int i = 0; i < 30; ++i)
        records.push_back(security(0, 600004 + i * 3, QString::fromUtf16(names[i % 6]), initials[i % 6],
                                   protocol::kKindAShare));
    addSecurities(store, records);
    // Each of these codes contains 60, so there are more results than the sixteen rows can show.
    typed(QStringLiteral("60"));
    QTest::keyClick(&wizard.edit(), Qt::Key_Down);
    QTest::keyClick(&wizard.edit(), Qt::Key_Down);
    const QImage picture = wizard.grab().toImage();
    ASSERT_FALSE(picture.isNull());
    // The picture is measured in device pixels, so the sizes agree at a scale of one.
    EXPECT_EQ(picture.size(), wizard.size());
    EXPECT_TRUE(picture.save(QDir(testsupport::artifactsDir()).filePath(QStringLiteral("wizard.png"))));
}

} // namespace
