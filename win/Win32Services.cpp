/*
 * Builds the callbacks through which the form's logic reaches the operator, and shows the boxes
 * behind them. Text arrives as UTF-8 and is widened just before MessageBoxW. ShowErrorBox contains
 * its own failures, while ShowMessageDialog passes them to its caller.
 */
#include "Win32Services.h"

#include "ErrorText.h"
#include "LastError.h"
#include "WideUtf8.h"
#include "ufrmVessaroTool.h"

namespace win {

const wchar_t Win32Services::kCaption[] = L"Vessaro";

window::FormServices Win32Services::Create(TForm1& form) {
    window::FormServices services;
    // TForm1's constructor calls Create before its window exists, so each lambda asks for the
    // handle when it runs. They hold form by reference, so it must outlive them.
    services.showError = [&form](const std::string& message) {
        ShowErrorBox(form.Handle(), message);
    };
    services.showMessage = [&form](const std::string& text) {
        ShowMessageDialog(form.Handle(), text);
    };
    services.beep = &Win32Services::Beep;
    services.chooseOpenPath = [&form] { return form.OpenDialog1.Execute(form.Handle()); };
    services.chooseSavePath = [&form] { return form.SaveDialog1.Execute(form.Handle()); };
    return services;
}

void Win32Services::ShowErrorBox(HWND owner, const std::string& message) noexcept {
    try {
        const std::wstring text = WideUtf8::ToWide(window::ErrorText::ForErrorBox(message));
        MessageBoxW(owner, text.c_str(), kCaption, MB_OK | MB_ICONERROR);
    } catch (...) {
        // Only memory can run out here; a fixed text still tells the operator.
        MessageBoxW(owner, L"エラーを表示できません。", kCaption, MB_OK | MB_ICONERROR);
    }
}

void Win32Services::ShowMessageDialog(HWND owner, const std::string& text) {
    const std::wstring wide = WideUtf8::ToWide(text);
    // MessageBoxW returns 0 only on failure; closing the box gives a nonzero button ID.
    if (MessageBoxW(owner, wide.c_str(), kCaption, MB_OK) == 0) {
        throw LastError::Make("メッセージを表示できません");
    }
}

void Win32Services::Beep() { MessageBeep(MB_OK); }

}  // namespace win
