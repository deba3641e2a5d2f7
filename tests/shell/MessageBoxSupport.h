#pragma once
// The message boxes a test's dialogs show: whether one is on screen, and its text (then closed).
// Test thread only.

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <optional>

namespace logintest {

// The text of the visible message box, which is then closed; nothing when none shows.
inline std::optional<QString> takeMessageBox()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box && box->isVisible()) {
            const QString text = box->text();
            box->close();
            return text;
        }
    }
    return std::nullopt;
}

inline bool messageBoxShown()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(w) && w->isVisible())
            return true;
    }
    return false;
}

} // namespace logintest
