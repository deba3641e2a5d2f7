/*
 * Builds the two price alert dialogs and carries alerts between their widgets and the alert book.
 * The edit dialog works on its own copy of an alert, hands the changed copy back through alert(),
 * and does not touch the book itself. The list dialog passes that copy to the book and then
 * rebuilds its table from the book instead of patching rows. Each row carries its alert's id, and
 * every button action looks the alert up by that id again, so the book stays the single source of
 * what is shown.
 */
#include "ui/alerts/DlgPriceAlerts.h"

#include "platform/Gbk.h"
#include "store/MarketStore.h"
#include "store/PriceAlertBook.h"

#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstring>

namespace alerts {

using database::AlertKind;
using database::PriceAlert;

namespace {

// Code 0 stands for no security entered yet and gives nothing without asking the store.
std::optional<protocol::SecurityRecord> lookUp(store::MarketStore& store, std::uint8_t market,
                                               std::int32_t code)
{
    return code > 0 ? store.Security(market, code) : std::nullopt;
}

QString nameOf(const protocol::SecurityRecord& r)
{
    // The name is a fixed array that may be filled to its last byte without a terminator, so the
    // length is bounded by the array's size.
    return platform::fromGbk(r.base.name, ::strnlen(r.base.name, sizeof r.base.name));
}

QString codeText(std::int32_t code)
{
    // Codes are stored as numbers and lose their leading zeros; padding to six digits brings them
    // back, so 1 is shown as 000001.
    return QStringLiteral("%1").arg(code, 6, 10, QLatin1Char('0'));
}

} // namespace

CDlgAlertEdit::CDlgAlertEdit(store::MarketStore& store, const PriceAlert& alert, QWidget* parent)
    : QDialog(parent), m_store(store), m_alert(alert)
{
    setWindowTitle(QStringLiteral("预警设置"));
    m_market = new QComboBox(this);
    m_market->addItem(QStringLiteral("沪"), 0);
    m_market->addItem(QStringLiteral("深"), 1);
    m_code = new QLineEdit(this);
    m_code->setMaxLength(6);
    m_code->setInputMask(QStringLiteral("999999"));
    m_name = new QLabel(this);
    m_kind = new QComboBox(this);
    // Each entry carries its enum value as data. Code finds entries through that value and not by
    // position, so the list can be reordered freely.
    m_kind->addItem(QStringLiteral("价格高于"), int(AlertKind::Above));
    m_kind->addItem(QStringLiteral("价格低于"), int(AlertKind::Below));
    m_kind->addItem(QStringLiteral("涨跌幅超过 ±"), int(AlertKind::ChangeBeyond));
    m_threshold = new QDoubleSpinBox(this);
    m_threshold->setDecimals(2);

    auto* security = new QHBoxLayout;
    security->addWidget(m_market);
    security->addWidget(m_code, 1);
    security->addWidget(m_name, 1);
    auto* condition = new QHBoxLayout;
    condition->addWidget(m_kind);
    condition->addWidget(m_threshold, 1);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("证券:"), security);
    form->addRow(QStringLiteral("条件:"), condition);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Any market other than 1 is shown as the first entry.
    m_market->setCurrentIndex(alert.market == 1 ? 1 : 0);
    if (alert.code > 0)
        m_code->setText(codeText(alert.code));
    m_kind->setCurrentIndex(m_kind->findData(int(alert.kind)));
    // The signals are connected only at the end, so both handlers are called by hand here.
    // kindChanged() must run before the threshold is set: a new spin box stops at 99.99 and would
    // cut a price of 1500 down to that.
    kindChanged();
    securityChanged();
    // A threshold of 0 marks an alert that has none yet. It starts at 5 percent for a change alert
    // and at the last price otherwise. Without a known price it stays at the range's minimum,
    // 0.01.
    if (alert.threshold != 0) {
        m_threshold->setValue(double(alert.threshold));
    } else if (auto r = lookUp(m_store, alert.market, alert.code); r && r->quote.last > 0) {
        m_threshold->setValue(alert.kind == AlertKind::ChangeBeyond ? 5.0 : double(r->quote.last));
    }
    // A security chosen from a menu stays that one.
    const bool fixed = alert.code > 0;
    m_market->setEnabled(!fixed);
    m_code->setReadOnly(fixed);

