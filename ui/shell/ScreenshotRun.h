#pragma once
// -screenshot FILE: logs in with the user named in the environment (TULVE_LOGIN_USER and
// TULVE_LOGIN_PASSWORD), waits until the home window shows index figures and the maximised main
// window's stock list its first quotes, writes a picture of the main window and ends the run.
// With -show it opens a view first and pictures it once it has its data: CODE the quotation
// screen (CODE:PERIOD its K-line chart of that period), list the stock list, rankings and multi
// the group view's two modes, detail:CODE the deal detail; several, separated by commas, are
// opened in turn and the last is pictured (every view once, for a memory figure); with a turn
// interval the client then keeps showing them in turn (a long run). Proves on a machine without
// a screen that the client works. Owned by main; user-interface thread.

#include "foundation/CorvaneApp.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <vector>

#include <cstdint>
#include <functional>
#include <optional>

class CTulveApp;

namespace shell {

// What -show asks for: "list", "rankings", "multi", "detail:CODE", or CODE: a six-digit code,
// optionally with "SH" or "SZ" before it (without, codes from 600000 on are looked up in
// Shanghai first, the others in Shenzhen first), and optionally ":PERIOD" with PERIOD one of 1,
// 5, 15, 30, 60, day, week, month.
enum class ShowView
{
    Quotation,
    StockList,
    Rankings,
    MultiStock,
    DealDetail,
};
struct ShowRequest
{
    ShowView view = ShowView::Quotation;
    std::optional<std::uint8_t> market;
    std::int32_t code = 0;
    int periodCommand = 0; // 0: the minute chart
};
std::optional<ShowRequest> ParseShowRequest(const QString& text);

// Says on standard error why a -screenshot run whose start-up ended without a running client has
// no picture.
void SayWhyNoPicture(foundation::CCorvaneApp::Outcome outcome);

class ScreenshotRun : public QObject
{
public:
    // done(status): called once; 0 when the picture was written. show: the -show value, if given.
    ScreenshotRun(CTulveApp& app, QString file, std::function<void(int)> done,
                  std::optional<QString> show = std::nullopt, int timeoutMs = 90000);

    void Start();
    // After the picture, shows the views of -show in turn, one every ms (0: none).
    void setTurnMs(int ms) { m_turnMs = ms; }

private:
    void poll();
    // The view of -show: opened once, then true when it has its data.
    bool showReady();
    bool openSecurity();
    void fail(const QString& sentence);
    bool write();

    CTulveApp& m_app;
    const QString m_file;
    const std::optional<QString> m_showText;
    std::optional<ShowRequest> m_show;
    std::vector<ShowRequest> m_later; // views of -show still to open, next last
    std::vector<ShowRequest> m_all;   // every view of -show, in order
    int m_turnMs = 0;
    std::size_t m_turned = 0;
    QTimer m_turn;
    bool m_shown = false;
    std::function<void(int)> m_done;
    QTimer m_poll;
    QTimer m_deadline;
    bool m_finished = false;
    int m_settledPolls = 0;
};

} // namespace shell
