#include "ufrmVessaroTool.h"

#include <commctrl.h>
#include <windowsx.h>

#include "LastError.h"
#include "WideAnsi.h"
#include "Win32Services.h"

namespace {

constexpr wchar_t kCaption[] = L"Vessaro";
constexpr wchar_t kFontFace[] = L"ＭＳ Ｐゴシック";

// A fixed-size frame with a small caption and only a close button; WS_EX_APPWINDOW keeps the
// taskbar button that a tool window alone would not have.
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_TOOLWINDOW | WS_EX_APPWINDOW;

// The design at 96 dpi.
constexpr int kClientWidth = 139;
constexpr int kClientHeight = 233;
constexpr int kFontHeight = -12;
constexpr int kItemHeight = 12;

// Restores a list box's drawing when a refill ends, also by an exception.
class RedrawOffScope {
  public:
    explicit RedrawOffScope(HWND list) : list_(list) {
        SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
    }
    ~RedrawOffScope() {
        SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(list_, nullptr, TRUE);
    }
    RedrawOffScope(const RedrawOffScope&) = delete;
    RedrawOffScope& operator=(const RedrawOffScope&) = delete;

  private:
    HWND list_;
};

// An exception must never unwind through the system's code that called a window procedure.
// The handlers report theirs through the logic's Guard; when that report fails itself, the
// real error box is the last resort.
void ShowUnreportedError(HWND owner) noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        win::Win32Services::ShowErrorBox(owner, e.what());
    } catch (...) {
        win::Win32Services::ShowErrorBox(owner, std::string());
    }
}

int ScreenDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

}  // namespace

const wchar_t TForm1::kClassName[] = L"TForm1";

void TForm1::RegisterWindowClass(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    if (GetClassInfoExW(instance, kClassName, &wc)) return;
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &TForm1::WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 takes a system colour + 1 as a brush
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = kClassName;
    if (RegisterClassExW(&wc) == 0) throw win::LastError::Make("ウィンドウクラスを登録できません");
}

TForm1::TForm1(HINSTANCE instance, const ServicesFactory& makeServices)
    : dpi_(ScreenDpi()), logic_(*this, makeServices(*this)) {
    RegisterWindowClass(instance);

    RECT frame{0, 0, Scaled(kClientWidth), Scaled(kClientHeight)};
    AdjustWindowRectEx(&frame, kFormStyle, FALSE, kFormExStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int x = work.left + (work.right - work.left - width) / 2;
    const int y = work.top + (work.bottom - work.top - height) / 2;

    // WindowProc keeps the handle from WM_NCCREATE on, so messages sent while the window is
    // created already reach this object.
    CreateWindowExW(kFormExStyle, kClassName, kCaption, kFormStyle, x, y, width, height, nullptr,
                    nullptr, instance, this);
    if (handle_ == nullptr) throw win::LastError::Make("ウィンドウを作成できません");

    try {
        font_ = CreateFontW(Scaled(kFontHeight), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                            SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                            DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, kFontFace);
        if (font_ == nullptr) throw win::LastError::Make("フォントを作成できません");
        SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);

        // Created in tab order.
        edBookID = CreateControl(instance, WS_EX_CLIENTEDGE, L"EDIT", L"",
                                 WS_TABSTOP | ES_AUTOHSCROLL, kEdBookId, 8, 4, 121, 20);
        lbBookID = CreateControl(instance, WS_EX_CLIENTEDGE, L"LISTBOX", L"",
                                 WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
                                 kLbBookId, 8, 28, 121, 161);
        btnJoseki =
            CreateControl(instance, 0, L"BUTTON", L"除籍する",
                          WS_TABSTOP | BS_PUSHBUTTON | WS_DISABLED, kBtnJoseki, 8, 198, 121, 25);
        // 0 lifts the edit's length limit to the largest the control allows.
        SendMessageW(edBookID, EM_SETLIMITTEXT, 0, 0);
        SendMessageW(lbBookID, LB_SETITEMHEIGHT, 0, MAKELPARAM(Scaled(kItemHeight), 0));
        if (!SetWindowSubclass(edBookID, &TForm1::EditProc, 0, reinterpret_cast<DWORD_PTR>(this))) {
            throw win::LastError::Make("入力欄を設定できません");
        }

        PopupMenu1 = CreatePopupMenu();
        if (PopupMenu1 == nullptr || !AppendMenuW(PopupMenu1, MF_STRING, N1, L"開く") ||
            !AppendMenuW(PopupMenu1, MF_STRING, N2, L"保存") ||
            !AppendMenuW(PopupMenu1, MF_SEPARATOR, N3, nullptr) ||
            !AppendMenuW(PopupMenu1, MF_STRING, N4, L"削除") ||
            !AppendMenuW(PopupMenu1, MF_STRING, N5, L"すべて削除")) {
            throw win::LastError::Make("メニューを作成できません");
        }
        SetFocus(edBookID);
    } catch (...) {
        DestroyWindow(handle_);
        if (PopupMenu1 != nullptr) DestroyMenu(PopupMenu1);
        if (font_ != nullptr) DeleteObject(font_);
        throw;
    }
}

