/*
 * Drives one unattended run as a small state machine on the window's event loop. Start turns the
 * view text into a stack of requests, fills in the login dialog and starts two timers. Each poll
 * tick tests the login, the home window, the list's quotes and the current view afresh, so a
 * condition that lapses simply restarts the settling count. Views are opened and tested by
 * showReady, one at a time, and the last one is written to the file. The run ends through poll or
 * fail, whichever comes first, and m_finished keeps the done callback to a single call.
 */
#include "ui/shell/ScreenshotRun.h"

#include "protocol/Records.h"
#include "store/BarAssembly.h"
#include "ui/quotes/WndGroupView.h"
#include "ui/quotes/WndQuotation.h"
#include "ui/shell/LoginIds.h"
#include "ui/shell/MainDlg.h"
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

// Finds a dialog's widget by its numeric id, which the widgets carry as the dynamic property
// controlId. A widget without the property reads as 0, so 0 is no usable id here.
template <class W> W* control(QWidget* dialog, int id)
{
    for (W* w : dialog->findChildren<W*>()) {
        if (w->property("controlId").toInt() == id)
            return w;
    }
    return nullptr;
}

// Messages go to standard error; standard output carries just the line that names a written
// picture.
void say(const QString& sentence)
{
    std::fputs(qPrintable(sentence + u'\n'), stderr);
}

} // namespace

void SayWhyNoPicture(foundation::CCorvaneApp::Outcome outcome)
{
    using Outcome = foundation::CCorvaneApp::Outcome;
    switch (outcome) {
    case Outcome::SecondInstance:
        say(QStringLiteral("Another TULVE of this user is running: it was brought to the front and no "
                           "picture was taken."));
        break;
    case Outcome::PendingUpdate:
        say(QStringLiteral("An update is pending: Updater was started instead and no picture was taken "
                           "(-noupdate skips the update)."));
        break;
    // Every other outcome gets this general sentence, so the caller must call only when no client
    // is running.
    default:
        say(QStringLiteral("The client did not start, so no picture was taken."));
    }
}

// Blanks around the text and letter case do not matter. Anything that does not parse completely
// gives nullopt, never a partly filled request.
std::optional<ShowRequest> ParseShowRequest(const QString& text)
{
    ShowRequest request;
    const QString word = text.trimmed().toLower();
    if (word == u"list" || word == u"rankings" || word == u"multi") {
        request.view = word == u"list"       ? ShowView::StockList
                       : word == u"rankings" ? ShowView::Rankings
                                             : ShowView::MultiStock;
        return request;
    }
    if (word.startsWith(u"detail:")) {
        // The part after the seven characters of "detail:" is parsed by the same function and must
        // come back as a plain security. So "detail:SH600000" passes, while "detail:list",
        // "detail:600000:5" and a nested "detail:detail:600000" are refused.
        std::optional<ShowRequest> security = ParseShowRequest(text.trimmed().mid(7));
        if (!security || security->view != ShowView::Quotation || security->periodCommand != 0)
            return std::nullopt;
        security->view = ShowView::DealDetail;
        return security;
    }
    // Splits at the first colon: "sh600000:5" gives code "SH600000" and period "5". The prefix
    // then sets the market and leaves "600000".
    QString code = text.section(u':', 0, 0).trimmed().toUpper();
    const QString period = text.section(u':', 1).trimmed().toLower();
    if (code.startsWith(u"SH") || code.startsWith(u"SZ")) {
        request.market = code.startsWith(u"SH") ? protocol::kMarketShanghai : protocol::kMarketShenzhen;
        code = code.mid(2);
    }
    bool ok = false;
    request.code = code.toInt(&ok);
    // The length is tested on the text because the number loses leading zeros: "000001" is valid
    // and becomes 1, "1" is not. The sign test is needed for text such as "-12345", which has six
    // characters and converts.
    if (code.size() != 6 || !ok || request.code < 0)
        return std::nullopt;
    // Without a colon the period command stays 0. With one, a period must match the table exactly,
    // so "600000:" and "600000:5:1" are refused.
    if (!text.contains(u':'))
        return request;
    static const std::pair<const char*, int> periods[] = {
        {"1", store::kPeriod1Min},    {"5", store::kPeriod5Min},     {"15", store::kPeriod15Min},
        {"30", store::kPeriod30Min},  {"60", store::kPeriod60Min},   {"day", store::kPeriodDay},
        {"week", store::kPeriodWeek}, {"month", store::kPeriodMonth}};
    for (const auto& [name, command] : periods) {
        if (period == QLatin1String(name)) {
            request.periodCommand = command;
            return request;
        }
    }
    return std::nullopt;
}

