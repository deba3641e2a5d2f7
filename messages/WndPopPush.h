#pragma once
// CWndPopPush: a component's notice, a title and a text in a small pop-up of its own that closes
// after its display time. Created by ShowPushNotice; deletes itself when it closes.
// User-interface thread only.

#include "messages/PopupWnd.h"

#include <QString>

namespace messages {

class CWndPopPush : public CPopupWnd
{
    Q_OBJECT

public:
    static constexpr int kWidth = 240;
    static constexpr int kHeight = 115;

    CWndPopPush(QWidget* parent, const QString& title, const QString& text, int animationMs);

    QString title() const { return m_title; }
    QString text() const { return m_text; }
    QRect textRect() const { return QRect(8, 29, width() - 16, height() - 37); }

protected:
    void paintContent(QPainter& p) override;

private:
    QString m_title;
    QString m_text;
};

} // namespace messages
