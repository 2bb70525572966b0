#pragma once
// The real error box, message dialog, beep and file dialogs of the Win32 window.

#include <windows.h>

#include <string>

#include "FormServices.h"

class TForm1;

namespace win {

class Win32Services {
  public:
    // The caption of every box.
    static const wchar_t kCaption[];

    // The services for form: the boxes owned by its window, the file dialogs its
    // OpenDialog1 and SaveDialog1 (which remember the last choice), the system's beep.
    static window::FormServices Create(TForm1& form);

    // The error box: caption "Vessaro", the stop icon, one OK button, the message (UTF-8)
    // with the "." rule of window::ErrorText. Modal over owner (may be null); returns when
    // closed. Never throws: when even the text cannot be made, a fixed text is shown.
    static void ShowErrorBox(HWND owner, const std::string& message) noexcept;

    // The message dialog: caption "Vessaro", no icon, one OK button, the text (UTF-8).
    // Modal over owner; returns when closed. Throws std::runtime_error when the system
    // cannot show it.
    static void ShowMessageDialog(HWND owner, const std::string& text);

    // The system's default sound.
    static void Beep();
};

}  // namespace win
