/*
 * Paints a fixed notice: an elided title on one line and, below it, wrapped text limited to whole
 * lines.
 */
#include "messages/WndPopPush.h"

#include <QPainter>

#include <algorithm>

namespace messages {

CWndPopPush::CWndPopPush(QWidget* parent, const QString& title, const QString& text, int animationMs)
    : CPopupWnd(parent, QSize(kWidth, kHeight), animationMs), m_title(title), m_text(text)
{
    setWindowTitle(title);
}

void CWndPopPush::paintContent(QPainter& p)
{
    p.setPen(Qt::black);
    const QFont& titleFont = fontFor(14, true);
    p.setFont(titleFont);
    // The title ends before the close button so that a long one does not run under it.
    const QRect titleRect(8, 0, std::min(270, width() - 22) - 8, 26);
    // At a width of 240 the title gets min(270, 218) - 8 = 210 pixels, and the elision uses the
    // same width.
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(titleFont).elidedText(m_title, Qt::ElideRight, titleRect.width()));

    const QFont& textFont = fontFor(12, false);
    p.setFont(textFont);
    const QRect r = textRect();
    const int lineSpacing = QFontMetrics(textFont).lineSpacing();
    // At a height of 115 there are 74 pixels for text; a line spacing of 16 gives 4 lines.
    const int lines = std::max(1, (r.height() - 4) / lineSpacing);
    p.drawText(QRect(r.left(), r.top() + 4, r.width(), lines * lineSpacing),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_text);
}

} // namespace messages