    connect(m_market, &QComboBox::currentIndexChanged, this, [this] { securityChanged(); });
    connect(m_code, &QLineEdit::textChanged, this, [this] { securityChanged(); });
    connect(m_kind, &QComboBox::currentIndexChanged, this, [this] { kindChanged(); });
}

void CDlgAlertEdit::securityChanged()
{
    // Empty text converts to 0, which lookUp turns away, so OK is disabled until a known security
    // is entered.
    const auto r = lookUp(m_store, std::uint8_t(m_market->currentData().toInt()), m_code->text().toInt());
    m_name->setText(r ? nameOf(*r) : QStringLiteral("(无此证券)"));
    m_ok->setEnabled(r.has_value());
}

void CDlgAlertEdit::kindChanged()
{
    // Setting a range also pulls the current value into it. Going from a price of 1500 to percent
    // leaves 100, and going back to a price keeps that 100.
    if (AlertKind(m_kind->currentData().toInt()) == AlertKind::ChangeBeyond) {
        m_threshold->setRange(0.01, 100);
        m_threshold->setSuffix(QStringLiteral(" %"));
    } else {
        m_threshold->setRange(0.01, 99999);
        m_threshold->setSuffix(QString());
    }
}

std::optional<PriceAlert> CDlgAlertEdit::alert() const
{
    const std::uint8_t market = std::uint8_t(m_market->currentData().toInt());
    const std::int32_t code = m_code->text().toInt();
    // Looked up again here because a caller may ask at any time, not only after OK, which is
    // disabled for an unknown security.
    if (!lookUp(m_store, market, code))
        return std::nullopt;
    // Starts from the alert passed in, so the fields without a widget, such as its id and armed
    // state, are kept.
    PriceAlert a = m_alert;
    a.market = market;
    a.code = code;
    a.kind = AlertKind(m_kind->currentData().toInt());
    a.threshold = float(m_threshold->value());
    return a;
}

void CDlgAlertEdit::setKind(AlertKind kind)
{
    // Changing the entry runs kindChanged(), which sets the range. Call this before
    // setThreshold(), or the value is cut to the old kind's range.
    m_kind->setCurrentIndex(m_kind->findData(int(kind)));
}

void CDlgAlertEdit::setThreshold(double value)
{
    m_threshold->setValue(value);
}

void CDlgAlertEdit::setSecurity(std::uint8_t market, std::int32_t code)
{
    // Works for a fixed security too, since a disabled or read-only widget stops the user but not
    // code. Each change looks the security up again, so the name and OK are right once both are
    // set.
    m_market->setCurrentIndex(market == 1 ? 1 : 0);
    m_code->setText(codeText(code));
}

