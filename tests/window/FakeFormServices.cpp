#include "FakeFormServices.h"

namespace windowtest {

window::FormServices FakeFormServices::Services() {
    window::FormServices s;
    s.showError = [this](const std::string& m) {
        shown.push_back("error: " + m);
        if (onError) onError();
    };
    s.showMessage = [this](const std::string& m) {
        shown.push_back("message: " + m);
        if (onMessage) onMessage();
    };
    s.beep = [this] { shown.emplace_back("beep"); };
    s.chooseOpenPath = [this] {
        shown.emplace_back("open dialog");
        return openPath;
    };
    s.chooseSavePath = [this] {
        shown.emplace_back("save dialog");
        return savePath;
    };
    return s;
}

}  // namespace windowtest