// Sets up both timers without starting them; Start does that once the login has been sent.
ScreenshotRun::ScreenshotRun(CTulveApp& app, QString file, std::function<void(int)> done,
                             std::optional<QString> show, int timeoutMs)
    : m_app(app), m_file(std::move(file)), m_showText(std::move(show)), m_done(std::move(done))
{
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(timeoutMs);
    // The stages are tested in the order the run passes them, so the message names the first one
    // not reached. The deadline is started once and covers the whole run, all views included; it
    // is not restarted for each view.
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (!m_app.homeWindow() || !m_app.homeWindow()->isVisible())
            fail(QStringLiteral("The login did not reach the home window in time."));
        else if (!m_app.homeWindowReady())
            fail(QStringLiteral("The home window did not show index figures in time."));
        else if (!m_app.quoteWindow() || !m_app.quoteWindow()->ShowsQuotes())
            fail(QStringLiteral("The stock list did not show quotes in time."));
        else if (!m_shown)
            fail(QStringLiteral("No market lists the security %1.").arg(m_showText.value_or(QString())));
        else
            fail(QStringLiteral("The view %1 did not get its data in time.")
                     .arg(m_showText.value_or(QString())));
    });
}

void ScreenshotRun::Start()
{
    if (m_file.isEmpty()) {
        fail(QStringLiteral("-screenshot needs the path of the picture to write."));
        return;
    }
    if (m_showText) {
        const QStringList parts = m_showText->split(u',');
        // Parsed from last to first so that the next view to open is at the back of m_later and
        // can be popped. For "list,600000,multi" m_later becomes multi, 600000, list; m_all is
        // then list, 600000, multi, and m_show takes list off the back. One bad part leaves m_show
        // empty and fails the whole run before any login.
        for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
            m_show = ParseShowRequest(*part);
            if (!m_show)
                break;
            m_later.push_back(*m_show);
        }
        m_all.assign(m_later.rbegin(), m_later.rend());
        if (m_show) {
            m_show = m_later.back();
            m_later.pop_back();
        }
        if (!m_show) {
            fail(QStringLiteral("-show needs list, rankings, multi, detail:CODE or a six-digit code, "
                                "optionally followed by :1, :5, :15, :30, :60, :day, :week or :month."));
            return;
        }
    }
    const QString user = qEnvironmentVariable("TULVE_LOGIN_USER");
    const QString password = qEnvironmentVariable("TULVE_LOGIN_PASSWORD");
    CLoginDlg* dialog = m_app.loginDialog();
    if (!dialog) {
        fail(QStringLiteral("The login dialog did not open."));
        return;
    }
    // An unset variable reads as an empty string, so unset and empty are refused alike.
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
        // Any visible message box counts, at whatever stage it appears, since nobody is there to
        // close it.
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box && box->isVisible()) {
            fail(QStringLiteral("The login failed: %1").arg(box->text()));
            return;
        }
    }
    // The home window shows index figures and the stock list has had its first refresh.
    const bool quotesShown =
        m_app.quoteWindow() && m_app.quoteWindow()->isVisible() && m_app.quoteWindow()->ShowsQuotes();
    // The order matters: showReady uses the quote window without a null test, so it may run only
    // after quotesShown has proved the window exists. It also opens the view on its first call,
    // which must wait until the list has its quotes.
    if (!m_app.homeWindowReady() || !quotesShown || (m_show && !showReady())) {
        m_settledPolls = 0;
        return;
    }
    // The current view has its data and others remain: take the next one and clear m_shown, so
    // that the next poll opens it. Views before the last are neither settled nor pictured.
    if (!m_later.empty()) {
        m_show = m_later.back();
        m_later.pop_back();
        m_shown = false;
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
    std::fflush(stdout);
    // The status is 0 just when the file was saved; a failed save still ends the run, with 1.
    m_done(written ? 0 : 1);
    if (written && m_turnMs > 0 && m_all.size() > 1) {
        // Starting at the last index makes the first tick wrap to the first view: with three views
        // the index goes 2, 0, 1, 2. The interval must have been set before this point, as it is
        // read once here.
        m_turned = m_all.size() - 1; // the last is on screen
        connect(&m_turn, &QTimer::timeout, this, [this] {
            m_turned = (m_turned + 1) % m_all.size();
            m_show = m_all[m_turned];
            m_shown = false;
            (void)showReady(); // opens it; its data comes as it comes
        });
        m_turn.start(m_turnMs);
    }
}