CDlgPriceAlerts::CDlgPriceAlerts(store::CPriceAlertBook& book, store::MarketStore& store, QWidget* parent)
    : QDialog(parent), m_book(book), m_store(store)
{
    setWindowTitle(QStringLiteral("预警管理"));
    m_table = new QTableWidget(0, 4, this);
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("代码"), QStringLiteral("名称"), QStringLiteral("条件"), QStringLiteral("状态")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Without this a double click would open a cell editor; here it opens the edit dialog instead.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    auto* add = new QPushButton(QStringLiteral("新增…"), this);
    m_edit = new QPushButton(QStringLiteral("编辑…"), this);
    m_delete = new QPushButton(QStringLiteral("删除"), this);
    m_rearm = new QPushButton(QStringLiteral("重新启用"), this);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {add, m_edit, m_delete, m_rearm})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);
    resize(560, 320);

    connect(add, &QPushButton::clicked, this, [this] { AddAlert(); });
    connect(m_edit, &QPushButton::clicked, this, [this] { EditSelected(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    connect(m_rearm, &QPushButton::clicked, this, [this] { RearmSelected(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this] { EditSelected(); });
    // Comes last because it ends in updateButtons(), which needs the buttons to exist.
    Reload();
}

void CDlgPriceAlerts::Reload()
{
    // Read before the rows are cleared, as clearing them drops the selection.
    const std::optional<std::int64_t> selected = selectedId();
    m_table->setRowCount(0);
    for (const PriceAlert& a : m_book.alerts()) {
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        // An alert whose security the store does not know still gets a row, with an empty name, so
        // that it can be selected and deleted.
        const auto r = lookUp(m_store, a.market, a.code);
        const QString status = a.armed ? QStringLiteral("监视中")
                                       : QStringLiteral("已触发 %1")
                                             .arg(QDateTime::fromMSecsSinceEpoch(a.firedAt).toString(
                                                 QStringLiteral("MM-dd HH:mm:ss")));
        const QString cells[] = {codeText(a.code), r ? nameOf(*r) : QString(),
                                 store::CPriceAlertBook::ConditionText(a), status};
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // Every cell of the row carries the id, so selectedId() can read it from whichever
            // selected cell comes first. The table owns the items once they are set.
            item->setData(Qt::UserRole, qint64(a.id));
            if (c == 3 && !a.armed)
                item->setForeground(QColor(200, 0, 0));
            m_table->setItem(row, c, item);
        }
        // The selection follows the alert's id, not its row number, so it stays on the same alert
        // when rows move. After a deletion no id matches and nothing is selected.
        if (selected == a.id)
            m_table->selectRow(row);
    }
    m_table->resizeColumnsToContents();
    updateButtons();
}

std::optional<std::int64_t> CDlgPriceAlerts::selectedId() const
{
    const QList<QTableWidgetItem*> items = m_table->selectedItems();
    if (items.isEmpty())
        return std::nullopt;
    return items.front()->data(Qt::UserRole).toLongLong();
}

void CDlgPriceAlerts::updateButtons()
{
    const std::optional<std::int64_t> id = selectedId();
    // The book may have changed since the table was filled. An id it no longer holds gives null,
    // which disables all three buttons.
    const PriceAlert* a = id ? m_book.Find(*id) : nullptr;
    m_edit->setEnabled(a);
    m_delete->setEnabled(a);
    m_rearm->setEnabled(a && !a->armed);
}

bool CDlgPriceAlerts::DeleteSelected()
{
    const std::optional<std::int64_t> id = selectedId();
    // The table is rebuilt only if the book really removed the alert; otherwise the caller gets
    // false and the rows stay as they are.
    if (!id || !m_book.Remove(*id))
        return false;
    Reload();
    return true;
}

bool CDlgPriceAlerts::RearmSelected()
{
    const std::optional<std::int64_t> id = selectedId();
    const PriceAlert* a = id ? m_book.Find(*id) : nullptr;
    // The armed state is read from the book, not from the row's text, which may be older.
    if (!a || a->armed || !m_book.Rearm(*id))
        return false;
    Reload();
    return true;
}

void CDlgPriceAlerts::AddAlert()
{
    CDlgAlertEdit dialog(m_store, PriceAlert{}, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The security is checked once more after the dialog closes; if the store no longer knows it,
    // nothing is added.
    if (const std::optional<PriceAlert> a = dialog.alert())
        m_book.Add(*a);
    Reload();
}

void CDlgPriceAlerts::EditSelected()
{
    const std::optional<std::int64_t> id = selectedId();
    const PriceAlert* a = id ? m_book.Find(*id) : nullptr;
    if (!a)
        return;
    // The dialog takes its own copy of the alert. The pointer is not used after exec(), whose
    // event loop lets the book change while the dialog is open.
    CDlgAlertEdit dialog(m_store, *a, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (const std::optional<PriceAlert> changed = dialog.alert())
        m_book.Update(*changed);
    Reload();
}

} // namespace alerts
