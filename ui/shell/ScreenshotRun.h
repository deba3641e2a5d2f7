#pragma once
// -screenshot FILE: logs in with the user named in the environment (TULVE_LOGIN_USER and
// TULVE_LOGIN_PASSWORD), waits until the home window shows index figures and the stock list its
// first quotes, writes a picture of the client's windows and ends the run. Proves on a machine without a
// screen that the client works. Owned by main; user-interface thread.

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class CTulveApp;

namespace shell {

class ScreenshotRun : public QObject
{
public:
    // done(status): called once; 0 when the picture was written.
    ScreenshotRun(CTulveApp& app, QString file, std::function<void(int)> done, int timeoutMs = 90000);

    void Start();

private:
    void poll();
    void fail(const QString& sentence);
    bool write();

    CTulveApp& m_app;
    const QString m_file;
    std::function<void(int)> m_done;
    QTimer m_poll;
    QTimer m_deadline;
    bool m_finished = false;
    int m_settledPolls = 0;
};

} // namespace shell
