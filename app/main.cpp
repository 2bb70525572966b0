// Vessaro: deaccessions withdrawn library books in batches.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Application.h"
#include "DesktopUiServices.h"
#include "DisplayCheck.h"
#include "ScopedStartFailureReport.h"
#include "Startup.h"

int main(int argc, char** argv) {
    // Without a screen there is no window to show the error box in: say so on the terminal.
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    if (const std::optional<std::string> problem =
            DisplayCheck::Problem(&DisplayCheck::ProcessEnvironment, arguments)) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        return 0;
    }
    // The program has no command line; Qt's own options are left to Qt.
    std::optional<ScopedStartFailureReport> report(std::in_place, arguments);
    Application app(argc, argv);
    report.reset();
    return Startup::Run(app, ui::DesktopUiServices::Create());
}
