// The real boxes of the Win32 window, read and closed from a second thread while they run.

#include <string>
#include <thread>

#include "Form1Fixture.h"
#include "Win32Services.h"
#include "WindowSearch.h"

namespace {

using wintest::WindowSearch;

// What a message box showed.
struct Shown {
    bool found = false;
    std::wstring caption;
    std::wstring text;
    bool icon = false;
    HWND owner = nullptr;
};

// Runs show (which opens a message box and returns when it is closed) while a second thread
// finds the box, reads it and presses its OK button.
Shown ReadBox(const std::function<void()>& show) {
    Shown shown;
    std::thread reader([&] {
        HWND box = WindowSearch::WaitForTopLevel(L"#32770", nullptr);
        if (box == nullptr) return;
        shown.found = true;
        shown.caption = WindowSearch::Text(box);
        shown.text = WindowSearch::MessageBoxText(box);
        shown.icon = WindowSearch::MessageBoxHasIcon(box);
        shown.owner = GetWindow(box, GW_OWNER);
        SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    });
    show();
    reader.join();
    return shown;
}

class Win32ServicesTest : public wintest::Form1Fixture {};

TEST_F(Win32ServicesTest, ErrorBoxShowsTheMessageWithItsStopOverTheWindow) {
    const window::FormServices services = win::Win32Services::Create(*form_);
    const struct {
        std::string message;
        std::wstring shown;
    } cases[] = {
        {"ファイル C:\\x.csv は開けません", L"ファイル C:\\x.csv は開けません."},
        {"already ends with a stop.", L"already ends with a stop."},
        {"行を挿入できません", L"行を挿入できません."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const Shown box = ReadBox([&] { services.showError(c.message); });
        ASSERT_TRUE(box.found);
        EXPECT_EQ(box.caption, L"Vessaro");
        EXPECT_EQ(box.text, c.shown);
        EXPECT_TRUE(box.icon);
        EXPECT_EQ(box.owner, form_->Handle());
    }
}

TEST_F(Win32ServicesTest, MessageDialogShowsTheTextWithoutIcon) {
    const window::FormServices services = win::Win32Services::Create(*form_);
    const Shown box = ReadBox([&] { services.showMessage("3件の除籍を行いました"); });
    ASSERT_TRUE(box.found);
    EXPECT_EQ(box.caption, L"Vessaro");
    EXPECT_EQ(box.text, L"3件の除籍を行いました");
    EXPECT_FALSE(box.icon);
    EXPECT_EQ(box.owner, form_->Handle());
}

TEST_F(Win32ServicesTest, ErrorBoxWithoutWindowStillShows) {
    const Shown box = ReadBox([] { win::Win32Services::ShowErrorBox(nullptr, "起動できません"); });
    ASSERT_TRUE(box.found);
    EXPECT_EQ(box.text, L"起動できません.");
    EXPECT_TRUE(box.icon);
}

}  // namespace
