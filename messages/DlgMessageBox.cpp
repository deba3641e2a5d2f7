/*
 * Shows stored messages by kind: buttons on the left choose the kind, a list shows its entries,
 * and a box under the list shows the selected one. A choice, by click or by posted command, goes
 * through the left panel's OnCommand, whose kindSelected signal makes the dialog reload. Reload
 * fetches the entries, rebuilds the rows in the same order and refreshes the box, so a row's index
 * is also its entry's index in m_entries. Messages from elsewhere arrive through the nested Target
 * objects, which pass them on to their widget.
 */
#include "messages/DlgMessageBox.h"

#include "database/StockDatabase.h"
#include "settings/FontCache.h"
#include "ui/quotes/QuoteIds.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QToolButton>
#include <QTreeWidget>

namespace messages {

namespace {

// Same order as kKinds below: one index picks the button, its caption and the kind asked of the
// database.
const char16_t* const kKindCaptions[kMessageKindCount] = {u"公共消息", u"股票消息", u"其他消息"};
constexpr database::PopMsgKind kKinds[kMessageKindCount] = {
    database::PopMsgKind::Public, database::PopMsgKind::Stock, database::PopMsgKind::Other};
constexpr int kTitleColumnWidth = 130;
constexpr int kAbstractColumnWidth = 200;

QFont songTi12(settings::CFontCache& fonts)
{
    return fonts.FontFor(12, false, QStringLiteral("宋体"));
}

} // namespace

QString MessageBoxTime(const QString& published)
{
    // Text that does not fit the pattern is shown as it came. "2026-12-16 09:30:00" becomes
    // "2026/12/16 09:30:00".
    const QDateTime at = QDateTime::fromString(published, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return at.isValid() ? at.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) : published;
}

// ---------------------------------------------------------------------------------------------

class CWndMessageBox_LeftPanel::Target final : public platform::MessageTarget
{
public:
    explicit Target(CWndMessageBox_LeftPanel& panel) : m_panel(panel) {}

protected:
    platform::LResult onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam,
                                platform::Payload&) override
    {
        // wParam carries the command id, the same number a button click passes to OnCommand.
        if (message == quotes::WM_COMMAND)
            m_panel.OnCommand(int(wParam));
        return 0;
    }

private:
    CWndMessageBox_LeftPanel& m_panel;
};

CWndMessageBox_LeftPanel::CWndMessageBox_LeftPanel(QWidget* parent)
    : QWidget(parent), m_target(std::make_unique<Target>(*this))
{
    setObjectName(QStringLiteral("messageBoxLeftPanel"));
    for (int kind = 0; kind < kMessageKindCount; ++kind) {
        auto* button = new QToolButton(this);
        button->setText(QString::fromUtf16(kKindCaptions[kind]));
        button->setCheckable(true);
        button->setChecked(kind == m_kind);
        button->setGeometry(0, kind * kButtonHeight, kWidth, kButtonHeight);
        // The button's own toggle is undone: only a selection changes which one is pressed.
        connect(button, &QToolButton::clicked, this, [this, kind] { OnCommand(ID_MSGKIND_PUBLIC + kind); });
        m_buttons[std::size_t(kind)] = button;
    }
}

// Defined here, where Target is a complete type, because destroying m_target needs its full
// definition.
CWndMessageBox_LeftPanel::~CWndMessageBox_LeftPanel() = default;

platform::TargetHandle CWndMessageBox_LeftPanel::handle() const
{
    return m_target->handle();
}

void CWndMessageBox_LeftPanel::OnCommand(int id)
{
    // Ids outside the range are dropped here, since the kind later indexes kKinds without another
    // check.
    const int kind = id - ID_MSGKIND_PUBLIC;
    if (kind < 0 || kind >= kMessageKindCount)
        return;
    m_kind = kind;
    // Sets every button, so the one just clicked stays pressed even if its own toggle released it.
    // setChecked does not emit clicked, so this cannot lead back into OnCommand.
    for (int k = 0; k < kMessageKindCount; ++k)
        m_buttons[std::size_t(k)]->setChecked(k == kind);
    // Emitted even when the kind is unchanged, so choosing the same kind again still reloads the
    // list.
    emit kindSelected(kind);
}

// ---------------------------------------------------------------------------------------------

CWndMessageBox_ContentBox::CWndMessageBox_ContentBox(settings::CFontCache& fonts, QWidget* parent)
    : QWidget(parent), m_fonts(fonts)
{
    setObjectName(QStringLiteral("messageBoxContent"));
    m_body = new QPlainTextEdit(this);
    m_body->setReadOnly(true);
    m_body->setFont(songTi12(fonts));
    // Comes after m_body is created, because SetMessage writes into it; null gives the bare
    // captions and an empty body.
    SetMessage(nullptr);
}

// Copies the texts it needs and keeps no pointer, so the entry has to live only for the length of
// the call.
void CWndMessageBox_ContentBox::SetMessage(const database::PopMsgEntry* entry)
{
    m_titleLine = QStringLiteral("标题:") + (entry ? entry->title : QString());
    m_timeLine = QStringLiteral("时间:") + (entry ? MessageBoxTime(entry->published) : QString());
    m_body->setPlainText(entry ? entry->abstract : QString());
    // The title and time are painted by paintEvent rather than held in child widgets, so a change
    // needs a repaint.
    update();
}

