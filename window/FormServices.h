#pragma once
// Everything the window logic does outside the window: the error box, the message dialog,
// the beep and the two file dialogs. One injectable seam, so tests record instead of blocking.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace window {

struct FormServices {
    // Shows the error box for an error message (UTF-8, as the exception carried it; the box
    // applies ErrorText::ForErrorBox) and returns when the operator has closed it.
    std::function<void(const std::string& message)> showError;
    // Shows the message dialog (UTF-8 text) and returns when the operator has closed it.
    std::function<void(const std::string& text)> showMessage;
    // Plays the system's default sound.
    std::function<void()> beep;
    // Run the open and the save dialog; each returns the chosen file's full path, or nothing
    // when the operator cancelled.
    std::function<std::optional<std::filesystem::path>()> chooseOpenPath;
    std::function<std::optional<std::filesystem::path>()> chooseSavePath;
};

}  // namespace window