TForm1::~TForm1() {
    if (handle_ != nullptr) DestroyWindow(handle_);
    DestroyMenu(PopupMenu1);
    DeleteObject(font_);
}

HWND TForm1::CreateControl(HINSTANCE instance, DWORD exStyle, const wchar_t* className,
                           const wchar_t* text, DWORD style, int id, int x, int y, int width,
                           int height) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a child window's ID goes where a menu would
    const auto childId = reinterpret_cast<HMENU>(static_cast<INT_PTR>(id));
    HWND control = CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style,
                                   Scaled(x), Scaled(y), Scaled(width), Scaled(height), handle_,
                                   childId, instance, nullptr);
    if (control == nullptr) throw win::LastError::Make("コントロールを作成できません");
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return control;
}

int TForm1::Scaled(int designValue) const { return MulDiv(designValue, dpi_, 96); }

void TForm1::Show() {
    ShowWindow(handle_, SW_SHOW);
    UpdateWindow(handle_);
    SetFocus(edBookID);
}

std::string TForm1::EntryText() const {
    const int length = GetWindowTextLengthW(edBookID);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(edBookID, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(copied));
    return win::WideAnsi::ToCp932(text);
}

void TForm1::SelectAllEntryText() { SendMessageW(edBookID, EM_SETSEL, 0, -1); }

bool TForm1::ListAppend(const std::string& id) {
    const std::wstring text = win::WideAnsi::FromCp932(id);
    const LRESULT at =
        SendMessageW(lbBookID, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    return at != LB_ERR && at != LB_ERRSPACE;
}

void TForm1::ListRemoveAt(int index) { SendMessageW(lbBookID, LB_DELETESTRING, index, 0); }

std::size_t TForm1::ListReplace(const std::vector<std::string>& ids) {
    const RedrawOffScope redrawOff(lbBookID);
    SendMessageW(lbBookID, LB_RESETCONTENT, 0, 0);
    std::size_t taken = 0;
    for (const std::string& id : ids) {
        if (!ListAppend(id)) break;
        ++taken;
    }
    return taken;
}

int TForm1::ListItemIndex() const {
    const LRESULT index = SendMessageW(lbBookID, LB_GETCURSEL, 0, 0);
    return index == LB_ERR ? -1 : static_cast<int>(index);
}

void TForm1::SetJosekiEnabled(bool enabled) { EnableWindow(btnJoseki, enabled ? TRUE : FALSE); }

LRESULT CALLBACK TForm1::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the form, kept in the window's user data
    auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): WM_NCCREATE's lParam is a CREATESTRUCTW*
        form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->handle_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    if (form == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    LRESULT result = 0;
    try {
        form->logic_.Guard([&] { result = form->HandleMessage(message, wParam, lParam); });
    } catch (...) {
        ShowUnreportedError(hwnd);
    }
    return result;
}

LRESULT TForm1::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            // NOLINTNEXTLINE(performance-no-int-to-ptr): WM_COMMAND's lParam is the control
            Command(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
            return 0;
        case WM_CONTEXTMENU:
            // NOLINTNEXTLINE(performance-no-int-to-ptr): WM_CONTEXTMENU's wParam is the window
            if (reinterpret_cast<HWND>(wParam) == lbBookID) {
                PopupAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
                return 0;
            }
            break;
        case WM_ACTIVATE:
            // The keyboard focus stays with its control while the operator works in another
            // window (the system would give it to the main window itself).
            if (LOWORD(wParam) == WA_INACTIVE) {
                HWND focus = GetFocus();
                if (focus != nullptr && IsChild(handle_, focus)) lastFocus_ = focus;
            } else {
                SetFocus(lastFocus_ != nullptr && IsWindow(lastFocus_) ? lastFocus_ : edBookID);
            }
            return 0;
        case WM_DESTROY:
            if (OnDestroy) OnDestroy();
            break;
        case WM_NCDESTROY: {
            // The last message: the window and its controls are gone after it.
            HWND hwnd = handle_;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            handle_ = edBookID = lbBookID = btnJoseki = lastFocus_ = nullptr;
            return DefWindowProcW(hwnd, message, wParam, lParam);
        }
        default:
            break;
    }
    return DefWindowProcW(handle_, message, wParam, lParam);
}

