// vessaro_driver: runs the real vessaro.exe and works it from outside, as an operator would,
// by window messages to its controls and dialogs; for the end-to-end test of the program.
//
//   vessaro_driver VESSARO_EXE WORK_FOLDER APPDATA_FOLDER LIST_FILE EXPECTED_COUNT ID...
//
// Starts VESSARO_EXE in WORK_FOLDER with APPDATA=APPDATA_FOLDER (whose Vessaro\aliases.ini
// names the register), types the IDs into the entry field (the last one with the Enter key
// through the program's own message loop), saves the list to LIST_FILE with 保存 and the
// save dialog, empties the list with すべて削除, reads it back with 開く and the open
// dialog, presses 除籍する, reads the result box (it must say EXPECTED_COUNT件の除籍を行いました),
// closes it and the window, and checks that the program ends with exit code 0. Prints each
// step; exits 0 when every check held, 1 otherwise.

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "WideAnsi.h"
#include "WideUtf8.h"
#include "WindowSearch.h"
#include "ufrmVessaroTool.h"

namespace {

using wintest::WindowSearch;

constexpr int kFileNameField = 0x47C;  // cmb13 of the common file dialogs
constexpr int kOldFileNameField = 0x480;

void Step(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

void Check(bool condition, const std::string& what) {
    if (!condition) throw std::runtime_error("check failed: " + what);
}

// The environment of this process with APPDATA set to appData, as CreateProcessW takes it.
std::wstring EnvironmentWithAppData(const std::wstring& appData) {
    std::wstring block;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
        if (_wcsnicmp(entry, L"APPDATA=", 8) == 0) continue;
        block += entry;
        block += L'\0';
    }
    FreeEnvironmentStringsW(strings);
    block += L"APPDATA=" + appData;
    block += L'\0';
    return block + L'\0';
}

PROCESS_INFORMATION Start(const std::wstring& exe, const std::wstring& folder,
                          const std::wstring& appData) {
    std::wstring commandLine = L"\"" + exe + L"\"";
    std::wstring environment = EnvironmentWithAppData(appData);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, environment.data(), folder.c_str(), &startup,
                        &process)) {
        throw std::runtime_error("cannot start " + win::WideUtf8::FromWide(exe) + " (error " +
                                 std::to_string(GetLastError()) + ")");
    }
    return process;
}

int Count(HWND list) { return static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0)); }

std::vector<std::wstring> Items(HWND list) {
    std::vector<std::wstring> items;
    for (int i = 0; i < Count(list); ++i) {
        std::vector<wchar_t> text(
            static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1);
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        items.emplace_back(text.data());
    }
    return items;
}

void WaitForCount(HWND list, int count, const std::string& what) {
    Check(WindowSearch::WaitUntil([&] { return Count(list) == count; }),
          what + ": the list holds " + std::to_string(Count(list)) + " entries, not " +
              std::to_string(count));
}

// The top-level window of the process with the class className owned by owner.
HWND WaitForOwned(DWORD pid, const wchar_t* className, HWND owner) {
    HWND found = nullptr;
    WindowSearch::WaitUntil([&] {
        for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
            DWORD windowPid = 0;
            GetWindowThreadProcessId(w, &windowPid);
            if (windowPid == pid && GetWindow(w, GW_OWNER) == owner && IsWindowVisible(w) &&
                WindowSearch::ClassName(w) == className) {
                found = w;
                return true;
            }
        }
        return false;
    });
    return found;
}

