# The web host, the script bridge and the browser dialogs.
list(APPEND MESSAGES_SOURCES
    WebJobDispatcher.h WebJobDispatcher.cpp
    WebBrowser.h WebBrowser.cpp
    WebClientDlg.h WebClientDlg.cpp
    WebWindowDlg.h WebWindowDlg.cpp
    WebHomeDlg.h WebHomeDlg.cpp
    WebWindows.h WebWindows.cpp
)