void TForm1::Command(int id, int code, HWND control) {
    if (control == nullptr) {
        // A menu command (code 0); IDOK and IDCANCEL from Enter and Esc are not among them.
        switch (id) {
            case N1:
                N1Click();
                break;
            case N2:
                N2Click();
                break;
            case N4:
                N4Click();
                break;
            case N5:
                N5Click();
                break;
            default:
                break;
        }
    } else if (control == btnJoseki && code == BN_CLICKED && IsWindowEnabled(btnJoseki)) {
        // A disabled button cannot be clicked; a BM_CLICK sent to it still reports a click
        // on some systems, and must not start a run on an empty list.
        btnJosekiClick();
    }
}

void TForm1::SelectItemAt(POINT screen) {
    POINT at = screen;
    ScreenToClient(lbBookID, &at);
    const LRESULT found = SendMessageW(lbBookID, LB_ITEMFROMPOINT, 0, MAKELPARAM(at.x, at.y));
    // The nearest item comes back for a point beside every item: only one whose rectangle
    // holds the point is the row under the pointer.
    const int index = LOWORD(found);
    RECT item{};
    if (HIWORD(found) != 0 ||
        SendMessageW(lbBookID, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item)) == LB_ERR ||
        !PtInRect(&item, at)) {
        return;
    }
    SendMessageW(lbBookID, LB_SETCURSEL, index, 0);
}

void TForm1::PopupAt(int x, int y) {
    if (x != -1 || y != -1) {
        // From the mouse: the row under the pointer is the one the commands act on, as in
        // the Qt window and Explorer; below the last row the selection stays.
        SelectItemAt(POINT{x, y});
    } else {
        // From the keyboard: below the selected entry, or at the list's top left corner.
        POINT at{0, 0};
        RECT item{};
        const int selected = ListItemIndex();
        if (selected >= 0 && SendMessageW(lbBookID, LB_GETITEMRECT, selected,
                                          reinterpret_cast<LPARAM>(&item)) != LB_ERR) {
            at = {item.left, item.bottom};
        }
        ClientToScreen(lbBookID, &at);
        x = at.x;
        y = at.y;
    }
    TrackPopupMenuEx(PopupMenu1, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, x, y, handle_,
                     nullptr);
}

LRESULT CALLBACK TForm1::EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                  UINT_PTR /*id*/, DWORD_PTR form) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the form, the subclass's reference data
    auto* self = reinterpret_cast<TForm1*>(form);
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, &TForm1::EditProc, 0);
        return DefSubclassProc(hwnd, message, wParam, lParam);
    }
    LRESULT result = 0;
    try {
        self->logic_.Guard(
            [&] { result = self->HandleEditMessage(hwnd, message, wParam, lParam); });
    } catch (...) {
        ShowUnreportedError(GetParent(hwnd));
    }
    return result;
}

LRESULT TForm1::HandleEditMessage(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_GETDLGCODE: {
            // Enter stays with the field instead of becoming the dialog keyboard's IDOK, so
            // that it arrives below as the character 13.
            LRESULT code = DefSubclassProc(edit, message, wParam, lParam);
            // NOLINTNEXTLINE(performance-no-int-to-ptr): WM_GETDLGCODE's lParam is a MSG* or null
            const auto* msg = reinterpret_cast<const MSG*>(lParam);
            if (msg != nullptr && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
                code |= DLGC_WANTMESSAGE;
            }
            return code;
        }
        case WM_CHAR: {
            char32_t key = static_cast<char32_t>(wParam);
            edBookIDKeyPress(key);
            // A single-line field has no use for a carriage return; passing it on would only
            // make the control beep.
            if (wParam == VK_RETURN) return 0;
            break;
        }
        default:
            break;
    }
    return DefSubclassProc(edit, message, wParam, lParam);
}
