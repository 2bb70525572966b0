#pragma once
// The real error box, message dialog, beep and file dialog runs.

#include <optional>

#include <QString>

#include "UiServices.h"

namespace ui {

class DesktopUiServices {
  public:
    // The services below, bundled for the window.
    static UiServices Create();

    // The error box: caption "Vessaro", stop icon, one OK button, the message with the "."
    // rule of window::ErrorText applied. Modal; returns when closed. Needs a QApplication.
    static void ShowErrorBox(const QString& message);

    // The message dialog: caption "Vessaro", no icon, one "OK" button that is both default and
    // escape button, the text word-wrapped at most half the screen wide (QMessageBox's own
    // limit), centred on the screen. Modal; returns when closed.
    static void ShowMessageDialog(const QString& text);

    // Runs a file dialog modally; returns its first selected file, or nothing when cancelled.
    static std::optional<QString> RunFileDialog(QFileDialog& dialog);
};

}  // namespace ui
