// The entry field of the Win32 window: characters and Enter sent to the real edit control.

#include <string>
#include <vector>

#include "Form1Fixture.h"

namespace {

using Form1EntryTest = wintest::Form1Fixture;
using Texts = std::vector<std::wstring>;
using Ids = std::vector<std::string>;

TEST_F(Form1EntryTest, EnterAddsTheTextAndSelectsItSoTheNextIdReplacesIt) {
    EXPECT_FALSE(IsWindowEnabled(Button()));
    Type(L"AB12");
    // Typing alone adds nothing; the entry appears only with Enter.
    EXPECT_EQ(ListTexts(), Texts{});
    EXPECT_EQ(EntryText(), L"AB12");

    Enter();
    EXPECT_EQ(ListTexts(), Texts{L"AB12"});
    EXPECT_EQ(form_->BookIds(), Ids{"AB12"});
    EXPECT_TRUE(IsWindowEnabled(Button()));
    EXPECT_EQ(EntryText(), L"AB12");
    // The selection runs from 0 to 4, the whole of the four-character text.
    EXPECT_EQ(Selection(), std::make_pair(0, 4));

    // Typed over the selection. Without it the field would hold AB12CD345.
    TypeEntry(L"CD345");
    EXPECT_EQ(EntryText(), L"CD345");
    EXPECT_EQ(Selection(), std::make_pair(0, 5));
    // The same ID again is a second entry.
    Enter();
    EXPECT_EQ(ListTexts(), (Texts{L"AB12", L"CD345", L"CD345"}));
    EXPECT_EQ(form_->BookIds(), (Ids{"AB12", "CD345", "CD345"}));
    EXPECT_TRUE(fake_.errors.empty());
}

TEST_F(Form1EntryTest, EnterInAnEmptyFieldAddsNothing) {
    Enter();
    EXPECT_EQ(ListTexts(), Texts{});
    EXPECT_FALSE(IsWindowEnabled(Button()));
    EXPECT_TRUE(fake_.errors.empty());
}

// typed goes into the field, bytes is what BookIds must hold and shown is what the list displays.
// shown can differ from typed because it is decoded from the bytes.
struct Typed {
    const char* what;
    std::wstring typed;
    std::string bytes;
    std::wstring shown;
};

TEST_F(Form1EntryTest, EntriesHoldTheCp932BytesOfTheTypedText) {
    // The wave dash U+301C is stored as 81 60, and those bytes decode to U+FF5E, so the list shows
    // another character than was typed; the minus sign likewise turns into U+FF0D. Literals are
    // split where a digit follows a hex escape, which would otherwise absorb it.
    const Typed cases[] = {
        {"backslash", L"AB\\12",
         "AB\x5C"
         "12",
         L"AB\\12"},
        {"WAVE DASH", L"\u301C", "\x81\x60", L"\uFF5E"},
        {"MINUS SIGN", L"A\u22121",
         "A\x81\x7C"
         "1",
         L"A\uFF0D1"},
        {"half-width katakana", L"\uFF71\uFF72", "\xB1\xB2", L"\uFF71\uFF72"},
        {"NEC row 13", L"\u2460", "\x87\x40", L"\u2460"},
        {"IBM extension", L"\u2170\u7E8A", "\xFA\x40\xFA\x5C", L"\u2170\u7E8A"},
        {"kanji", L"\u9664\u7C4D", "\x8F\x9C\x90\xD0", L"\u9664\u7C4D"},
    };
    // The expected lists grow with each case and are compared whole, so an entry that disturbed an
    // earlier one would be noticed.
    Ids ids;
    Texts shown;
    for (const Typed& c : cases) {
        SCOPED_TRACE(c.what);
        // The text of the previous entry is selected, so typing replaces it.
        TypeEntry(c.typed);
        ids.push_back(c.bytes);
        shown.push_back(c.shown);
        EXPECT_EQ(form_->BookIds(), ids);
        EXPECT_EQ(ListTexts(), shown);
    }
    EXPECT_TRUE(fake_.errors.empty());
}

// error is the exact message, which quotes the first character that cannot be stored and gives its
// code point.
struct Unrepresentable {
    const char* what;
    std::wstring typed;
    std::string error;
};

TEST_F(Form1EntryTest, TextCp932CannotHoldIsReportedAndNotAdded) {
    // The emoji is two UTF-16 units but must be reported as one character, U+1F600. The yen sign
    // must be refused, not quietly turned into the backslash byte 5C.
    const Unrepresentable cases[] = {
        {"e acute", L"caf\u00E9", "文字「é」(U+00E9)は Shift-JIS (cp932) で表せません"},
        {"emoji", L"ID\U0001F600", "文字「😀」(U+1F600)は Shift-JIS (cp932) で表せません"},
        {"yen sign",
         L"\u00A5"
         L"1",
         "文字「¥」(U+00A5)は Shift-JIS (cp932) で表せません"},
    };
    for (const Unrepresentable& c : cases) {
        SCOPED_TRACE(c.what);
        fake_.errors.clear();
        // Rejected text stays in the field, so it is cleared here; otherwise the next case would
        // depend on that text being selected.
        SendMessageW(Edit(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
        TypeEntry(c.typed);
        EXPECT_EQ(fake_.errors, std::vector<std::string>{c.error});
        EXPECT_EQ(ListTexts(), Texts{});
        EXPECT_EQ(form_->BookIds(), Ids{});
        EXPECT_FALSE(IsWindowEnabled(Button()));
        // The text stays for the operator to correct.
        EXPECT_EQ(EntryText(), c.typed);
    }
}

TEST_F(Form1EntryTest, EnterAndEscFromTheKeyboardNeverPressTheButton) {
    TypeEntry(L"AB12");
    ASSERT_TRUE(IsWindowEnabled(Button()));
    ASSERT_EQ(GetFocus(), Edit());
    // Keys as the keyboard queues them, through the program's message loop. Enter pressing
    // the button would start a run, which fails here (no register) and reports an error.
    for (const WPARAM key : {VK_RETURN, VK_ESCAPE, VK_RETURN}) {
        PostMessageW(Edit(), WM_KEYDOWN, key, 1);
        PostMessageW(Edit(), WM_KEYUP, key, 0xC0000001);
        // Pumped after each key, so one key is fully handled before the next is queued.
        Pump();
    }
    // One entry from TypeEntry and one from each of the two Enter keys; Esc adds none.
    EXPECT_EQ(ListTexts(), (Texts{L"AB12", L"AB12", L"AB12"}));
    EXPECT_TRUE(fake_.errors.empty());
    EXPECT_TRUE(fake_.messages.empty());
    EXPECT_EQ(fake_.beeps, 0);
    // Esc must not close the window either.
    EXPECT_TRUE(IsWindowVisible(form_->Handle()));
}

TEST_F(Form1EntryTest, TabMovesFromTheFieldToTheListToTheButton) {
    EXPECT_EQ(GetFocus(), Edit());
    const auto tab = [this] {
        // Both messages are posted before pumping, so the key-up goes to the same control as the
        // key-down, before the focus moves.
        PostMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 1);
        PostMessageW(GetFocus(), WM_KEYUP, VK_TAB, 0xC0000001);
        Pump();
    };
    // The disabled button is passed over.
    tab();
    EXPECT_EQ(GetFocus(), List());
    tab();
    EXPECT_EQ(GetFocus(), Edit());

    // The entry enables the button, which makes it a third stop between the list and the field.
    TypeEntry(L"AB12");
    tab();
    EXPECT_EQ(GetFocus(), List());
    tab();
    EXPECT_EQ(GetFocus(), Button());
    tab();
    EXPECT_EQ(GetFocus(), Edit());
    // Tab typed nothing into the field.
    EXPECT_EQ(EntryText(), L"AB12");
}

TEST_F(Form1EntryTest, FocusComesBackToItsControlWhenTheWindowIsActivatedAgain) {
    // Moves the focus off the entry field, where it starts, so that a plain reset to the first
    // control could not pass for remembering it.
    PostMessageW(Edit(), WM_KEYDOWN, VK_TAB, 1);
    Pump();
    ASSERT_EQ(GetFocus(), List());

    // The operator works in another window for a while.
    HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 100, 100,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(other, nullptr);
    SetActiveWindow(other);
    Pump();
    EXPECT_EQ(GetActiveWindow(), other);
    // The list must really have lost the focus, or the check after reactivation would prove
    // nothing.
    EXPECT_NE(GetFocus(), List());

    SetActiveWindow(form_->Handle());
    Pump();
    EXPECT_EQ(GetFocus(), List());
    DestroyWindow(other);
}

}  // namespace
