// Draws the client's images (title-bar sprite, app icon, login skin, tray icons, the package's
// icons) into a folder:
//   make_images <folder>
// Run by hand when a picture changes; the PNGs themselves are kept in app/WebUI/images, the
// package's icons (icons/) in packaging/icons.

#include "settings/FontCache.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>

namespace {

QImage blank(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// The three title-bar glyphs, white, each in a 20 x 17 cell on row y = 96: maximise at x = 0,
// minimise at x = 24, close at x = 48.
QImage sysIcon()
{
    QImage img = blank(72, 120);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor white(255, 255, 255);

    // maximise: a window outline with a heavier top edge
    p.setPen(QPen(white, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(5.5, 100.5, 9, 8));
    p.fillRect(QRectF(5, 100, 10, 2), white);

    // minimise: a bar low in the cell
    p.fillRect(QRectF(24 + 5, 96 + 10, 10, 2), white);

    // close: a cross
    QPen cross(white, 1.6);
    cross.setCapStyle(Qt::RoundCap);
    p.setPen(cross);
    p.drawLine(QPointF(48 + 5.5, 96 + 4), QPointF(48 + 14.5, 96 + 13));
    p.drawLine(QPointF(48 + 14.5, 96 + 4), QPointF(48 + 5.5, 96 + 13));
    return img;
}

// A candlestick mark on a rounded blue-teal tile, drawn for any square size.
void drawMark(QPainter& p, double s)
{
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, s, s);
    bg.setColorAt(0, QColor(22, 74, 140));
    bg.setColorAt(1, QColor(18, 150, 140));
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), s * 0.2, s * 0.2);

    const double u = s / 48.0;
    struct Candle
    {
        double x, wickTop, wickBottom, bodyTop, bodyBottom;
        QColor color;
    };
    const QColor up(255, 255, 255);
    const QColor down(255, 196, 64);
    const Candle candles[] = {
        {12, 22, 40, 26, 36, down},
        {24, 14, 34, 18, 30, up},
        {36, 7, 26, 10, 22, up},
    };
    for (const Candle& c : candles) {
        p.setPen(QPen(c.color, std::max(1.0, 1.6 * u)));
        p.drawLine(QPointF(c.x * u, c.wickTop * u), QPointF(c.x * u, c.wickBottom * u));
        p.setPen(Qt::NoPen);
        p.setBrush(c.color);
        p.drawRoundedRect(QRectF((c.x - 4) * u, c.bodyTop * u, 8 * u, (c.bodyBottom - c.bodyTop) * u), u, u);
    }
}

QImage mainIcon(int size)
{
    QImage img = blank(size, size);
    QPainter p(&img);
    drawMark(p, size);
    return img;
}

