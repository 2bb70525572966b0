#pragma once
// Services for the logic's tests: every box, sound and dialog is recorded, in order, and
// never blocks. The dialogs answer with the paths a test set.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FormServices.h"

namespace windowtest {

class FakeFormServices {
  public:
    // Services writing into this object; it must outlive them.
    window::FormServices Services();

    // What the open and save dialogs return; nothing means the operator cancels.
    std::optional<std::filesystem::path> openPath;
    std::optional<std::filesystem::path> savePath;
    // Called when the error box or the message dialog shows, while it is open.
    std::function<void()> onError;
    std::function<void()> onMessage;

    // One line per event: "error: <message>", "message: <text>", "beep", "open dialog",
    // "save dialog".
    std::vector<std::string> shown;
};

}  // namespace windowtest
