#include "WindowSearch.h"

#include <thread>

namespace wintest {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(50);

struct TopLevelQuery {
    const wchar_t* className;
    const wchar_t* caption;
    DWORD pid;
    HWND found = nullptr;
};

BOOL CALLBACK MatchTopLevel(HWND window, LPARAM param) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): EnumWindows passes the query as its LPARAM
    auto* query = reinterpret_cast<TopLevelQuery*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != query->pid || !IsWindowVisible(window)) return TRUE;
    if (WindowSearch::ClassName(window) != query->className) return TRUE;
    if (query->caption != nullptr && WindowSearch::Text(window) != query->caption) return TRUE;
    query->found = window;
    return FALSE;
}

}  // namespace

HWND WindowSearch::WaitForTopLevel(const wchar_t* className, const wchar_t* caption, DWORD pid,
                                   std::chrono::milliseconds timeout) {
    TopLevelQuery query{className, caption, pid};
    WaitUntil(
        [&] {
            EnumWindows(&MatchTopLevel, reinterpret_cast<LPARAM>(&query));
            return query.found != nullptr;
        },
        timeout);
    return query.found;
}

HWND WindowSearch::WaitForTopLevel(const wchar_t* className, const wchar_t* caption) {
    return WaitForTopLevel(className, caption, GetCurrentProcessId());
}

bool WindowSearch::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

std::wstring WindowSearch::ClassName(HWND window) {
    wchar_t name[256];
    const int n = GetClassNameW(window, name, 256);
    return std::wstring(name, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::wstring WindowSearch::Text(HWND window) {
    const auto length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const auto copied =
        SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(copied));
    return text;
}

std::vector<HWND> WindowSearch::Children(HWND parent, const wchar_t* className) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (ClassName(child) == className) children.push_back(child);
    }
    return children;
}

std::wstring WindowSearch::MessageBoxText(HWND box) {
    for (HWND label : Children(box, L"Static")) {
        std::wstring text = Text(label);
        if (!text.empty()) return text;
    }
    return {};
}

bool WindowSearch::MessageBoxHasIcon(HWND box) {
    for (HWND label : Children(box, L"Static")) {
        const LONG_PTR style = GetWindowLongPtrW(label, GWL_STYLE);
        if ((style & SS_TYPEMASK) == SS_ICON && IsWindowVisible(label) &&
            SendMessageW(label, STM_GETICON, 0, 0) != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace wintest
