#pragma once
// The keyboard wizard (键盘精灵): CWndKeyWizard, a small captionless dialog that lists every
// security and special view whose text contains what the user typed, with CKWListBox (the result
// list, 16 rows over a scrolled window of the results) above CKWTextBox (the edit field). The main
// window creates one for its life and shows it on typing; Enter sends the chosen entry to the
// owner. User-interface thread only; matching reads the store's security tables under their locks.

#include "platform/MessageTarget.h"
#include "protocol/Records.h"

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QString>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

class QKeyEvent;

namespace store {
class MarketStore;
}

namespace quotes {

// Sent to the owner on Enter: wParam = const WizardEntry* (valid during the send only), lParam 0.
constexpr std::uint32_t UM_WIZARD_CHOSEN = 30006;

constexpr int IDD_KEY_WIZARD = 129;
constexpr int IDC_WIZARD_EDIT = 1000;
constexpr int IDC_WIZARD_LIST = 1001;
constexpr int kWizardRows = 16;

// Market byte of a special entry: negative as a signed byte (bit 0x80 set).
constexpr std::uint8_t kWizardSpecialMarket = 255;

// One result, 30 bytes: for a security the identity prefix of its SecurityRecord (code at 0,
// pinyin initials at 6, GBK name at 11, market at 20); for a special entry its id at 0, ASCII
// abbreviation at 6, kind at 11 and market byte 255 at 20.
struct WizardEntry
{
    std::array<std::uint8_t, protocol::kIdentityPrefixSize> bytes{};

    static WizardEntry FromSecurity(const protocol::SecurityRecord& record);
    static WizardEntry Special(std::int32_t id, const char* abbreviation, std::int8_t kind);

    std::int32_t code() const // the id of a special entry
    {
        std::int32_t v;
        std::memcpy(&v, bytes.data(), sizeof v);
        return v;
    }
    std::uint8_t market() const { return bytes[20]; }
    bool isSpecial() const { return std::int8_t(bytes[20]) < 0; }
    std::int8_t kind() const { return std::int8_t(bytes[11]); }
    // The pinyin initials of a security, the abbreviation of a special entry.
    QString abbreviation() const;
    // The name of a security (from GBK).
    QString name() const;
    bool operator==(const WizardEntry&) const = default;
};
static_assert(sizeof(WizardEntry) == protocol::kIdentityPrefixSize);

struct WizardSpecial
{
    std::int32_t id;
    const char* abbreviation;
    std::int8_t kind;
    const char16_t* text;
};
// The special entries, in the order they are listed.
extern const std::array<WizardSpecial, 7> kWizardSpecials;

// The texts a match looks in: "%02d %s %s" (id, abbreviation, text) for a special entry,
// "%06d %s %s" (code, pinyin initials, name) for a security.
QString WizardSpecialText(const WizardSpecial& special);
QString WizardSecurityText(const protocol::SecurityRecord& record);

// The result list with the window of kWizardRows rows it shows.
class CKWListBox : public QListWidget
{
    Q_OBJECT

public:
    explicit CKWListBox(store::MarketStore& store, QWidget* parent = nullptr);

    // Replaces the results with the entries whose text contains text upper-cased: the special
    // entries first, then the securities of markets 0 to 4 in code order. Selects the first row.
    void Match(const QString& text);
    // Shows up to kWizardRows results from scrollOffset on and selects selectedRow.
    void Fill();
    // Up and Down: moves the selection, scrolling the window one result at its first or last row.
    // False for any other key.
    bool KeyDown(int key);

    const std::vector<WizardEntry>& results() const { return m_results; }
    int scrollOffset() const { return m_scrollOffset; }
    int selectedRow() const { return m_selectedRow; }
    // The entry of the selected row, when a row is selected.
    std::optional<WizardEntry> Chosen() const;

    // Return the focus to the edit field after a click.
    void setFocusTarget(QWidget* edit) { m_focusTarget = edit; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    struct CachedText
    {
        std::array<std::uint8_t, protocol::kIdentityPrefixSize> identity;
        QString text;
    };

    store::MarketStore& m_store;
    std::vector<WizardEntry> m_results; // room for 2000 reserved
    int m_scrollOffset = 0;
    int m_selectedRow = 0;
    // The composed text of each security by its position in its market's table, rebuilt only
    // where the identity bytes changed, so that a keystroke decodes no names.
    std::array<std::vector<CachedText>, protocol::kMarketCount> m_texts;
    QWidget* m_focusTarget = nullptr;
};

// The edit field: Enter chooses, Escape hides, Up and Down go to the list.
class CKWTextBox : public QLineEdit
{
    Q_OBJECT

public:
    explicit CKWTextBox(QWidget* parent = nullptr) : QLineEdit(parent) {}

signals:
    void enterPressed();
    void escapePressed();
    void listKey(int key);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    // The caret stays at the end and nothing is selected, whatever brought the focus: typing goes on.
    void focusInEvent(QFocusEvent* e) override;
};

class CWndKeyWizard : public QDialog
{
    Q_OBJECT

public:
    CWndKeyWizard(store::MarketStore& store, QWidget* parent = nullptr);

    // The main window's way: the wizard's bottom-right corner at bottomRight (global), text in
    // the edit field with the caret at its end, owner receiving the choice.
    void ShowTyped(QPoint bottomRight, const QString& text, platform::TargetHandle owner);
    // A component's way: the wizard's top-left corner at topLeft (global), empty text.
    void ShowAt(QPoint topLeft, platform::TargetHandle owner);

    CKWListBox& list() { return *m_list; }
    CKWTextBox& edit() { return *m_edit; }
    platform::TargetHandle owner() const { return m_owner; }

    // Enter: sends the selected entry to the owner and hides; nothing when no row is selected.
    void Choose();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void showText(const QString& text, platform::TargetHandle owner);

    CKWListBox* m_list;
    CKWTextBox* m_edit;
    platform::TargetHandle m_owner = 0;
};

// The character a key-down opens the wizard with: 0 to 9 (keypad digits included) and A to Z as
// the lower-case letter, with no modifier but Shift and the keypad's; nothing for other keys.
std::optional<QChar> WizardCharForKey(const QKeyEvent& e);

} // namespace quotes
