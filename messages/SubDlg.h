#pragma once
// CSubDlg: a frameless top-level window whose frame and title bar the client draws itself, with
// minimise, maximise/restore and close buttons and one content widget kept in the inner
// rectangle. The base of the web windows; owned by whoever creates it (destroyed through
// SC_CLOSE when the frame flags allow it). User-interface thread only.

#include "messages/MessageIds.h"

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <memory>

namespace settings {
class CFontCache;
}

namespace messages {

class CSubDlg : public QWidget
{
    Q_OBJECT

public:
    // Hit codes of the frame (the resize bands exist only with kFrameResizable).
    static constexpr int kHitClient = 1;
    static constexpr int kHitLeft = 10;
    static constexpr int kHitRight = 11;
    static constexpr int kHitTop = 12;
    static constexpr int kHitTopLeft = 13;
    static constexpr int kHitTopRight = 14;
    static constexpr int kHitBottom = 15;
    static constexpr int kHitBottomLeft = 16;
    static constexpr int kHitBottomRight = 17;

    static constexpr int kTitleHeight = 20;
    static constexpr int kButtonWidth = 20;
    static constexpr int kButtonHeight = 17;
    static constexpr int kResizeBand = 3;

    // frameFlags: kFrameMinimize | kFrameMaximize | kFrameCloseDestroys | kFrameResizable.
    // appDir is the folder of the executable: the title-bar images are read from its
    // WebUI/images. owner, when given, keeps the window above it (it stays a top-level window).
    CSubDlg(int templateId, const QString& title, int frameFlags, const QString& appDir,
            QWidget* owner = nullptr);
    ~CSubDlg() override;

    int templateId() const { return m_templateId; }
    int frameFlags() const { return m_frameFlags; }

    // The area for the content: inset by 3 (23 at the top) with kFrameResizable, else by 1 (21).
    QRect innerRect() const;
    // The drawn title bar: 20 pixels above the inner rectangle, as wide as it.
    QRect titleBarRect() const;
    // Minimise (0), maximise/restore (1), close (2), in client coordinates.
    QRect buttonRect(int index) const;
    // The button under a client point, -1 when none.
    int buttonAt(QPoint pos) const;
    // The hit code of a client point: a resize band with kFrameResizable, else kHitClient.
    int hitTest(QPoint pos) const;

    // The widget shown in the inner rectangle; the dialog takes it as its child and deletes the
    // previous one.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    void setTitle(const QString& title);
    QString title() const { return m_title; }

    // The font cache to draw the title with (the colour scheme's); an own one until set.
    void setFontCache(settings::CFontCache* fonts);

    int hotButton() const { return m_hotButton; }
    bool mouseCaptured() const { return m_captured; }
    // True while the window covers the screen's available area (the maximised state).
    bool coversWorkArea() const;

    // The system commands of the title bar: SC_MINIMIZE needs kFrameMinimize, SC_MAXIMIZE needs
    // kFrameMaximize, SC_CLOSE destroys the window only with kFrameCloseDestroys (else ignored),
    // SC_RESTORE undoes a minimise or a maximise.
    virtual void SysCommand(int sc);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    // Draws the title bar into the title buffer (size of titleBarRect()).
    virtual void drawTitleBar(QImage& buffer);

private:
    void setHotButton(int index);
    void capture(bool on);
    QRect workArea() const;
    void maximize();
    void restore();
    void updateCursor(int hit);

    int m_templateId;
    int m_frameFlags;
    QString m_title;
    QString m_appDir;
    QImage m_sprite;
    QImage m_icon;
    QImage m_titleBuffer;
    QPointer<QWidget> m_content;
    settings::CFontCache* m_fonts;
    std::unique_ptr<settings::CFontCache> m_ownFonts;

    int m_hotButton = -1;
    int m_lastHotButton = -1;
    bool m_captured = false;
    bool m_destroying = false;

    // A drag that the window system did not take over: moved or resized by hand.
    enum class Drag
    {
        None,
        Pending,
        Move,
        Resize
    };
    Drag m_drag = Drag::None;
    int m_dragHit = kHitClient;
    QPoint m_pressGlobal;
    QRect m_pressGeometry;

    QRect m_normalGeometry; // before the last maximise
};

} // namespace messages