void CWndMessageBox_ContentBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), kHeaderHeight), palette().window());
    p.setFont(songTi12(m_fonts));
    p.setPen(palette().windowText().color());
    // The header is shared equally by the title line and the time line; each leaves 6 pixels free
    // on either side, hence the width less 12.
    const int line = kHeaderHeight / 2;
    p.drawText(QRect(6, 0, width() - 12, line), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               m_titleLine);
    p.drawText(QRect(6, line, width() - 12, line), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               m_timeLine);
}

void CWndMessageBox_ContentBox::resizeEvent(QResizeEvent*)
{
    // The body takes what is left under the header, and the lower bound keeps its height from
    // going negative in a very short box.
    m_body->setGeometry(0, kHeaderHeight, width(), std::max(0, height() - kHeaderHeight));
}

// ---------------------------------------------------------------------------------------------

class CDlgMessageBox::Target final : public platform::MessageTarget
{
public:
    explicit Target(CDlgMessageBox& dialog) : m_dialog(dialog) {}

protected:
    platform::LResult onMessage(std::uint32_t message, platform::WParam, platform::LParam,
                                platform::Payload&) override
    {
        // Reloads the kind now on show; m_kind is not touched.
        if (message == UM_POPMSG_CHANGED)
            m_dialog.Reload();
        return 0;
    }

private:
    CDlgMessageBox& m_dialog;
};

CDlgMessageBox::CDlgMessageBox(database::StockDatabase* database, settings::CFontCache& fonts,
                               QWidget* parent)
    : QDialog(parent), m_database(database), m_target(std::make_unique<Target>(*this))
{
    setObjectName(QStringLiteral("dlgMessageBox"));
    setWindowTitle(QStringLiteral("系统消息"));
    m_left = new CWndMessageBox_LeftPanel(this);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("messageList"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHeaderLabels({QStringLiteral("标题"), QStringLiteral("摘要"), QStringLiteral("时间")});
    m_list->header()->setStretchLastSection(true);
    m_list->setColumnWidth(0, kTitleColumnWidth);
    m_list->setColumnWidth(1, kAbstractColumnWidth);
    m_content = new CWndMessageBox_ContentBox(fonts, this);
    connect(m_left, &CWndMessageBox_LeftPanel::kindSelected, this, &CDlgMessageBox::selectKind);
    // showSelected ignores the signal's item arguments and asks the list for its current item,
    // which lets Reload call it directly too.
    connect(m_list, &QTreeWidget::currentItemChanged, this, &CDlgMessageBox::showSelected);

    resize(kWidth, kHeight);
    // Centres on the parent's top-level window, or on the primary screen without a parent. With no
    // screen either, the rectangle has the dialog's own size, which puts it at about the origin.
    const QRect area = parent
                           ? parent->window()->geometry()
                           : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                               : QRect(0, 0, kWidth, kHeight));
    move(area.center() - QPoint(kWidth / 2, kHeight / 2));
}

CDlgMessageBox::~CDlgMessageBox() = default;

platform::TargetHandle CDlgMessageBox::handle() const
{
    return m_target->handle();
}

void CDlgMessageBox::showEvent(QShowEvent* e)
{
    // The command below takes the same path as a click (OnCommand, kindSelected, selectKind,
    // Reload), so an opening also fetches the messages afresh.
    QDialog::showEvent(e);
    // Every opening starts with 公共消息.
    platform::MessageTarget::postTo(m_left->handle(), quotes::WM_COMMAND, ID_MSGKIND_PUBLIC);
}

void CDlgMessageBox::resizeEvent(QResizeEvent*)
{
    const int left = CWndMessageBox_LeftPanel::kWidth;
    const int right = std::max(0, width() - left);
    m_left->setGeometry(0, 0, left, height());
    m_list->setGeometry(left, 0, right, kListHeight);
    // Starts where the list's fixed height ends, so extra height goes to the content box and not
    // to the list.
    m_content->setGeometry(left, kListHeight, right, std::max(0, height() - kListHeight));
}

void CDlgMessageBox::selectKind(int kind)
{
    m_kind = kind;
    Reload();
}

void CDlgMessageBox::Reload()
{
    // Without a database the list is simply empty.
    m_entries = m_database ? m_database->RecentPopMessages(kKinds[m_kind], kMessageBoxEntries)
                           : std::vector<database::PopMsgEntry>{};
    m_list->setUpdatesEnabled(false);
    {
        // m_entries is already the new set while the rows are still the old ones. A
        // currentItemChanged during the rebuild would make showSelected match an old row with a
        // new entry.
        const QSignalBlocker quiet(m_list);
        m_list->clear();
        for (const database::PopMsgEntry& entry : m_entries) {
            auto* row = new QTreeWidgetItem(m_list);
            row->setText(0, entry.title);
            row->setText(1, entry.abstract);
            row->setText(2, MessageBoxTime(entry.published));
        }
    }
    m_list->setUpdatesEnabled(true);
    // Called by hand because the signals were blocked; with no current row left it clears the
    // message shown before.
    showSelected();
}

void CDlgMessageBox::showSelected()
{
    // No current item gives -1, which becomes null below, as does a row beyond m_entries.
    const int row = m_list->currentItem() ? m_list->indexOfTopLevelItem(m_list->currentItem()) : -1;
    m_content->SetMessage(row >= 0 && std::size_t(row) < m_entries.size() ? &m_entries[std::size_t(row)]
                                                                          : nullptr);
}

} // namespace messages
