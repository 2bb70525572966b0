// Vessaro: deaccessions withdrawn library books in batches.

#include "Application.h"
#include "DesktopUiServices.h"
#include "Startup.h"

int main(int argc, char** argv) {
    // The program has no command line; Qt's own options are left to Qt.
    Application app(argc, argv);
    return Startup::Run(app, ui::DesktopUiServices::Create());
}
