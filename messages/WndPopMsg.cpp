/*
 * Pages through a list of messages in a small pop-up, drawing one entry at a time. itemRect is the
 * shared geometry: itemAt builds on it, and clicks, clickability and painting go through both, so
 * a moved item stays consistent. m_current indexes m_entries and changes only by guarded steps or
 * a reset to 0. The paths where the user closes the pop-up set m_closedByUser before closing
 * begins, because onFinished reads it to decide whether the tray should blink.
 */
#include "messages/WndPopMsg.h"

#include "messages/PopMessages.h"
#include "messages/ShellHooks.h"

#include <QDesktopServices>
#include <QPainter>
#include <QUrl>

namespace messages {
namespace {

const QColor kText(0, 0, 0);
const QColor kLink(0, 84, 166);
const QColor kArrowHot(208, 224, 240);

// A 7 x 7 arrow: the triangle drawn anti-aliased with a one-pixel black pen on transparency.
QImage arrowIcon(const QPointF (&points)[3])
{
    QImage img(7, 7, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so the fill must come before drawing.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::black);
    p.drawPolygon(points, 3);
    return img;
}

} // namespace

bool OpenMessageLink(const QString& link)
{
    const QUrl url(link.trimmed());
    // Text without a scheme, such as "page.html", parses as a bare path with no host and stops
    // here.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return false;
    return QDesktopServices::openUrl(url);
}

CWndPopMsg::CWndPopMsg(ShellHooks& hooks, bool forKindA, QWidget* parent, int animationMs)
    : CPopupWnd(parent, QSize(kWidth, kHeight), animationMs), m_hooks(hooks), m_forKindA(forKindA)
{
    m_prevIcon = arrowIcon({QPointF(5, 0), QPointF(5, 6), QPointF(0, 3)});
    m_nextIcon = arrowIcon({QPointF(0, 0), QPointF(0, 6), QPointF(5, 3)});
    setWindowTitle(QStringLiteral("系统消息"));
}

CWndPopMsg::~CWndPopMsg()
{
    // Covers a pop-up destroyed without reaching onFinished; after a normal close ForgetPopup gets
    // the same pointer a second time.
    detail::ForgetPopup(this);
}

QString CWndPopMsg::counterText() const
{
    return QString::asprintf("%d/%d", m_current + 1, int(m_entries.size()));
}

void CWndPopMsg::append(const database::ST_PopMsg_Cache& entry)
{
    // m_current stays put, so the entry being read is not replaced; only the counter and the next
    // arrow change.
    m_entries.push_back(entry);
    update();
}

void CWndPopMsg::clearEntries()
{
    m_entries.clear();
    m_current = 0;
    update();
}

QRect CWndPopMsg::itemRect(Item item) const
{
    const int w = width();
    const int h = height();
    switch (item) {
    case Item::Close:
        return closeButtonRect(w);
    case Item::Prev:
        return QRect(270, 6, 11, 12);
    case Item::Next:
        return QRect(280, 6, 11, 12);
    case Item::Body:
        return QRect(8, 29, w - 16, h - 37);
    case Item::More:
        // Built from two corners, both included: at 320 x 150 it spans x 250 to 314 and y 130 to
        // 145, overlapping the lower right of Body.
        return QRect(QPoint(w - 70, h - 20), QPoint(w - 6, h - 5));
    case Item::None:
        break;
    }
    return {};
}

CWndPopMsg::Item CWndPopMsg::itemAt(QPoint pos) const
{
    // The order settles overlaps: More must precede Body or its upper part would open the entry's
    // link, and column 280, shared by both arrows, goes to Prev.
    for (Item item : {Item::Close, Item::More, Item::Prev, Item::Next, Item::Body}) {
        if (itemRect(item).contains(pos))
            return item;
    }
    return Item::None;
}

QString CWndPopMsg::bodyText() const
{
    if (m_current < 0 || m_current >= int(m_entries.size()))
        return {};
    return m_entries[std::size_t(m_current)].abstract;
}

void CWndPopMsg::showEntry(int index)
{
    // No range check here; callers pass an index they have already tested.
    m_current = index;
    update();
}

void CWndPopMsg::onFinished()
{
    detail::ForgetPopup(this);
    // Only a pop-up that closed without the user's doing starts the blink, and not when the tray
    // is blinking already.
    if (!m_closedByUser && !m_hooks.TrayBlinking())
        m_hooks.StartTrayBlink();
}

void CWndPopMsg::onCloseClicked()
{
    m_closedByUser = true;
    closeAnimated();
}

void CWndPopMsg::onClick(QPoint pos)
{
    const int count = int(m_entries.size());
    switch (itemAt(pos)) {
    case Item::Prev:
        if (m_current > 0)
            showEntry(m_current - 1);
        break;
    case Item::Next:
        if (m_current + 1 < count)
            showEntry(m_current + 1);
        break;
    case Item::Body:
        if (m_current < count && !m_entries[std::size_t(m_current)].link.isEmpty())
            OpenMessageLink(m_entries[std::size_t(m_current)].link);
        break;
    case Item::More:
        // Going to the full list counts as closing by the user, so onFinished starts no blink.
        m_closedByUser = true;
        m_hooks.PostSystemMessagesCommand();
        finish();
        break;
    case Item::Close:
    case Item::None:
        break;
    }
}

// Repeats the conditions of onClick for the arrows and the body; change both together, or the
// pop-up will offer clicks that do nothing.
bool CWndPopMsg::clickableAt(QPoint pos) const
{
    switch (itemAt(pos)) {
    case Item::Prev:
        return m_current > 0;
    case Item::Next:
        return m_current + 1 < int(m_entries.size());
    case Item::Body:
        return m_current < int(m_entries.size()) && !m_entries[std::size_t(m_current)].link.isEmpty();
    case Item::More:
    case Item::Close:
        return true;
    case Item::None:
        break;
    }
    return false;
}

void CWndPopMsg::paintContent(QPainter& p)
{
    const int h = height();
    const int count = int(m_entries.size());
    const bool valid = m_current < count;
    const Item hover = itemAt(hoverPos());

    p.setPen(kText);
    if (valid) {
        const QFont& titleFont = fontFor(14, true);
        p.setFont(titleFont);
        const QRect titleRect(8, 0, 232, 26);
        const QString title = QFontMetrics(titleFont).elidedText(m_entries[std::size_t(m_current)].title,
                                                                 Qt::ElideRight, titleRect.width());
        p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    }
    p.setFont(fontFor(10, true));
    // The counter ends where the previous arrow begins; being right-aligned and unclipped, a wide
    // one grows to the left.
    p.drawText(QRect(250, 0, 20, 26),
               Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, counterText());

    // The arrows, faint where they cannot move.
    const struct
    {
        Item item;
        const QImage& icon;
        bool enabled;
    } arrows[] = {{Item::Prev, m_prevIcon, m_current > 0}, {Item::Next, m_nextIcon, m_current + 1 < count}};
    for (const auto& a : arrows) {
        const QRect r = itemRect(a.item);
        if (a.enabled && hover == a.item)
            p.fillRect(r, kArrowHot);
        p.setOpacity(a.enabled ? 1.0 : 0.3);
        p.drawImage(QPoint(r.left() + (r.width() - 7) / 2, r.top() + (r.height() - 7) / 2), a.icon);
        // Restored so that a faint arrow does not fade what is drawn after it.
        p.setOpacity(1.0);
    }

    // The body, in whole lines above the "查看更多..." line.
    const QFont& bodyFont = fontFor(12, false);
    p.setFont(bodyFont);
    const QFontMetrics fm(bodyFont);
    const QRect body = itemRect(Item::Body);
    // With h = 150 the text starts at 33 and has 95 pixels; a line spacing of 16 gives 5 lines, 80
    // pixels high, so no line is cut in half.
    const int lines = std::max(1, (h - 22 - (body.top() + 4)) / fm.lineSpacing());
    const QRect textRect(body.left(), body.top() + 4, body.width(), lines * fm.lineSpacing());
    const bool linked = valid && !m_entries[std::size_t(m_current)].link.isEmpty();
    p.setPen(linked && hover == Item::Body ? kLink : kText);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, bodyText());

    // A copy, since the underline must not reach the font that fontFor returned by reference.
    QFont moreFont = bodyFont;
    moreFont.setUnderline(hover == Item::More);
    p.setFont(moreFont);
    p.setPen(kLink);
    p.drawText(itemRect(Item::More), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QStringLiteral("查看更多..."));
}

} // namespace messages
