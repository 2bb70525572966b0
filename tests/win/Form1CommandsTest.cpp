// The popup commands of the Win32 window: the menu's WM_COMMAND messages and the menu itself
// opened on the list.

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "DbfBuilder.h"
#include "Form1Fixture.h"
#include "PathText.h"
#include "WindowSearch.h"

namespace {

using wintest::WindowSearch;
using Texts = std::vector<std::wstring>;
using Ids = std::vector<std::string>;

// googletest builds a new fixture object for each test, so the files in dir_ are not shared
// between tests.
class Form1CommandsTest : public wintest::Form1Fixture {
  protected:
    testsupport::TempDir dir_;
};

TEST_F(Form1CommandsTest, OpenReplacesTheListWithTheFileEntries) {
    TypeEntry(L"OLD1");
    const auto file = dir_ / "list.csv";
    // Three entries end in CR LF and the third in a bare LF, and both must split. The literal is
    // broken after \x5C because a hex escape takes in every hex digit that follows, so "\x5C3"
    // would be read as one character.
    testsupport::writeFileBytes(file,
                                "AB12\r\n\x8F\x9C\x90\xD0\r\nC\x5C"
                                "3\n\xB1\r\n");
    fake_.openPath = file;
    Command(TForm1::N1);

    EXPECT_EQ(fake_.openDialogRuns, 1);
    // The window shows decoded text while BookIds returns the cp932 bytes: the four bytes 8F 9C 90
    // D0 are the two characters 除籍, and the single byte B1 is one half-width katakana. OLD1 is
    // gone, so opening replaces rather than appends.
    EXPECT_EQ(ListTexts(), (Texts{L"AB12", L"\u9664\u7C4D", L"C\\3", L"\uFF71"}));
    EXPECT_EQ(form_->BookIds(), (Ids{"AB12", "\x8F\x9C\x90\xD0",
                                     "C\x5C"
                                     "3",
                                     "\xB1"}));
    EXPECT_TRUE(IsWindowEnabled(Button()));
    EXPECT_TRUE(fake_.errors.empty());

    // An empty file empties the list.
    testsupport::writeFileBytes(file, "");
    Command(TForm1::N1);
    EXPECT_EQ(ListTexts(), Texts{});
    EXPECT_FALSE(IsWindowEnabled(Button()));
}

TEST_F(Form1CommandsTest, OpenCancelledOrFailingLeavesTheList) {
    TypeEntry(L"AB12");
    fake_.openPath.reset();
    Command(TForm1::N1);
    EXPECT_EQ(fake_.openDialogRuns, 1);
    EXPECT_EQ(ListTexts(), Texts{L"AB12"});
    EXPECT_TRUE(fake_.errors.empty());

    // Nothing exists at this path, so choosing succeeds and reading fails; the entry typed earlier
    // must survive that.
    fake_.openPath = dir_ / "missing.csv";
    Command(TForm1::N1);
    // An assertion, because the next lines index the first error.
    ASSERT_EQ(fake_.errors.size(), 1u);
    EXPECT_NE(fake_.errors[0].find("missing.csv"), std::string::npos) << fake_.errors[0];
    EXPECT_NE(fake_.errors[0].find("は開けません"), std::string::npos) << fake_.errors[0];
    EXPECT_EQ(ListTexts(), Texts{L"AB12"});
    EXPECT_TRUE(IsWindowEnabled(Button()));
}

// A handle on path as another program would hold it, shared with readers and writers.
class OtherProgramsHandle {
  public:
    OtherProgramsHandle(const std::filesystem::path& path, DWORD access)
        : handle_(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~OtherProgramsHandle() { Close(); }
    OtherProgramsHandle(const OtherProgramsHandle&) = delete;
    OtherProgramsHandle& operator=(const OtherProgramsHandle&) = delete;
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Close() {
        if (IsOpen()) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

  private:
    HANDLE handle_;
};

TEST_F(Form1CommandsTest, OpenRefusesAFileAnotherProgramIsWriting) {
    TypeEntry(L"OLD1");
    const auto file = dir_ / "export.csv";
    testsupport::writeFileBytes(file, "A1\r\nB2\r\n");
    fake_.openPath = file;

    // Still open for writing elsewhere (a half-written export): refused, the list kept.
    OtherProgramsHandle writer(file, GENERIC_WRITE);
    ASSERT_TRUE(writer.IsOpen());
    Command(TForm1::N1);
    ASSERT_EQ(fake_.errors.size(), 1u);
    EXPECT_EQ(fake_.errors[0], "ファイル " + db::pathText(file) + " は開けません");
    EXPECT_EQ(ListTexts(), Texts{L"OLD1"});

    // Another reader does not stand in the way; once the writer is done the file loads.
    writer.Close();
    OtherProgramsHandle reader(file, GENERIC_READ);
    ASSERT_TRUE(reader.IsOpen());
    Command(TForm1::N1);
    EXPECT_EQ(fake_.errors.size(), 1u);
    EXPECT_EQ(ListTexts(), (Texts{L"A1", L"B2"}));
}

TEST_F(Form1CommandsTest, SaveWritesTheEntriesAsTyped) {
    TypeEntry(L"AB12");
    TypeEntry(L"\u9664\u7C4D\u301C");
    TypeEntry(L"\uFF71\\");
    const auto file = dir_ / "out.csv";
    fake_.savePath = file;
    Command(TForm1::N2);
    EXPECT_EQ(fake_.saveDialogRuns, 1);
    EXPECT_TRUE(fake_.errors.empty());
    // Each entry becomes a line ended by CR LF, the last one too. The wave dash typed in the
    // second entry is stored as 81 60, and the backslash in the third as the single byte 5C.
    EXPECT_EQ(testsupport::readFileBytes(file), "AB12\r\n\x8F\x9C\x90\xD0\x81\x60\r\n\xB1\x5C\r\n");

    // Cancelled: nothing written.
    fake_.savePath.reset();
    Command(TForm1::N2);
    EXPECT_EQ(fake_.saveDialogRuns, 2);
    // Counts the folder's entries: the one left is out.csv from the first save.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(Form1CommandsTest, BytesThatDoNotDecodeAreShownReplacedAndSavedUnchanged) {
    // Two kinds of bad input: 81 is a lead byte but a space cannot follow it, and 85 40 is a
    // well-formed pair with no character assigned.
    const std::string content = "A\x81 B\r\n\x85\x40\r\nOK\r\n";
    const auto in = dir_ / "in.txt";
    testsupport::writeFileBytes(in, content);
    fake_.openPath = in;
    Command(TForm1::N1);
    // Only the lead byte is replaced in both cases. The byte after it is shown as itself, a space
    // in the first line and @ (40) in the second.
    EXPECT_EQ(ListTexts(), (Texts{L"A\uFFFD B", L"\uFFFD@", L"OK"}));
    EXPECT_EQ(form_->BookIds(), (Ids{"A\x81 B", "\x85\x40", "OK"}));

    const auto out = dir_ / "out.txt";
    fake_.savePath = out;
    Command(TForm1::N2);
    // Saving works from the stored bytes; going through the shown text would have lost 81 and 85
    // for good.
    EXPECT_EQ(testsupport::readFileBytes(out), content);
    EXPECT_TRUE(fake_.errors.empty());
}

TEST_F(Form1CommandsTest, DeleteRemovesTheSelectedEntryOnly) {
    for (const wchar_t* id : {L"A1", L"B2", L"C3"}) TypeEntry(id);

    // Indexes start at zero, so 1 selects B2.
    SendMessageW(List(), LB_SETCURSEL, 1, 0);
    Command(TForm1::N4);
    EXPECT_EQ(ListTexts(), (Texts{L"A1", L"C3"}));
    EXPECT_EQ(form_->BookIds(), (Ids{"A1", "C3"}));

    // Nothing selected: nothing deleted.
    SendMessageW(List(), LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    // Index -1 has cleared the selection, so the command must leave both entries and the enabled
    // button alone.
    Command(TForm1::N4);
    EXPECT_EQ(ListTexts(), (Texts{L"A1", L"C3"}));
    EXPECT_TRUE(IsWindowEnabled(Button()));

    // The list is now A1, C3: index 1 removes C3, then index 0 removes A1, and the button goes off
    // with the last entry.
    SendMessageW(List(), LB_SETCURSEL, 1, 0);
    Command(TForm1::N4);
    SendMessageW(List(), LB_SETCURSEL, 0, 0);
    Command(TForm1::N4);
    EXPECT_EQ(ListTexts(), Texts{});
    EXPECT_EQ(form_->BookIds(), Ids{});
    EXPECT_FALSE(IsWindowEnabled(Button()));
    EXPECT_TRUE(fake_.errors.empty());
}

TEST_F(Form1CommandsTest, DeleteAllEmptiesTheList) {
    for (const wchar_t* id : {L"A1", L"B2"}) TypeEntry(id);
    Command(TForm1::N5);
    EXPECT_EQ(ListTexts(), Texts{});
    EXPECT_EQ(form_->BookIds(), Ids{});
    // The button follows the list: off when it is emptied, as after deleting entries one by one.
    EXPECT_FALSE(IsWindowEnabled(Button()));
    // And the list takes new entries again.
    TypeEntry(L"C3");
    EXPECT_EQ(ListTexts(), Texts{L"C3"});
}

// Runs open (which opens the list's context menu and returns when the menu has ended) and,
// from a second thread while the menu runs, records where it appeared and then presses keys
// in it.
template <typename Open>
RECT RunMenu(const Open& open, const std::vector<WPARAM>& keys) {
    RECT shown{};
    std::thread driver([&] {
        HWND menu = WindowSearch::WaitForTopLevel(L"#32768", nullptr);
        if (menu == nullptr) return;
        GetWindowRect(menu, &shown);
        for (WPARAM key : keys) {
            PostMessageW(menu, WM_KEYDOWN, key, 1);
            PostMessageW(menu, WM_KEYUP, key, 0xC0000001);
        }
    });
    open();
    driver.join();
    return shown;
}

// Opens the list's context menu with WM_CONTEXTMENU at lParam, as the list box passes a right
// click or the menu key to its parent.
RECT RunContextMenu(HWND list, LPARAM at, const std::vector<WPARAM>& keys) {
    return RunMenu([&] { SendMessageW(list, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list), at); },
                   keys);
}

// Down three times from nothing chosen: 開く, 保存, then past the separator 削除.
const std::vector<WPARAM> kChooseDelete{VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN};

TEST_F(Form1CommandsTest, RightClickOnTheListOpensTheMenuAtThePointer) {
    for (const wchar_t* id : {L"A1", L"B2"}) TypeEntry(id);
    RECT list{};
    GetWindowRect(List(), &list);
    // WM_CONTEXTMENU carries screen coordinates, the same kind GetWindowRect returns, so the point
    // needs no conversion.
    const POINT click{list.left + 20, list.top + 30};

    // Up from nothing chosen reaches the last item, すべて削除.
    const RECT shown = RunContextMenu(List(), MAKELPARAM(click.x, click.y), {VK_UP, VK_RETURN});
    // The chosen command may still be queued when the menu closes, so messages are pumped before
    // the list is read.
    Pump();
    EXPECT_EQ(shown.left, click.x);
    EXPECT_EQ(shown.top, click.y);
    EXPECT_EQ(ListTexts(), Texts{});
    EXPECT_FALSE(IsWindowEnabled(Button()));
    EXPECT_TRUE(fake_.errors.empty());
}

TEST_F(Form1CommandsTest, MenuKeyOpensTheMenuBelowTheSelectedEntry) {
    for (const wchar_t* id : {L"A1", L"B2", L"C3"}) TypeEntry(id);
    SendMessageW(List(), LB_SETCURSEL, 1, 0);
    RECT item{};
    SendMessageW(List(), LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
    POINT below{item.left, item.bottom};
    ClientToScreen(List(), &below);

    const RECT shown = RunContextMenu(List(), MAKELPARAM(-1, -1), kChooseDelete);
    Pump();
    EXPECT_EQ(shown.left, below.x);
    EXPECT_EQ(shown.top, below.y);
    EXPECT_EQ(ListTexts(), (Texts{L"A1", L"C3"}));
    EXPECT_EQ(fake_.openDialogRuns + fake_.saveDialogRuns, 0);
}

TEST_F(Form1CommandsTest, RightClickSelectsTheRowUnderThePointerBeforeTheMenu) {
    // The right button pressed and released on the list box itself: the control turns the
    // release into the context menu request, as for the operator's click.
    struct Case {
        const char* name;
        int row;  // -1: below the last row
        Texts remaining;
    };
    for (const Case& c :
         {Case{"another row", 2, {L"A1", L"B2"}}, Case{"the selected row", 0, {L"B2", L"C3"}},
          Case{"below the last row: the selection stays", -1, {L"B2", L"C3"}}}) {
        SCOPED_TRACE(c.name);
        Command(TForm1::N5);
        for (const wchar_t* id : {L"A1", L"B2", L"C3"}) TypeEntry(id);
        SendMessageW(List(), LB_SETCURSEL, 0, 0);
        RECT item{};
        SendMessageW(List(), LB_GETITEMRECT, c.row >= 0 ? c.row : 2,
                     reinterpret_cast<LPARAM>(&item));
        const int height = item.bottom - item.top;
        const POINT at{item.left + 10, c.row >= 0 ? item.top + height / 2 : item.bottom + height};

        RunMenu(
            [&] {
                SendMessageW(List(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(at.x, at.y));
                SendMessageW(List(), WM_RBUTTONUP, 0, MAKELPARAM(at.x, at.y));
            },
            kChooseDelete);
        Pump();
        EXPECT_EQ(ListTexts(), c.remaining);
        EXPECT_TRUE(fake_.errors.empty());
    }
}

}  // namespace
