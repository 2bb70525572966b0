#include "FormFixture.h"

#include <algorithm>

namespace windowtest {

void FormFixture::Type(const std::string& text) {
    view_.entry = text;
    view_.unrepresentable.reset();
    view_.entryTextSelected = false;
    char32_t key = 13;
    logic_.edBookIDKeyPress(key);
}

char32_t FormFixture::Press(char32_t key) {
    logic_.edBookIDKeyPress(key);
    return key;
}

void FormFixture::Open(const std::filesystem::path& path) {
    services_.openPath = path;
    logic_.N1Click();
}

void FormFixture::Save(const std::filesystem::path& path) {
    services_.savePath = path;
    logic_.N2Click();
}

void FormFixture::Forget() {
    view_.calls.clear();
    services_.shown.clear();
}

Lines FormFixture::FolderEntries() const {
    Lines names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
        names.push_back(Utf8(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace windowtest
