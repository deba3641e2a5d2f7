#pragma once
// The price alert dialogs: CDlgAlertEdit sets one alert ("预警设置…" of the stock list's and the
// chart's context menus, and the manager's 新增/编辑), CDlgPriceAlerts lists every alert for
// editing, deleting and re-arming. Thin widgets over CPriceAlertBook; user-interface thread.

#include "database/PriceAlerts.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace store {
class CPriceAlertBook;
class MarketStore;
} // namespace store

namespace alerts {

// The texts the context menus show.
inline constexpr char16_t kAlertMenuText[] = u"预警设置…";

class CDlgAlertEdit : public QDialog
{
    Q_OBJECT
public:
    // alert: the one to edit, or a new one whose market and code are set (code 0: the user types
    // the security). The threshold starts from the security's last price when it is 0.
    CDlgAlertEdit(store::MarketStore& store, const database::PriceAlert& alert, QWidget* parent = nullptr);

    // What the dialog holds now; nothing while the security is not one the store knows.
    std::optional<database::PriceAlert> alert() const;
    void setKind(database::AlertKind kind);
    void setThreshold(double value);
    void setSecurity(std::uint8_t market, std::int32_t code);

private:
    void securityChanged();
    void kindChanged();

    store::MarketStore& m_store;
    database::PriceAlert m_alert;
    QComboBox* m_market;
    QLineEdit* m_code;
    QLabel* m_name;
    QComboBox* m_kind;
    QDoubleSpinBox* m_threshold;
    QPushButton* m_ok;
};

class CDlgPriceAlerts : public QDialog
{
    Q_OBJECT
public:
    CDlgPriceAlerts(store::CPriceAlertBook& book, store::MarketStore& store, QWidget* parent = nullptr);

    QTableWidget& table() const { return *m_table; }
    // Re-reads the book (after a check fired some).
    void Reload();
    // The buttons' work on the selected row; false when nothing is selected (or, for re-arming,
    // the alert is armed).
    bool DeleteSelected();
    bool RearmSelected();
    // Opens the edit dialog for a new alert or the selected one; modal.
    void AddAlert();
    void EditSelected();

private:
    std::optional<std::int64_t> selectedId() const;
    void updateButtons();

    store::CPriceAlertBook& m_book;
    store::MarketStore& m_store;
    QTableWidget* m_table;
    QPushButton* m_edit;
    QPushButton* m_delete;
    QPushButton* m_rearm;
};

} // namespace alerts
