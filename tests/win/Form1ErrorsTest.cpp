// Errors in the Win32 window's message handlers: shown in the error box, never unwound
// through the system's code that called the window procedure, and the window goes on.

#include <stdexcept>
#include <string>
#include <thread>

#include "Form1Fixture.h"
#include "WindowSearch.h"

namespace {

using wintest::WindowSearch;

class Form1ErrorsTest : public wintest::Form1Fixture {};

TEST_F(Form1ErrorsTest, ExceptionLeavingAHandlerIsShownInTheErrorBox) {
    form_->OnDestroy = [] { throw std::runtime_error("終了処理に失敗しました"); };
    HWND handle = form_->Handle();
    SendMessageW(handle, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(fake_.errors, std::vector<std::string>{"終了処理に失敗しました"});

    // Anything else than a std::exception is reported with an empty message.
    form_ = std::make_unique<TForm1>(GetModuleHandleW(nullptr),
                                     [this](TForm1&) { return fake_.Services(); });
    form_->OnDestroy = [] { throw 42; };
    SendMessageW(form_->Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(fake_.errors, (std::vector<std::string>{"終了処理に失敗しました", ""}));
}

TEST_F(Form1ErrorsTest, FailingErrorReportEndsInTheRealErrorBoxAndTheWindowGoesOn) {
    // Services whose error report fails itself: the window procedure's last resort is the
    // real error box, with the report's own error.
    window::FormServices failing = fake_.Services();
    failing.showError = [](const std::string& message) {
        throw std::runtime_error("報告できません: " + message);
    };
    form_ = std::make_unique<TForm1>(GetModuleHandleW(nullptr), [&](TForm1&) { return failing; });
    form_->Show();

    std::wstring shown;
    HWND owner = nullptr;
    std::thread reader([&] {
        HWND box = WindowSearch::WaitForTopLevel(L"#32770", L"Vessaro");
        if (box == nullptr) return;
        shown = WindowSearch::MessageBoxText(box);
        owner = GetWindow(box, GW_OWNER);
        SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    });
    TypeEntry(L"caf\u00E9");  // cp932 has no é: the entry is refused with an error
    reader.join();
    EXPECT_EQ(
        shown,
        L"報告できません: 報告できません: 文字「é」(U+00E9)は Shift-JIS (cp932) で表せません.");
    EXPECT_EQ(owner, form_->Handle());

    // The window still works.
    SendMessageW(Edit(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    TypeEntry(L"AB12");
    EXPECT_EQ(ListTexts(), std::vector<std::wstring>{L"AB12"});
}

}  // namespace
