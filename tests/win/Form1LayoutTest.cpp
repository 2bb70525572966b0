// The Win32 window as the operator sees it at start: frame, layout at the screen's dpi, font,
// controls, their styles and tab order, and the popup menu.

#include <cmath>
#include <cstdlib>
#include <string>

#include "Form1Fixture.h"
#include "WindowSearch.h"

namespace {

using Form1LayoutTest = wintest::Form1Fixture;
using wintest::WindowSearch;

int ScreenDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// A length of the 96-dpi design at the screen's dpi.
int AtScreenDpi(int designValue) {
    // Dividing by 96.0 keeps the fraction for rounding: at 120 dpi, 139 becomes 173.75 and so 174.
    return static_cast<int>(std::lround(designValue * ScreenDpi() / 96.0));
}

RECT RectInClient(HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    // GetWindowRect answers in screen coordinates; the RECT is converted as its two corner points,
    // hence the count of 2.
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

TEST_F(Form1LayoutTest, MainWindowIsAFixedToolFrameWithATaskbarButtonCentredOnTheScreen) {
    // In the XML report, so a run at another dpi can show which one it checked.
    RecordProperty("dpi", ScreenDpi());
    EXPECT_EQ(FindWindowW(L"TForm1", L"Vessaro"), form_->Handle());
    EXPECT_TRUE(IsWindowVisible(form_->Handle()));

    const LONG_PTR style = GetWindowLongPtrW(form_->Handle(), GWL_STYLE);
    const LONG_PTR exStyle = GetWindowLongPtrW(form_->Handle(), GWL_EXSTYLE);
    // WS_CAPTION is made of two bits, one of them WS_BORDER, so the whole mask is compared; a
    // plain non-zero test would pass for a border alone.
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
    // A tool window is normally kept off the taskbar; WS_EX_APPWINDOW is what gives it a button
    // there.
    EXPECT_TRUE(exStyle & WS_EX_APPWINDOW);

    RECT client{};
    GetClientRect(form_->Handle(), &client);
    // A client rectangle starts at 0,0, so right and bottom are its width and height.
    EXPECT_EQ(client.right, AtScreenDpi(139));
    EXPECT_EQ(client.bottom, AtScreenDpi(233));

    RECT frame{};
    RECT work{};
    GetWindowRect(form_->Handle(), &frame);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Each sum is twice a centre, so 1 allows the half pixel of an odd difference: a frame 145
    // wide in a work area from 0 to 1920 sits at 887 to 1032, giving 1919 against 1920.
    EXPECT_LE(std::abs((frame.left + frame.right) - (work.left + work.right)), 1);
    EXPECT_LE(std::abs((frame.top + frame.bottom) - (work.top + work.bottom)), 1);

    // A class background given as a system colour is stored as the colour's index plus 1.
    EXPECT_EQ(GetClassLongPtrW(form_->Handle(), GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);
}

TEST_F(Form1LayoutTest, ControlsSitAtTheDesignPlacesScaledToTheScreen) {
    struct Placed {
        HWND control;
        const wchar_t* className;
        int x, y, width, height;
    };
    const Placed controls[] = {
        {Edit(), L"Edit", 8, 4, 121, 20},
        {List(), L"ListBox", 8, 28, 121, 161},
        {Button(), L"Button", 8, 198, 121, 25},
    };
    for (const Placed& p : controls) {
        SCOPED_TRACE(testing::PrintToString(p.className));
        ASSERT_NE(p.control, nullptr);
        // Window class names are not case-sensitive, so the system's own spelling of them must not
        // matter.
        EXPECT_EQ(_wcsicmp(WindowSearch::ClassName(p.control).c_str(), p.className), 0);
        const RECT r = RectInClient(p.control);
        EXPECT_EQ(r.left, AtScreenDpi(p.x));
        EXPECT_EQ(r.top, AtScreenDpi(p.y));
        // Sizes are rounded on their own, not as the difference of two scaled edges: at 120 dpi a
        // width of 121 is 151.25, so 151.
        EXPECT_EQ(r.right - r.left, AtScreenDpi(p.width));
        EXPECT_EQ(r.bottom - r.top, AtScreenDpi(p.height));
        EXPECT_TRUE(GetWindowLongPtrW(p.control, GWL_STYLE) & WS_TABSTOP);

        LOGFONTW font{};
        // NOLINTNEXTLINE(performance-no-int-to-ptr): WM_GETFONT returns the font's handle
        const auto handle = reinterpret_cast<HFONT>(SendMessageW(p.control, WM_GETFONT, 0, 0));
        // WM_GETFONT returns null for a control still on the system font; GetObjectW then returns
        // 0 and the test stops before reading an unfilled LOGFONTW.
        ASSERT_EQ(GetObjectW(handle, sizeof font, &font), static_cast<int>(sizeof font));
        EXPECT_EQ(std::wstring(font.lfFaceName), L"ＭＳ Ｐゴシック");
        // A negative lfHeight asks for a character height instead of a cell height; at 120 dpi it
        // is -15.
        EXPECT_EQ(font.lfHeight, -AtScreenDpi(12));
        EXPECT_EQ(font.lfCharSet, SHIFTJIS_CHARSET);
    }
}

TEST_F(Form1LayoutTest, ControlsStartEmptyWithTheButtonDisabledAndTheFocusInTheField) {
    // GetFocus sees only the calling thread's focus, which works here because SetUp creates the
    // window on the test's thread.
    EXPECT_EQ(GetFocus(), Edit());
    EXPECT_EQ(WindowSearch::Text(Edit()), L"");
    EXPECT_EQ(SendMessageW(List(), LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(WindowSearch::Text(Button()), L"除籍する");
    EXPECT_FALSE(IsWindowEnabled(Button()));
}

TEST_F(Form1LayoutTest, ControlStylesKeepEntriesInOrderAndEnterAwayFromTheButton) {
    // No length limit on the field.
    EXPECT_GE(static_cast<unsigned long>(SendMessageW(Edit(), EM_GETLIMITTEXT, 0, 0)),
              0x7FFFFFFEul);

    // Unsorted, one selection, notifying, any height; items 12 px high at 96 dpi.
    const LONG_PTR list = GetWindowLongPtrW(List(), GWL_STYLE);
    // A list box has single selection when neither multiple-selection style is set, so absence is
    // what is checked.
    EXPECT_FALSE(list & (LBS_SORT | LBS_MULTIPLESEL | LBS_EXTENDEDSEL));
    EXPECT_TRUE(list & LBS_NOTIFY);
    EXPECT_TRUE(list & LBS_NOINTEGRALHEIGHT);
    EXPECT_EQ(SendMessageW(List(), LB_GETITEMHEIGHT, 0, 0), AtScreenDpi(12));

    // A plain push button, not the default button.
    EXPECT_EQ(GetWindowLongPtrW(Button(), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
    // Dialog keyboard handling turns Enter into the command IDOK when there is no default button,
    // so a button with that ID could be taken for the one pressed.
    EXPECT_NE(GetDlgCtrlID(Button()), IDOK);
}

TEST_F(Form1LayoutTest, PopupMenuHoldsTheListCommands) {
    struct Item {
        int id;
        const wchar_t* text;  // null: separator
    };
    // Listed in menu order, since the loop below compares each entry with the menu item at the
    // same position.
    const Item items[] = {
        {TForm1::N1, L"開く"}, {TForm1::N2, L"保存"},       {TForm1::N3, nullptr},
        {TForm1::N4, L"削除"}, {TForm1::N5, L"すべて削除"},
    };
    HMENU menu = form_->PopupMenu1;
    ASSERT_EQ(GetMenuItemCount(menu), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        wchar_t text[64] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
        info.dwTypeData = text;
        // On input cch is the buffer's size in characters, terminating null included; the call
        // overwrites it, so info is set up anew for each item.
        info.cch = 64;
        // TRUE makes i a position instead of a command ID, so the order is checked and the
        // separator can be reached too.
        ASSERT_TRUE(GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info));
        EXPECT_EQ(static_cast<int>(info.wID), items[i].id);
        if (items[i].text == nullptr) {
            EXPECT_TRUE(info.fType & MFT_SEPARATOR);
        } else {
            EXPECT_FALSE(info.fType & MFT_SEPARATOR);
            EXPECT_EQ(std::wstring(text), items[i].text);
        }
    }
}

}  // namespace
