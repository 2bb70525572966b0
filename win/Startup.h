#pragma once
// Start-up of the Win32 program: the main window and the message loop.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

class TForm1;

namespace win {

class Startup {
  public:
    using FormFactory = std::function<std::unique_ptr<TForm1>()>;
    using ErrorBox = std::function<void(const std::string& message)>;

    // Creates the main window with createForm, shows it and runs the message loop (with the
    // dialog keyboard: Tab and Shift+Tab move between the controls) until the window is
    // destroyed; then destroys the window object. An exception escaping these steps is
    // shown with showError (its message, or an empty one for anything that is not a
    // std::exception). Returns 0 on every path.
    static int Run(const FormFactory& createForm, const ErrorBox& showError);

    // Handles one message taken from the queue as the loop of Run does: the dialog keyboard
    // of form first (Tab, Shift+Tab; Enter and Esc as IDOK and IDCANCEL, except where a
    // control wants them), otherwise translated and dispatched.
    static void Dispatch(HWND form, MSG& msg);
};

}  // namespace win
