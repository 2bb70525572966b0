// 削除 and すべて削除.

#include "FormFixture.h"

namespace windowtest {
namespace {

using DeleteCommandsTest = FormFixture;

TEST_F(DeleteCommandsTest, DeleteRemovesTheSelectedEntryOnly) {
    for (const char* id : {"A", "B", "C", "B"}) Type(id);

    // Nothing selected: nothing removed, and the button still set from the list (left
    // disabled here, it ends enabled).
    view_.selected = -1;
    view_.josekiEnabled = false;
    logic_.N4Click();
    EXPECT_EQ(logic_.BookIds(), (Lines{"A", "B", "C", "B"}));
    EXPECT_EQ(view_.list, logic_.BookIds());
    EXPECT_TRUE(view_.josekiEnabled);

    // The second B: the entry at the selected index, not the first with its text.
    view_.selected = 3;
    logic_.N4Click();
    EXPECT_EQ(logic_.BookIds(), (Lines{"A", "B", "C"}));
    EXPECT_EQ(view_.list, logic_.BookIds());
    EXPECT_TRUE(view_.josekiEnabled);

    view_.selected = 0;
    logic_.N4Click();
    EXPECT_EQ(logic_.BookIds(), (Lines{"B", "C"}));
    EXPECT_EQ(view_.list, logic_.BookIds());
    view_.selected = 1;
    logic_.N4Click();
    EXPECT_EQ(view_.list, Lines{"B"});
    EXPECT_TRUE(view_.josekiEnabled);
    view_.selected = 0;
    logic_.N4Click();
    EXPECT_TRUE(logic_.BookIds().empty());
    EXPECT_TRUE(view_.list.empty());
    EXPECT_FALSE(view_.josekiEnabled);
    EXPECT_EQ(services_.shown, Lines{});
}

TEST_F(DeleteCommandsTest, DeleteAllEmptiesTheList) {
    // On an empty list too the list control is emptied and the button set from the list
    // (both left otherwise here).
    view_.list = {"stale"};
    view_.josekiEnabled = true;
    logic_.N5Click();
    EXPECT_TRUE(logic_.BookIds().empty());
    EXPECT_TRUE(view_.list.empty());
    EXPECT_FALSE(view_.josekiEnabled);

    for (const char* id : {"A", "B", "C"}) Type(id);
    view_.selected = 1;
    logic_.N5Click();
    EXPECT_TRUE(logic_.BookIds().empty());
    EXPECT_TRUE(view_.list.empty());
    EXPECT_FALSE(view_.josekiEnabled);

    // The list fills again from empty.
    Type("D");
    EXPECT_EQ(logic_.BookIds(), Lines{"D"});
    EXPECT_EQ(view_.list, Lines{"D"});
    EXPECT_TRUE(view_.josekiEnabled);
    EXPECT_EQ(services_.shown, Lines{});
}

}  // namespace
}  // namespace windowtest