// The tray icon while messages wait: the mark with a red badge.
QImage trayBlink(int size)
{
    QImage img = mainIcon(size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = size * 0.24;
    const QPointF c(size - r - 0.5, r + 0.5);
    p.setPen(QPen(Qt::white, std::max(1.0, size / 24.0)));
    p.setBrush(QColor(230, 30, 30));
    p.drawEllipse(c, r, r);
    return img;
}

// The login dialog's skin, 640 x 420: the controls are placed by the dialog over the dark glass
// panel, whose light texts and near-white links read on it.
QImage loginSkin()
{
    const int w = 640;
    const int h = 420;
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient bg(0, 0, w, h);
    bg.setColorAt(0, QColor(10, 30, 66));
    bg.setColorAt(0.55, QColor(14, 62, 104));
    bg.setColorAt(1, QColor(16, 112, 118));
    p.fillRect(img.rect(), bg);

    QRadialGradient glow(QPointF(150, 150), 320);
    glow.setColorAt(0, QColor(80, 170, 220, 60));
    glow.setColorAt(1, QColor(80, 170, 220, 0));
    p.fillRect(img.rect(), glow);

    // A faint chart grid over the upper left.
    p.setPen(QPen(QColor(255, 255, 255, 18), 1));
    for (int x = 20; x < 420; x += 40)
        p.drawLine(x, 100, x, 250);
    for (int y = 100; y <= 250; y += 30)
        p.drawLine(20, y, 420, y);

    // Candles and a moving average, as a motif.
    double price = 200;
    QPainterPath line;
    for (int i = 0; i < 19; ++i) {
        const double x = 34 + i * 20;
        const double open = price;
        const double close = price - 9 * std::sin(i * 0.9) - 3.5 + (i % 4 == 0 ? 10 : 0);
        const double high = std::min(open, close) - 6 - (i % 3) * 3;
        const double low = std::max(open, close) + 5 + (i % 2) * 4;
        const bool rising = close < open;
        const QColor c = rising ? QColor(120, 220, 200, 90) : QColor(255, 190, 90, 70);
        p.setPen(QPen(c, 1));
        p.drawLine(QPointF(x, high), QPointF(x, low));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRect(QRectF(x - 5, std::min(open, close), 10, std::max(2.0, std::abs(close - open))));
        const QPointF pt(x, (open + close) / 2 - 4);
        if (i == 0)
            line.moveTo(pt);
        else
            line.lineTo(pt);
        price = close;
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(140, 220, 255, 120), 2));
    p.drawPath(line);

    // The product's title.
    QFont title = settings::MakeFont(34, true, QStringLiteral("宋体"));
    p.setFont(title);
    p.setPen(QColor(0, 0, 0, 70));
    p.drawText(QRect(42, 32, 560, 50), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Marvix研报分析系统"));
    p.setPen(Qt::white);
    p.drawText(QRect(40, 30, 560, 50), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Marvix研报分析系统"));
    p.setFont(settings::MakeFont(14, false, QStringLiteral("宋体")));
    p.setPen(QColor(190, 225, 240));
    p.drawText(QRect(42, 80, 560, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("沪深行情 · 研报 · 异动提醒"));
    p.fillRect(QRectF(42, 104, 56, 3), QColor(255, 190, 90));

    // The panel the login controls sit on.
    QPainterPath panel;
    panel.addRoundedRect(QRectF(300.5, 258.5, 320, 143), 8, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 50));
    p.drawPath(panel.translated(0, 2));
    p.setBrush(QColor(8, 24, 48, 170));
    p.setPen(QPen(QColor(255, 255, 255, 60), 1));
    p.drawPath(panel);

    // The close glyph at the top right.
    QPen cross(QColor(230, 240, 250), 1.8);
    cross.setCapStyle(Qt::RoundCap);
    p.setPen(cross);
    p.drawLine(QPointF(614, 14), QPointF(624, 24));
    p.drawLine(QPointF(624, 14), QPointF(614, 24));

    // A dark pill behind the home link at the bottom left, so that its light colour reads on it.
    p.setPen(QPen(QColor(255, 255, 255, 50), 1));
    p.setBrush(QColor(8, 24, 48, 150));
    p.drawRoundedRect(QRectF(81.5, 378.5, 166, 26), 13, 13);
    return img;
}

bool save(const QImage& img, const QString& folder, const char* name)
{
    const QString path = folder + QLatin1Char('/') + QLatin1String(name);
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make_images <folder> [<preview folder>]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    bool ok = save(sysIcon(), folder, "sys_icon.png");
    ok = save(mainIcon(48), folder, "mainicon.png") && ok;
    ok = save(loginSkin(), folder, "login.png") && ok;
    ok = save(mainIcon(32), folder, "tray.png") && ok;
    ok = save(trayBlink(32), folder, "tray_blink.png") && ok;
    // The application menu's icon at the sizes desktops ask for (the package installs them).
    QDir().mkpath(folder + QStringLiteral("/icons"));
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QByteArray name = "icons/tulve-" + QByteArray::number(size) + ".png";
        ok = save(mainIcon(size), folder, name.constData()) && ok;
    }
    if (argc == 3) {
        // Enlarged copies on the title bar's blue, to look at the small pictures.
        const QString preview = QString::fromLocal8Bit(argv[2]);
        QDir().mkpath(preview);
        QImage sheet(600, 760, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(QColor(48, 121, 173));
        QPainter p(&sheet);
        p.drawImage(QRect(0, 0, 432, 720), sysIcon());
        p.drawImage(QRect(440, 0, 144, 144), mainIcon(48));
        p.drawImage(QRect(440, 160, 128, 128), mainIcon(32));
        p.drawImage(QRect(440, 300, 128, 128), trayBlink(32));
        p.drawImage(QRect(440, 440, 16, 16),
                    mainIcon(48).scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        p.end();
        ok = save(sheet, preview, "preview.png") && ok;

        // The skin with stand-ins for the login controls where the dialog puts them.
        QImage mock = loginSkin();
        QPainter m(&mock);
        m.setFont(settings::MakeFont(12, false, QStringLiteral("宋体")));
        m.setPen(Qt::black);
        m.drawText(QPoint(320, 292), QStringLiteral("用户"));
        m.drawText(QPoint(320, 322), QStringLiteral("密码"));
        m.setPen(QColor(160, 170, 180));
        m.setBrush(Qt::white);
        m.drawRect(365, 277, 145, 20);
        m.drawRect(365, 307, 145, 20);
        m.setPen(QColor(0, 90, 200));
        m.drawText(QPoint(522, 290), QStringLiteral("免费注册"));
        m.drawText(QPoint(522, 320), QStringLiteral("忘记密码"));
        m.drawText(QPoint(92, 396), QStringLiteral("访问官方网站"));
        m.setPen(Qt::black);
        m.drawText(QPoint(380, 347), QStringLiteral("记住密码"));
        m.drawText(QPoint(460, 347), QStringLiteral("自动登录"));
        m.setPen(QColor(40, 100, 160));
        m.setBrush(QColor(48, 121, 173));
        m.drawRect(365, 370, 70, 24);
        m.drawRect(445, 370, 70, 24);
        m.end();
        ok = save(mock, preview, "login-mock.png") && ok;
    }
    return ok ? 0 : 1;
}
