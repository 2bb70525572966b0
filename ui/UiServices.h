#pragma once
// Everything the window does outside itself: the error box, the message dialog, the beep and
// the two file dialogs. One injectable seam, so tests can record instead of blocking.

#include <functional>
#include <optional>

#include <QString>

class QFileDialog;

namespace ui {

struct UiServices {
    // Shows the error box for an error message (as the exception carried it) and returns when
    // the operator has closed it.
    std::function<void(const QString& message)> showError;
    // Shows the message dialog and returns when the operator has closed it.
    std::function<void(const QString& text)> showMessage;
    // Plays the system's default sound.
    std::function<void()> beep;
    // Runs the given open or save dialog; returns the chosen file's full path, or nothing when
    // the operator cancelled.
    std::function<std::optional<QString>(QFileDialog& dialog)> chooseOpenPath;
    std::function<std::optional<QString>(QFileDialog& dialog)> chooseSavePath;
};

}  // namespace ui
