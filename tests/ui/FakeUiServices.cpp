/*
 * Each callback captures this object and either records the call or returns a preset path, so
 * tests set the paths beforehand and read the records afterwards.
 */
#include "FakeUiServices.h"

ui::UiServices FakeUiServices::Services() {
    ui::UiServices s;
    s.showError = [this](const QString& m) { errors << m; };
    s.showMessage = [this](const QString& m) { messages << m; };
    s.beep = [this] { ++beeps; };
    s.chooseOpenPath = [this](QFileDialog&) {
        ++openDialogRuns;
        return openPath;
    };
    s.chooseSavePath = [this](QFileDialog&) {
        ++saveDialogRuns;
        return savePath;
    };
    return s;
}
