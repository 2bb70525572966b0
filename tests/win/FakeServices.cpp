/*
 * Builds callbacks that record into the fake through a captured this, so a test sets answers first
 * and reads the records after.
 */
#include "FakeServices.h"

namespace wintest {

window::FormServices FakeServices::Services() {
    window::FormServices services;
    services.showError = [this](const std::string& message) { errors.push_back(message); };
    services.showMessage = [this](const std::string& text) { messages.push_back(text); };
    services.beep = [this] { ++beeps; };
    // openPath is read when the dialog runs, so a test can change the answer between commands.
    services.chooseOpenPath = [this] {
        ++openDialogRuns;
        return openPath;
    };
    services.chooseSavePath = [this] {
        ++saveDialogRuns;
        return savePath;
    };
    return services;
}

}  // namespace wintest
