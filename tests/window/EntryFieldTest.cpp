// The entry field's Enter: what becomes an entry, what is refused, and what the window is
// told to do.

#include "FormFixture.h"

namespace windowtest {
namespace {

using EntryFieldTest = FormFixture;

TEST_F(EntryFieldTest, EnterAppendsTheTextAsItIsThenEnablesAndSelects) {
    // Blanks, cp932 bytes and quotes are entries like any other: nothing is trimmed or
    // converted.
    const Lines texts{"AB12", "   ", " X ", "\x90\x7D\x8F\x91", "A'B", "\x83\x5C"};
    Lines expected;
    for (const std::string& text : texts) {
        view_.entry = text;
        view_.entryTextSelected = false;
        EXPECT_EQ(Press(13), U'\r') << "the key is not changed";
        expected.push_back(text);
        EXPECT_EQ(logic_.BookIds(), expected);
        EXPECT_EQ(view_.list, expected);
        EXPECT_TRUE(view_.josekiEnabled);
        EXPECT_TRUE(view_.entryTextSelected);
    }
    EXPECT_EQ(services_.shown, Lines{});
}

TEST_F(EntryFieldTest, TheSameIdTwiceIsTwoEntries) {
    Type("A1");
    Type("A1");
    Type("B2");
    Type("A1");
    EXPECT_EQ(logic_.BookIds(), (Lines{"A1", "A1", "B2", "A1"}));
    EXPECT_EQ(view_.list, logic_.BookIds());
}

TEST_F(EntryFieldTest, EnterInAnEmptyFieldChangesNothing) {
    Type("");
    EXPECT_TRUE(logic_.BookIds().empty());
    EXPECT_TRUE(view_.list.empty());
    EXPECT_FALSE(view_.josekiEnabled);
    EXPECT_FALSE(view_.entryTextSelected);

    Type("X");
    Type("");
    EXPECT_EQ(logic_.BookIds(), Lines{"X"});
    EXPECT_EQ(view_.list, Lines{"X"});
    EXPECT_TRUE(view_.josekiEnabled);
    EXPECT_FALSE(view_.entryTextSelected);
    EXPECT_EQ(services_.shown, Lines{});
}

TEST_F(EntryFieldTest, OtherKeysDoNothingAndAreNotChanged) {
    // The field's text is never even read: it holds a character cp932 cannot represent,
    // which would be reported if it were.
    view_.unrepresentable = U'\U0001F600';
    for (const char32_t key : {U'A', U'0', U' ', U'\n', U'\t', U'\b', char32_t{27}, char32_t{0},
                               U'\u3042', U'\uFF0D', U'\U0001F600', char32_t{13 + 0x100}}) {
        EXPECT_EQ(Press(key), key);
    }
    EXPECT_EQ(services_.shown, Lines{});
    EXPECT_TRUE(logic_.BookIds().empty());
    EXPECT_TRUE(view_.list.empty());
    EXPECT_FALSE(view_.josekiEnabled);
    EXPECT_FALSE(view_.entryTextSelected);
}

TEST_F(EntryFieldTest, TextCp932CannotHoldIsReportedAndNothingAdded) {
    Type("A1");
    Forget();
    // Typed over the selected text.
    view_.unrepresentable = U'\U0001F600';
    view_.entryTextSelected = false;
    EXPECT_EQ(Press(13), U'\r');
    EXPECT_EQ(services_.shown, Lines{"error: 文字「😀」(U+1F600)は Shift-JIS (cp932) で表せません"});
    EXPECT_EQ(logic_.BookIds(), Lines{"A1"});
    EXPECT_EQ(view_.list, Lines{"A1"});
    EXPECT_FALSE(view_.entryTextSelected);

    // The window goes on working.
    Type("C3");
    EXPECT_EQ(logic_.BookIds(), (Lines{"A1", "C3"}));
}

TEST_F(EntryFieldTest, EntryTheListControlRefusesIsReportedAndNotAdded) {
    // A full list: the entry is not kept, UpdateControls does not run, the text is not
    // selected.
    view_.capacity = 2;
    Type("A");
    Type("B");
    Forget();
    Type("C");
    EXPECT_EQ(services_.shown, Lines{"error: 行を挿入できません"});
    EXPECT_EQ(logic_.BookIds(), (Lines{"A", "B"}));
    EXPECT_EQ(view_.list, logic_.BookIds());
    EXPECT_FALSE(view_.entryTextSelected);

    // A list control that takes nothing: the button stays disabled.
    FakeFormView none;
    none.capacity = 0;
    FakeFormServices services;
    window::FormLogic logic(none, services.Services());
    none.entry = "A";
    char32_t enter = 13;
    logic.edBookIDKeyPress(enter);
    EXPECT_EQ(services.shown, Lines{"error: 行を挿入できません"});
    EXPECT_TRUE(logic.BookIds().empty());
    EXPECT_TRUE(none.list.empty());
    EXPECT_FALSE(none.josekiEnabled);
    EXPECT_FALSE(none.entryTextSelected);
}

}  // namespace
}  // namespace windowtest
