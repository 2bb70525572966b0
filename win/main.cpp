// Vessaro for Windows: deaccessions withdrawn library books in batches.

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <memory>

#include "Startup.h"
#include "Win32Services.h"
#include "ufrmVessaroTool.h"

// The program has no command line.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
    // The common controls of the manifest's version 6, for the system's look.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    return win::Startup::Run(
        [instance] { return std::make_unique<TForm1>(instance, &win::Win32Services::Create); },
        [](const std::string& message) { win::Win32Services::ShowErrorBox(nullptr, message); });
}