// Answers a file dialog of the program: the file name typed into its name field, then OK.
void ChooseFile(DWORD pid, HWND form, const std::wstring& path) {
    HWND dialog = WaitForOwned(pid, L"#32770", form);
    Check(dialog != nullptr, "the file dialog appeared");
    HWND field = GetDlgItem(dialog, kFileNameField);
    if (field == nullptr) field = GetDlgItem(dialog, kOldFileNameField);
    while (field != nullptr && WindowSearch::ClassName(field) != L"Edit") {
        field = GetWindow(field, GW_CHILD);
    }
    Check(field != nullptr, "the file dialog has a file name field");
    SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    HWND ok = nullptr;
    for (HWND button : WindowSearch::Children(dialog, L"Button")) {
        if (GetDlgCtrlID(button) == IDOK) ok = button;
    }
    Check(ok != nullptr, "the file dialog has an OK button");
    PostMessageW(ok, BM_CLICK, 0, 0);
    Check(WindowSearch::WaitUntil([&] { return !IsWindow(dialog); }), "the file dialog closed");
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

int Run(const std::vector<std::wstring>& args) {
    const std::wstring& exe = args[0];
    const std::wstring& folder = args[1];
    const std::wstring& appData = args[2];
    const std::filesystem::path listFile = args[3];
    const std::wstring expected = args[4] + L"件の除籍を行いました";
    const std::vector<std::wstring> ids(args.begin() + 5, args.end());
    Check(!ids.empty(), "at least one ID is given");

    const PROCESS_INFORMATION process = Start(exe, folder, appData);
    const DWORD pid = process.dwProcessId;
    HWND form = WindowSearch::WaitForTopLevel(TForm1::kClassName, L"Vessaro", pid);
    Check(form != nullptr, "the main window TForm1 \"Vessaro\" appeared");
    HWND edit = GetDlgItem(form, TForm1::kEdBookId);
    HWND list = GetDlgItem(form, TForm1::kLbBookId);
    HWND button = GetDlgItem(form, TForm1::kBtnJoseki);
    Check(edit && list && button, "the controls are found by their IDs");
    Check(Count(list) == 0 && !IsWindowEnabled(button), "empty list, button disabled at start");
    Step("window found; list empty, button disabled");

    // Each ID typed character by character; Enter sent as a character, except for the last
    // ID, whose Enter key goes through the program's message loop and dialog keyboard.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        for (wchar_t c : ids[i]) SendMessageW(edit, WM_CHAR, c, 1);
        if (i + 1 < ids.size()) {
            SendMessageW(edit, WM_CHAR, VK_RETURN, 1);
        } else {
            PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 1);
            PostMessageW(edit, WM_KEYUP, VK_RETURN, 0xC0000001);
        }
    }
    const int n = static_cast<int>(ids.size());
    WaitForCount(list, n, "after typing");
    Check(Items(list) == ids, "the list shows the typed IDs in order");
    Check(IsWindowEnabled(button) != FALSE, "the button is enabled");
    Step("typed " + std::to_string(n) + " IDs; button enabled");

    PostMessageW(form, WM_COMMAND, MAKEWPARAM(TForm1::N2, 0), 0);
    ChooseFile(pid, form, listFile.wstring());
    std::string expectedFile;
    for (const std::wstring& id : ids) expectedFile += win::WideAnsi::ToCp932(id) + "\r\n";
    Check(WindowSearch::WaitUntil([&] { return ReadFile(listFile) == expectedFile; }),
          "保存 wrote the list file");
    Step("保存: list file written");

    PostMessageW(form, WM_COMMAND, MAKEWPARAM(TForm1::N5, 0), 0);
    WaitForCount(list, 0, "after すべて削除");
    Check(WindowSearch::WaitUntil([&] { return !IsWindowEnabled(button); }),
          "the button is disabled on an empty list");
    Step("すべて削除: list empty, button disabled");

    PostMessageW(form, WM_COMMAND, MAKEWPARAM(TForm1::N1, 0), 0);
    ChooseFile(pid, form, listFile.wstring());
    WaitForCount(list, n, "after 開く");
    Check(Items(list) == ids, "開く read the IDs back in order");
    Check(WindowSearch::WaitUntil([&] { return IsWindowEnabled(button) != FALSE; }),
          "the button is enabled again");
    Step("開く: list read back");

    PostMessageW(button, BM_CLICK, 0, 0);
    HWND box = WaitForOwned(pid, L"#32770", form);
    Check(box != nullptr, "a box appeared after 除籍する");
    const std::wstring caption = WindowSearch::Text(box);
    const std::wstring text = WindowSearch::MessageBoxText(box);
    Step("box: " + win::WideUtf8::FromWide(caption) + ": " + win::WideUtf8::FromWide(text));
    Check(caption == L"Vessaro", "the box's caption is Vessaro");
    Check(text == expected, "the box says " + win::WideUtf8::FromWide(expected));
    Check(!WindowSearch::MessageBoxHasIcon(box), "the result box has no icon");
    for (HWND b : WindowSearch::Children(box, L"Button")) {
        if (GetDlgCtrlID(b) == IDOK) PostMessageW(b, BM_CLICK, 0, 0);
    }
    Check(WindowSearch::WaitUntil([&] { return !IsWindow(box); }), "the result box closed");
    Check(Count(list) == n && IsWindowEnabled(button), "list and button unchanged by the run");

    PostMessageW(form, WM_CLOSE, 0, 0);
    Check(WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0, "the program ended");
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    Check(exitCode == 0, "exit code 0, not " + std::to_string(exitCode));
    Step("closed; exit code 0");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 7) {
        std::fprintf(stderr,
                     "usage: vessaro_driver VESSARO_EXE WORK_FOLDER APPDATA_FOLDER LIST_FILE "
                     "EXPECTED_COUNT ID...\n");
        return 2;
    }
    try {
        return Run(std::vector<std::wstring>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
