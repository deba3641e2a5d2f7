#include "ui/shell/ScreenshotRun.h"

#include "ui/shell/LoginIds.h"
#include "ui/shell/TulveApp.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTextStream>

#include <cstdio>

namespace shell {

namespace {

constexpr int kPollMs = 250;
// Polls with figures on display before the picture is taken, so that the pages have painted.
constexpr int kSettlePolls = 8;

template <class W> W* control(QWidget* dialog, int id)
{
    for (W* w : dialog->findChildren<W*>()) {
        if (w->property("controlId").toInt() == id)
            return w;
    }
    return nullptr;
}

void say(const QString& sentence)
{
    std::fputs(qPrintable(sentence + u'\n'), stderr);
}

} // namespace

ScreenshotRun::ScreenshotRun(CTulveApp& app, QString file, std::function<void(int)> done, int timeoutMs)
    : m_app(app), m_file(std::move(file)), m_done(std::move(done))
{
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(timeoutMs);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (!m_app.homeWindow() || !m_app.homeWindow()->isVisible())
            fail(QStringLiteral("The login did not reach the home window in time."));
        else if (!m_app.homeWindowReady())
            fail(QStringLiteral("The home window did not show index figures in time."));
        else
            fail(QStringLiteral("The stock list did not show quotes in time."));
    });
}

void ScreenshotRun::Start()
{
    if (m_file.isEmpty()) {
        fail(QStringLiteral("-screenshot needs the path of the picture to write."));
        return;
    }
    const QString user = qEnvironmentVariable("TULVE_LOGIN_USER");
    const QString password = qEnvironmentVariable("TULVE_LOGIN_PASSWORD");
    CLoginDlg* dialog = m_app.loginDialog();
    if (!dialog) {
        fail(QStringLiteral("The login dialog did not open."));
        return;
    }
    if (user.isEmpty() || password.isEmpty()) {
        fail(QStringLiteral(
            "-screenshot needs TULVE_LOGIN_USER and TULVE_LOGIN_PASSWORD in the environment."));
        return;
    }
    control<QLineEdit>(dialog, IDC_LOGIN_USER)->setText(user);
    control<QLineEdit>(dialog, IDC_LOGIN_PASSWORD)->setText(password);
    dialog->OnLogin();
    m_poll.start();
    m_deadline.start();
}

void ScreenshotRun::poll()
{
    if (m_finished)
        return;
    // A report of the login dialog ends the run with its text.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box && box->isVisible()) {
            fail(QStringLiteral("The login failed: %1").arg(box->text()));
            return;
        }
    }
    // The home window shows index figures and the stock list has had its first refresh.
    const bool quotesShown = m_app.quoteWindow() && m_app.quoteWindow()->ShowsQuotes();
    if (!m_app.homeWindowReady() || !quotesShown) {
        m_settledPolls = 0;
        return;
    }
    if (++m_settledPolls < kSettlePolls)
        return;
    m_finished = true;
    m_poll.stop();
    m_deadline.stop();
    const bool written = write();
    if (written)
        std::fputs(qPrintable(QStringLiteral("Screenshot written to %1\n").arg(m_file)), stdout);
    else
        say(QStringLiteral("The picture could not be written to %1.").arg(m_file));
    m_done(written ? 0 : 1);
}

bool ScreenshotRun::write()
{
    // The desktop as the client leaves it: every visible top-level window at its place.
    QRect area;
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        if (w->isVisible() && !w->isMinimized())
            area = area.united(w->frameGeometry());
    }
    if (QScreen* screen = QGuiApplication::primaryScreen())
        area = area.united(screen->availableGeometry());
    if (area.isEmpty())
        return false;
    QImage picture(area.size(), QImage::Format_RGB32);
    picture.fill(QColor(58, 64, 72));
    QPainter painter(&picture);
    for (QWidget* w : windows) {
        if (w->isVisible() && !w->isMinimized())
            painter.drawPixmap(w->geometry().topLeft() - area.topLeft(), w->grab());
    }
    painter.end();
    return picture.save(m_file, "PNG");
}

void ScreenshotRun::fail(const QString& sentence)
{
    if (m_finished)
        return;
    m_finished = true;
    m_poll.stop();
    m_deadline.stop();
    say(sentence);
    m_done(1);
}

} // namespace shell
