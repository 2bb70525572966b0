#pragma once
// Services for the Win32 window that record what would have been shown and never block.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "FormServices.h"

namespace wintest {

class FakeServices {
  public:
    // Services writing into this object; it must outlive them.
    window::FormServices Services();

    std::vector<std::string> errors;    // as the logic passed them (UTF-8)
    std::vector<std::string> messages;  // UTF-8
    int beeps = 0;
    // What the open and save dialogs return (nothing = cancelled), and how often they ran.
    std::optional<std::filesystem::path> openPath;
    std::optional<std::filesystem::path> savePath;
    int openDialogRuns = 0;
    int saveDialogRuns = 0;
};

}  // namespace wintest
