// 除籍する end to end: the logic, the batch module and a register folder, whose tables are
// read back byte by byte afterwards.

#include <memory>

#include "Date.h"
#include "DbError.h"
#include "File.h"
#include "FormFixture.h"
#include "RegisterFixture.h"
#include "ScopedFileSystem.h"
#include "TableRows.h"
#include "WritesRefused.h"

namespace windowtest {
namespace {

// The day the logic's clock gives: not the machine's, so that a run stamped with the
// system date instead of the window's clock is caught (and midnight changes nothing).
const db::Date kToday{2030, 3, 31};

class DeaccessionCommandTest : public FormFixture {
  protected:
    void SetUp() override {
        register_.writeMaster(
            {{{"MS_BOOKID", "A1"}}, {{"MS_BOOKID", "B2"}}, {{"MS_BOOKID", "C3"}}});
        register_.writeJoseki();
        logic_.SetToday([] { return kToday; });
        services_.onMessage = [this] { moduleAtMessage_ = Module() != nullptr; };
        services_.onError = [this] { moduleAtError_ = Module() != nullptr; };
    }

    db::TComponent* Module() { return logic_.Components().FindComponent("ModuleVessaro"); }

    // MS_BOOKID of the master's records not marked deleted.
    Lines LiveMasterIds() const {
        Lines ids;
        for (const TableRow& r : ReadTableRows(register_.master()))
            if (!r.deleted) ids.push_back(r.fields.at("MS_BOOKID"));
        return ids;
    }
    // MS_BOOKID and MS_JSKDATE of every copy in the deaccession table.
    Lines Copies() const {
        Lines copies;
        for (const TableRow& r : ReadTableRows(register_.joseki()))
            copies.push_back(r.fields.at("MS_BOOKID") + " " + r.fields.at("MS_JSKDATE"));
        return copies;
    }

    batchtest::Register register_;
    bool moduleAtMessage_ = false;
    bool moduleAtError_ = true;
};

TEST_F(DeaccessionCommandTest, MovesTheListedBooksThenBeepsAndReportsTheCount) {
    for (const char* id : {"A1", "ZZ9", "A1", "C3"}) Type(id);
    Forget();
    logic_.btnJosekiClick();
    EXPECT_EQ(services_.shown, (Lines{"beep", "message: 2件の除籍を行いました"}));
    EXPECT_TRUE(moduleAtMessage_) << "the module lives until the message is closed";
    EXPECT_EQ(Module(), nullptr);
    // The list and the button are left as they were.
    EXPECT_EQ(logic_.BookIds(), (Lines{"A1", "ZZ9", "A1", "C3"}));
    EXPECT_EQ(view_.list, logic_.BookIds());
    EXPECT_TRUE(view_.josekiEnabled);
    EXPECT_EQ(Copies(), (Lines{"A1 20300331", "C3 20300331"}));
    EXPECT_EQ(LiveMasterIds(), Lines{"B2"});

    // A second click finds nothing left to move.
    Forget();
    logic_.btnJosekiClick();
    EXPECT_EQ(services_.shown, (Lines{"beep", "message: 0件の除籍を行いました"}));
    EXPECT_EQ(Copies(), (Lines{"A1 20300331", "C3 20300331"}));
    EXPECT_EQ(Module(), nullptr);
}

TEST_F(DeaccessionCommandTest, AnErrorInTheDeleteStepShowsOnlyTheErrorBox) {
    Type("B2");
    Forget();
    {
        // Every write to MASTER.DBF fails: the run stops in its delete, its copies in JOSEKI.DBF.
        testsupport::WritesRefused failing("MASTER.DBF");
        testsupport::ScopedFileSystem use(failing);
        logic_.btnJosekiClick();
    }
    ASSERT_EQ(services_.shown.size(), 1U);
    const std::string& error = services_.shown[0];
    EXPECT_EQ(error.rfind("error: ", 0), 0U) << error;
    EXPECT_NE(error.find("MASTER.DBF"), std::string::npos) << error;
    // The operator is told where things stand: the copy is made, the same list completes.
    EXPECT_NE(error.find("1 件は除籍表に複写済み"), std::string::npos) << error;
    EXPECT_FALSE(moduleAtError_) << "the module is gone before the error box shows";
    EXPECT_EQ(Module(), nullptr);
    EXPECT_EQ(logic_.BookIds(), Lines{"B2"});
    EXPECT_EQ(view_.list, Lines{"B2"});
    EXPECT_TRUE(view_.josekiEnabled);
    // Nothing is undone: the copy stays, and so does the master record.
    EXPECT_EQ(Copies(), Lines{"B2 20300331"});
    EXPECT_EQ(LiveMasterIds(), (Lines{"A1", "B2", "C3"}));

    // The same list again completes the move without a second copy, and counts it.
    Forget();
    logic_.btnJosekiClick();
    EXPECT_EQ(services_.shown, (Lines{"beep", "message: 1件の除籍を行いました"}));
    EXPECT_EQ(Copies(), Lines{"B2 20300331"});
    EXPECT_EQ(LiveMasterIds(), (Lines{"A1", "C3"}));
}

TEST_F(DeaccessionCommandTest, AnEmptyListIsRefusedWithNoBeep) {
    const std::string before = register_.snapshot();
    logic_.btnJosekiClick();
    EXPECT_EQ(services_.shown, Lines{"error: 全ての蔵書を対象にはできません"});
    EXPECT_EQ(Module(), nullptr);
    EXPECT_EQ(register_.snapshot(), before);
}

}  // namespace
}  // namespace windowtest
