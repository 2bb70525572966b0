// 削除 and すべて削除.

#include "FormFixture.h"

namespace windowtest {
namespace {

using DeleteCommandsTest = FormFixture;

TEST_F(DeleteCommandsTest, DeleteRemovesTheSelectedEntryOnly) {
    for (const char* id : {"A", "B", "C", "B"}) Type(id);

    Forget();
    view_.selected = -1;
    logic_.N4Click();
    EXPECT_EQ(logic_.BookIds(), (Lines{"A", "B", "C", "B"}));
    EXPECT_EQ(view_.calls, Lines{"SetJosekiEnabled 1"});

    // The second B: the entry at the selected index, not the first with its text.
    Forget();
    view_.selected = 3;
    logic_.N4Click();
    EXPECT_EQ(logic_.BookIds(), (Lines{"A", "B", "C"}));
    EXPECT_EQ(view_.list, logic_.BookIds());
    EXPECT_EQ(view_.calls, (Lines{"ListRemoveAt 3", "SetJosekiEnabled 1"}));

    view_.selected = 0;
    logic_.N4Click();
    EXPECT_EQ(logic_.BookIds(), (Lines{"B", "C"}));
    view_.selected = 1;
    logic_.N4Click();
    view_.selected = 0;
    logic_.N4Click();
    EXPECT_TRUE(logic_.BookIds().empty());
    EXPECT_TRUE(view_.list.empty());
    EXPECT_FALSE(view_.josekiEnabled);
    EXPECT_EQ(services_.shown, Lines{});
}

TEST_F(DeleteCommandsTest, DeleteAllEmptiesTheList) {
    logic_.N5Click();  // on an empty list
    EXPECT_EQ(view_.calls, (Lines{"ListReplace 0", "SetJosekiEnabled 0"}));
    EXPECT_TRUE(logic_.BookIds().empty());

    for (const char* id : {"A", "B", "C"}) Type(id);
    view_.selected = 1;
    Forget();
    logic_.N5Click();
    EXPECT_EQ(view_.calls, (Lines{"ListReplace 0", "SetJosekiEnabled 0"}));
    EXPECT_TRUE(logic_.BookIds().empty());
    EXPECT_TRUE(view_.list.empty());
    EXPECT_FALSE(view_.josekiEnabled);

    // The list fills again from empty.
    Type("D");
    EXPECT_EQ(logic_.BookIds(), Lines{"D"});
    EXPECT_TRUE(view_.josekiEnabled);
    EXPECT_EQ(services_.shown, Lines{});
}

}  // namespace
}  // namespace windowtest
