#pragma once
// Finding and reading windows from outside their message loop: the boxes and dialogs a modal
// call shows (from a second thread of the same process) or the windows of another process.

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace wintest {

class WindowSearch {
  public:
    // The first visible top-level window of process pid with the class name className and,
    // when caption is not null, that caption, polled for until timeout has passed; null when
    // none appeared.
    static HWND WaitForTopLevel(const wchar_t* className, const wchar_t* caption, DWORD pid,
                                std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // The same for this process.
    static HWND WaitForTopLevel(const wchar_t* className, const wchar_t* caption);

    // Polls until done() is true or timeout has passed; returns done()'s last answer.
    static bool WaitUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds timeout = std::chrono::seconds(60));

    static std::wstring ClassName(HWND window);
    // The window's text (WM_GETTEXT, which the system also passes between processes).
    static std::wstring Text(HWND window);
    // The direct children of parent with the class name className, in z-order.
    static std::vector<HWND> Children(HWND parent, const wchar_t* className);
    // The message of a message box: the text of its non-empty static text control.
    static std::wstring MessageBoxText(HWND box);
    // Whether a message box shows an icon (a visible static control of the icon type).
    static bool MessageBoxHasIcon(HWND box);
};

}  // namespace wintest