// Tries the market named by the prefix alone, or else both, the likelier one first: 600000 starts
// with Shanghai, 000001 with Shenzhen. False may mean an unknown code or a list not yet loaded,
// and just the deadline tells them apart.
bool ScreenshotRun::openSecurity()
{
    shell::CMainDlg* window = m_app.quoteWindow();
    std::vector<std::uint8_t> markets;
    if (m_show->market)
        markets = {*m_show->market};
    else if (m_show->code >= protocol::kFirstShanghaiCode)
        markets = {protocol::kMarketShanghai, protocol::kMarketShenzhen};
    else
        markets = {protocol::kMarketShenzhen, protocol::kMarketShanghai};
    // The lists of both markets may still be on their way: the next poll tries again.
    for (const std::uint8_t market : markets) {
        if (window->OpenSecurity(market, m_show->code))
            return true;
    }
    return false;
}

// Needs m_show set and the quote window present. The call that opens the view returns false even
// if data is already there, so the data is tested on a later poll at the earliest. When a security
// cannot be opened m_shown stays false and the next call tries again.
bool ScreenshotRun::showReady()
{
    shell::CMainDlg* window = m_app.quoteWindow();
    quotes::CWndQuotation& quotation = window->quotation();
    const store::ClientDataArea& area = m_app.store().area();
    if (!m_shown) {
        switch (m_show->view) {
        case ShowView::Quotation:
            if (!openSecurity())
                return false;
            if (m_show->periodCommand != 0)
                quotation.ShowKLineSet(m_show->periodCommand);
            break;
        case ShowView::DealDetail:
            if (!openSecurity())
                return false;
            window->ShowDealDetail();
            break;
        case ShowView::StockList:
            window->ShowView(kViewStockList, 0);
            break;
        case ShowView::Rankings:
            window->ShowView(kViewGroup, quotes::kGroupRankings);
            break;
        case ShowView::MultiStock:
            window->ShowView(kViewGroup, quotes::kGroupMultiStock);
            break;
        }
        m_shown = true;
        window->raise();
        return false;
    }
    switch (m_show->view) {
    case ShowView::Quotation: {
        quotes::CQuotationCanva& canvas = quotation.canvas();
        // Which data counts depends on the chart the canvas is showing at this moment, not on the
        // period in the request.
        return canvas.chartMode() == quotes::kMinuteSet ? canvas.minuteChart().hasData()
                                                        : !canvas.klineChart().bars().empty();
    }
    case ShowView::DealDetail:
        return !area.detailSlots[0].ticks.empty();
    case ShowView::StockList:
        // Nothing more to wait for: poll has already required the list's quotes before calling
        // this.
        return true;
    case ShowView::Rankings:
        return !area.rankingLists[0].empty();
    case ShowView::MultiStock:
        return area.detailSlots[1].inUse && !area.detailSlots[1].minuteLine.empty();
    }
    return false;
}

bool ScreenshotRun::write()
{
    if (CMainDlg* main = m_app.quoteWindow(); main && main->isVisible()) {
        // The main window alone, as the user sees it.
        const QPixmap window = main->grab();
        // PNG is written whatever the file name's extension; false when the grab is empty or the
        // file cannot be saved.
        return !window.isNull() && window.save(m_file, "PNG");
    }
    // The desktop as the client leaves it: every visible top-level window at its place.
    QRect area;
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        if (w->isVisible() && !w->isMinimized())
            area = area.united(w->frameGeometry());
    }
    // The primary screen's usable area is included too, so the picture covers the desktop even
    // where no window lies.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        area = area.united(screen->availableGeometry());
    if (area.isEmpty())
        return false;
    QImage picture(area.size(), QImage::Format_RGB32);
    picture.fill(QColor(58, 64, 72));
    QPainter painter(&picture);
    // Desktop positions are shifted by the area's corner, which can be negative: with the corner
    // at (-100, 0), a window at (50, 20) is drawn at (150, 20). A grab holds no window frame,
    // hence the client position from geometry rather than frameGeometry.
    for (QWidget* w : windows) {
        if (w->isVisible() && !w->isMinimized())
            painter.drawPixmap(w->geometry().topLeft() - area.topLeft(), w->grab());
    }
    painter.end();
    return picture.save(m_file, "PNG");
}

void ScreenshotRun::fail(const QString& sentence)
{
    // A second failure, or one after the picture was taken, is ignored, so the callback is not
    // called twice.
    if (m_finished)
        return;
    m_finished = true;
    m_poll.stop();
    m_deadline.stop();
    say(sentence);
    m_done(1);
}

} // namespace shell
