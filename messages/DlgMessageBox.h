#pragma once
// CDlgMessageBox: the native system message window (dialog 139, "系统消息"): a kind selector on
// the left (公共消息, 股票消息, 其他消息), the newest 30 stored messages of the selected kind in a
// list with a header, and the selected message below it. The main window creates it once as an
// owned window and shows it on command 32833. User-interface thread only; it reads the message
// store of Stock.DB on that thread, as the message centre does.

#include "database/PopMsg.h"
#include "platform/MessageTarget.h"

#include <QDialog>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class QPlainTextEdit;
class QToolButton;
class QTreeWidget;

namespace database {
class StockDatabase;
}
namespace settings {
class CFontCache;
}

namespace messages {

constexpr int IDD_MESSAGE_BOX = 139;
constexpr int IDC_MESSAGE_LEFT_PANEL = 100;
constexpr int IDC_MESSAGE_CONTENT = 103;
// To the dialog: the stored messages changed.
constexpr std::uint32_t UM_POPMSG_CHANGED = 15019;
// Commands of the left panel's buttons: kind 0, 1, 2.
constexpr int ID_MSGKIND_PUBLIC = 17000;
constexpr int ID_MSGKIND_STOCK = 17001;
constexpr int ID_MSGKIND_OTHER = 17002;
constexpr int kMessageKindCount = 3;
// Messages listed at most.
constexpr int kMessageBoxEntries = 30;

// The list's time column: "yyyy/MM/dd HH:mm:ss" from a stored stamp.
QString MessageBoxTime(const QString& published);

// Three toggle buttons of 150 × 30 stacked from the top; the one of the current kind is pressed.
// WM_COMMAND 17000 to 17002 (posted to handle()) selects a kind.
class CWndMessageBox_LeftPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 150;
    static constexpr int kButtonHeight = 30;

    explicit CWndMessageBox_LeftPanel(QWidget* parent = nullptr);
    ~CWndMessageBox_LeftPanel() override;

    platform::TargetHandle handle() const;
    // WM_COMMAND: 17000 to 17002 select their kind; other ids do nothing.
    void OnCommand(int id);
    int kind() const { return m_kind; }
    QToolButton* button(int kind) const { return m_buttons[std::size_t(kind)]; }

signals:
    void kindSelected(int kind);

private:
    class Target;
    std::unique_ptr<Target> m_target;
    std::array<QToolButton*, kMessageKindCount> m_buttons{};
    int m_kind = 0;
};

// A header area of 40 pixels ("标题:" and "时间:" with the selected message's title and time) above
// a read-only text with its body, both in "宋体" 12.
class CWndMessageBox_ContentBox : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeaderHeight = 40;

    CWndMessageBox_ContentBox(settings::CFontCache& fonts, QWidget* parent = nullptr);

    // The message shown; null shows only the two labels and an empty text.
    void SetMessage(const database::PopMsgEntry* entry);
    QString titleLine() const { return m_titleLine; }
    QString timeLine() const { return m_timeLine; }
    QPlainTextEdit& body() { return *m_body; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    settings::CFontCache& m_fonts;
    QString m_titleLine;
    QString m_timeLine;
    QPlainTextEdit* m_body;
};

class CDlgMessageBox : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    static constexpr int kListHeight = 253;

    // database may be null (the list stays empty). Both outlive the dialog.
    CDlgMessageBox(database::StockDatabase* database, settings::CFontCache& fonts, QWidget* parent = nullptr);
    ~CDlgMessageBox() override;

    platform::TargetHandle handle() const;
    // UM_POPMSG_CHANGED: the newest messages of the kind are read again.
    void Reload();

    int kind() const { return m_kind; }
    const std::vector<database::PopMsgEntry>& entries() const { return m_entries; }
    QTreeWidget& list() { return *m_list; }
    CWndMessageBox_LeftPanel& leftPanel() { return *m_left; }
    CWndMessageBox_ContentBox& contentBox() { return *m_content; }

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    class Target;
    void selectKind(int kind);
    void showSelected();

    database::StockDatabase* m_database;
    std::unique_ptr<Target> m_target;
    CWndMessageBox_LeftPanel* m_left;
    QTreeWidget* m_list;
    CWndMessageBox_ContentBox* m_content;
    std::vector<database::PopMsgEntry> m_entries;
    int m_kind = 0;
};

} // namespace messages
