/*
 * Checks the price alert manager and the alert edit dialog against a real store and alert book,
 * with no server involved. The fixture puts three securities into the store, so names and last
 * prices are known. The first test adds alerts to the book, lets one fire and then works through
 * the manager, comparing the table's text with the state of the book. The second drives the edit
 * dialog through its setters and reads back the alert it would give, or none.
 */
#include "platform/Gbk.h"
#include "store/MarketStore.h"
#include "store/PriceAlertBook.h"
#include "ui/alerts/DlgPriceAlerts.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

using database::AlertKind;
using database::PriceAlert;

namespace {

class AlertDialogs : public ::testing::Test
{
protected:
    AlertDialogs()
    {
        add(0, 600000, QStringLiteral("浦发银行"), 10.2f, 2.5f);
        add(1, 2, QStringLiteral("万科A"), 7.9f, -1.2f);
        add(0, 600036, QStringLiteral("招商银行"), 35.1f, 0.3f);
    }

    // Fields not set here stay zero. A second call for the same code would not change its price,
    // because InsertMissing leaves present codes alone.
    void add(std::uint8_t market, std::int32_t code, const QString& name, float last, float changePercent)
    {
        protocol::SecurityRecord r{};
        r.market = market;
        r.base.code = code;
        platform::toGbkField(r.base.name, name);
        r.quote.last = last;
        r.changePercent = changePercent;
        store::SecuritySeries& series = market_.Securities(market);
        std::lock_guard lock(series);
        series.InsertMissing(std::span<const protocol::SecurityRecord>(&r, 1),
                             [](const protocol::SecurityRecord& x) { return x.base.code; });
    }

    // Sets only what the user would choose. The remaining fields keep PriceAlert's defaults, and
    // the tests take the id from what Add returns.
    static PriceAlert alert(std::uint8_t market, std::int32_t code, AlertKind kind, float threshold)
    {
        PriceAlert a;
        a.market = market;
        a.code = code;
        a.kind = kind;
        a.threshold = threshold;
        return a;
    }

    QStringList row(const QTableWidget& table, int r)
    {
        QStringList cells;
        for (int c = 0; c < table.columnCount(); ++c)
            cells << table.item(r, c)->text();
        return cells;
    }

    store::MarketStore market_;
    store::CPriceAlertBook book{nullptr};
};

TEST_F(AlertDialogs, ManagerListsEditsDeletesAndRearms)
{
    const std::int64_t fires = book.Add(alert(0, 600000, AlertKind::Above, 10));
    book.Add(alert(1, 2, AlertKind::Below, 7.5f));
    const std::int64_t gone = book.Add(alert(0, 600036, AlertKind::ChangeBeyond, 5));
    const QDateTime firedAt(QDate(2026, 12, 16), QTime(10, 31, 5));
    // Exactly one of the three fires: 10.20 is above 10, but 7.90 is not below 7.50 and a change
    // of 0.3 % lies within 5 %. The time passed in is the one that row 0 must show.
    ASSERT_EQ(book.Check(market_, firedAt.toMSecsSinceEpoch()).size(), 1u);

    alerts::CDlgPriceAlerts manager(book, market_);
    QTableWidget& table = manager.table();
    ASSERT_EQ(table.rowCount(), 3);
    EXPECT_EQ(row(table, 0),
              (QStringList{QStringLiteral("600000"), QStringLiteral("浦发银行"),
                           QStringLiteral("价格高于 10.00"), QStringLiteral("已触发 12-16 10:31:05")}));
    // Code 2 must appear padded to six digits, and an alert that has not fired shows as being
    // watched. Rows follow the order in which the alerts were added.
    EXPECT_EQ(row(table, 1), (QStringList{QStringLiteral("000002"), QStringLiteral("万科A"),
                                          QStringLiteral("价格低于 7.50"), QStringLiteral("监视中")}));
    EXPECT_EQ(row(table, 2)[2], QStringLiteral("涨跌幅超过 ±5.00%"));
    // Has to run before the first selectRow, since it checks the refusal without a selection.
    EXPECT_FALSE(manager.DeleteSelected()) << "nothing selected";

    manager.show();
    manager.resize(560, 220);
    // The selection serves the picture and also the RearmSelected call below, which acts on this
    // fired alert.
    table.selectRow(0);
    const QImage picture = manager.grab().toImage();
    EXPECT_TRUE(
        picture.save(QDir(testsupport::artifactsDir()).filePath(QStringLiteral("alert-manager.png"))));

    ASSERT_TRUE(manager.RearmSelected());
    EXPECT_TRUE(book.Find(fires)->armed);
    EXPECT_EQ(row(table, 0)[3], QStringLiteral("监视中"));
    EXPECT_FALSE(manager.RearmSelected()) << "armed already";

    // Row 2 holds the alert whose id is in gone. Looking it up in the book shows that the deletion
    // reached the book and not just the table.
    table.selectRow(2);
    ASSERT_TRUE(manager.DeleteSelected());
    EXPECT_EQ(book.Find(gone), nullptr);
    EXPECT_EQ(table.rowCount(), 2);
}

TEST_F(AlertDialogs, EditDialogStartsFromTheLastPriceAndRefusesUnknownSecurities)
{
    // Only the security is given, as when the dialog is opened for a known one. The kind must then
    // start as Above and the threshold at the last price, 7.90, instead of 0.
    PriceAlert fresh;
    fresh.market = 1;
    fresh.code = 2;
    alerts::CDlgAlertEdit fromMenu(market_, fresh);
    std::optional<PriceAlert> a = fromMenu.alert();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->market, 1);
    EXPECT_EQ(a->code, 2);
    EXPECT_EQ(a->kind, AlertKind::Above);
    EXPECT_FLOAT_EQ(a->threshold, 7.9f);
    fromMenu.setKind(AlertKind::ChangeBeyond);
    // Set after the kind, so the 4.5 checked below is the value entered last.
    fromMenu.setThreshold(4.5);
    a = fromMenu.alert();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->kind, AlertKind::ChangeBeyond);
    EXPECT_FLOAT_EQ(a->threshold, 4.5f);

    // A default alert names no security in the store, so the dialog has no alert to give until a
    // known code is set.
    alerts::CDlgAlertEdit typed(market_, PriceAlert{});
    EXPECT_FALSE(typed.alert());
    typed.setSecurity(0, 600001); // not in the store
    EXPECT_FALSE(typed.alert());
    QPushButton* ok = nullptr;
    // Finds the OK button by its caption. If the caption changes, ok stays null and the assertion
    // below stops the test before the pointer is used.
    for (QPushButton* b : typed.findChildren<QPushButton*>())
        ok = b->text() == QStringLiteral("确定") ? b : ok;
    ASSERT_TRUE(ok);
    EXPECT_FALSE(ok->isEnabled());
    typed.setSecurity(0, 600036);
    a = typed.alert();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->code, 600036);
    // The same button, disabled for the unknown code, must become enabled as soon as a known code
    // is set.
    EXPECT_TRUE(ok->isEnabled());
}

} // namespace
