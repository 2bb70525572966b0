#pragma once
// The main window on Windows: the book ID list with its entry field, popup commands and list
// files, and the deaccession button, as native Win32 controls. It only shows and forwards:
// what each event does is window::FormLogic's.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "FormLogic.h"  // with db::TComponent and db::Date, which its interface uses
#include "FormServices.h"
#include "FormView.h"
#include "ListFileDialog.h"

class TForm1 : public window::FormView {
  public:
    // The window class of the main window, for finding it (with the caption "Vessaro").
    static const wchar_t kClassName[];

    // The child controls' IDs (GetDlgItem) and the popup menu's command IDs (WM_COMMAND).
    // Fixed, so tests and tools can find and drive them. None is IDOK or IDCANCEL, which the
    // dialog keyboard handling sends for Enter and Esc.
    static constexpr int kEdBookId = 101;   // edBookID, EDIT
    static constexpr int kLbBookId = 102;   // lbBookID, LISTBOX
    static constexpr int kBtnJoseki = 103;  // btnJoseki, BUTTON "除籍する"
    static constexpr int N1 = 201;          // 開く
    static constexpr int N2 = 202;          // 保存
    static constexpr int N3 = 203;          // separator
    static constexpr int N4 = 204;          // 削除
    static constexpr int N5 = 205;          // すべて削除

    // The services the window uses, made once the window object exists (the real ones show
    // their boxes and dialogs over it).
    using ServicesFactory = std::function<window::FormServices(TForm1& form)>;

    // Creates the window, hidden, with its controls: caption "Vessaro", a fixed-size tool
    // window frame that keeps a taskbar button, a client area of 139 x 233 at 96 dpi scaled
    // to the screen's dpi, centred on the work area, font "ＭＳ Ｐゴシック" -12 px (scaled),
    // an empty list, btnJoseki disabled and the keyboard focus on edBookID. Throws
    // std::runtime_error when the system refuses the window, a control, the font or the menu.
    TForm1(HINSTANCE instance, const ServicesFactory& makeServices);
    // Destroys the window (if still there), the menu and the font.
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // The main window's handle; null once the window has been destroyed.
    HWND Handle() const { return handle_; }
    // Shows the window and gives it the keyboard focus.
    void Show();
    // The screen's dpi the layout was scaled to (96 for the design size).
    int Dpi() const { return dpi_; }
    // A position or size of the 96-dpi design, scaled to Dpi().
    int Scaled(int designValue) const;

    // The book ID list, in display order, as cp932 byte strings. Valid while the window lives;
    // the deaccession reads it from here.
    const std::vector<std::string>& BookIds() const { return logic_.BookIds(); }
    // The owner of the window's non-visual components (the data module of a run).
    db::TComponent& Components() { return logic_.Components(); }
    // The clock that stamps the deaccession date; the system's local date by default.
    void SetToday(std::function<db::Date()> today) { logic_.SetToday(std::move(today)); }

    // The handlers, under their design names; each does what window::FormLogic's handler of
    // the same name does, and reports its errors in the error box.
    // Enables btnJoseki exactly while the list holds one or more entries.
    void UpdateControls() { logic_.UpdateControls(); }
    // A character typed into edBookID; Enter (13) adds the field's text to the list.
    void edBookIDKeyPress(char32_t& Key) { logic_.edBookIDKeyPress(Key); }
    // 開く, 保存, 削除, すべて削除 of PopupMenu1.
    void N1Click() { logic_.N1Click(); }
    void N2Click() { logic_.N2Click(); }
    void N4Click() { logic_.N4Click(); }
    void N5Click() { logic_.N5Click(); }
    // 除籍する: the deaccession run on the list.
    void btnJosekiClick() { logic_.btnJosekiClick(); }

    // Called when the window is destroyed (the main window ends the message loop here).
    std::function<void()> OnDestroy;

    // window::FormView over the controls; text is converted by WideAnsi.
    std::string EntryText() const override;
    void SelectAllEntryText() override;
    bool ListAppend(const std::string& id) override;
    void ListRemoveAt(int index) override;
    std::size_t ListReplace(const std::vector<std::string>& ids) override;
    int ListItemIndex() const override;
    void SetJosekiEnabled(bool enabled) override;

    // The components, under their design names.
    HWND edBookID = nullptr;
    HWND lbBookID = nullptr;
    HWND btnJoseki = nullptr;
    HMENU PopupMenu1 = nullptr;
    win::ListFileDialog OpenDialog1{win::ListFileDialog::Purpose::Open};
    win::ListFileDialog SaveDialog1{win::ListFileDialog::Purpose::Save};

  private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR id, DWORD_PTR form);
    // The main window's messages and edBookID's, with the handlers run through the logic's
    // Guard so that no exception reaches the system's code.
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleEditMessage(HWND edit, UINT message, WPARAM wParam, LPARAM lParam);
    // WM_COMMAND: the button's click and the popup menu's commands.
    void Command(int id, int code, HWND control);
    // Shows PopupMenu1 at screen position (x, y), first selecting the row there, or below
    // the selected entry for (-1, -1) (the menu key).
    void PopupAt(int x, int y);
    // Selects the list entry whose row holds the screen point; nothing when no row does.
    void SelectItemAt(POINT screen);
    static void RegisterWindowClass(HINSTANCE instance);
    HWND CreateControl(HINSTANCE instance, DWORD exStyle, const wchar_t* className,
                       const wchar_t* text, DWORD style, int id, int x, int y, int width,
                       int height);

    HWND handle_ = nullptr;
    HFONT font_ = nullptr;
    HWND lastFocus_ = nullptr;  // the control that had the focus when the window was left
    int dpi_ = 96;
    window::FormLogic logic_;
};
