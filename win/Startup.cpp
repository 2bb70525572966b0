/*
 * Runs the main window's message loop and turns an escaping exception into an error box.
 */
#include "Startup.h"

#include "ufrmVessaroTool.h"

namespace win {

int Startup::Run(const FormFactory& createForm, const ErrorBox& showError) {
    try {
        const std::unique_ptr<TForm1> form = createForm();
        // Closing the main window ends the program.
        form->OnDestroy = [] { PostQuitMessage(0); };
        form->Show();
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) Dispatch(form->Handle(), msg);
    } catch (const std::exception& e) {
        showError(e.what());
    } catch (...) {
        showError(std::string());
    }
    return 0;
}

void Startup::Dispatch(HWND form, MSG& msg) {
    // The handle is null once the window is destroyed; a message the dialog keyboard has handled
    // must not be dispatched again.
    if (form != nullptr && IsDialogMessageW(form, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

}  // namespace win
