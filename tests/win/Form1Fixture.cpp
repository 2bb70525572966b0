/*
 * Gives each test a fresh, shown TForm1 built on the recording services, then drives and reads it
 * through its child controls. Characters are sent straight to the entry field, so they are handled
 * before the helper returns; posted messages wait until Pump dispatches them. The helpers find the
 * controls through form_, so they need SetUp to have run, while Pump also works once the form is
 * gone.
 */
#include "Form1Fixture.h"

#include "Startup.h"

namespace wintest {

void Form1Fixture::SetUp() {
    form_ = std::make_unique<TForm1>(GetModuleHandleW(nullptr),
                                     [this](TForm1&) { return fake_.Services(); });
    form_->Show();
}

void Form1Fixture::TearDown() {
    // Destroying the form first lets Pump drain, with a null window, what is left in the thread's
    // queue, so it cannot reach the next test.
    form_.reset();
    Pump();
}

HWND Form1Fixture::Edit() const { return GetDlgItem(form_->Handle(), TForm1::kEdBookId); }
HWND Form1Fixture::List() const { return GetDlgItem(form_->Handle(), TForm1::kLbBookId); }
HWND Form1Fixture::Button() const { return GetDlgItem(form_->Handle(), TForm1::kBtnJoseki); }

void Form1Fixture::Type(const std::wstring& text) const {
    for (wchar_t c : text) SendMessageW(Edit(), WM_CHAR, c, 1);
}

void Form1Fixture::Enter() const { SendMessageW(Edit(), WM_CHAR, VK_RETURN, 1); }

void Form1Fixture::TypeEntry(const std::wstring& text) const {
    Type(text);
    Enter();
}

void Form1Fixture::Command(int id) const {
    SendMessageW(form_->Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

void Form1Fixture::Pump() const {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        win::Startup::Dispatch(form_ ? form_->Handle() : nullptr, msg);
    }
}

std::wstring Form1Fixture::EntryText() const {
    wchar_t text[1024];
    const int n = GetWindowTextW(Edit(), text, 1024);
    return std::wstring(text, static_cast<std::size_t>(n));
}

std::pair<int, int> Form1Fixture::Selection() const {
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(Edit(), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    return {static_cast<int>(start), static_cast<int>(end)};
}

std::vector<std::wstring> Form1Fixture::ListTexts() const {
    std::vector<std::wstring> texts;
    const auto count = SendMessageW(List(), LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        // LB_GETTEXTLEN leaves out the terminating null that LB_GETTEXT writes: AB12 gets 5 units,
        // then is cut back to 4.
        std::wstring text(static_cast<std::size_t>(SendMessageW(List(), LB_GETTEXTLEN, i, 0)) + 1,
                          L'\0');
        const auto n = SendMessageW(List(), LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<std::size_t>(n));
        texts.push_back(text);
    }
    return texts;
}

}  // namespace wintest
