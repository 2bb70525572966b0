// Every table in the sample folder (written by other programs) is opened and every value
// decoded: supported dBASE tables read cleanly, FoxPro and damaged ones give DbError, and
// nothing crashes, hangs or throws anything else. The damage these files show is also made
// at build time (OddTablesTest), so that it is tested where the folder is absent.

#include <gtest/gtest.h>

#include <algorithm>

#include "DbError.h"
#include "DbfBuilder.h"
#include "DbfTable.h"

using db::DbfTable;

namespace {

// What reading one table gave. opened ends up true only if the table opened and the scan ran
// through; a scan that fails partway sets it back to false but leaves the counts gathered until
// then. openError holds the message of whichever of the two steps failed.
struct Outcome {
    bool opened = false;
    std::string openError;
    std::uint32_t records = 0, deleted = 0;
    std::size_t valueErrors = 0;
    std::string firstValueError;
};

// A failed open or scan ends the reading, while a value that fails to decode is only counted.
// DbError alone is caught here: any other exception passes to the caller, which must report it.
Outcome readWhole(const std::filesystem::path& p) {
    Outcome o;
    std::unique_ptr<DbfTable> t;
    try {
        t = DbfTable::open(p.parent_path(), p.filename().string(), DbfTable::Access::ReadOnly);
    } catch (const db::DbError& e) {
        o.openError = e.what();
        return o;
    }
    o.opened = true;
    try {
        t->scan([&](std::uint32_t, db::BytesView r) {
            ++o.records;
            o.deleted += DbfTable::isDeleted(r);
            for (std::size_t i = 0; i < t->fields().size(); ++i) {
                try {
                    // The decoded value is dropped, as only a throw matters. The try encloses a
                    // single value, so one bad field does not keep the rest of the record from
                    // being decoded.
                    t->decode(i, r);
                } catch (const db::DbError& e) {
                    // The count is tested before it grows: it is 0 at the first error, whose
                    // message is kept, and 1 or more at later ones, which are only counted.
                    if (o.valueErrors++ == 0) o.firstValueError = e.what();
                }
            }
            return true;
        });
    } catch (const db::DbError& e) {
        // The records cannot be read as a whole (a file too short for its count).
        o.opened = false;
        o.openError = e.what();
    }
    return o;
}

std::vector<std::filesystem::path> sampleTables(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        std::string ext = e.path().extension().string();
        // Lower case lets TDBF_DEMO.DBF pass the same test as DBASE4.dbf.
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (e.is_regular_file() && (ext == ".dbf" || ext == ".dbc")) out.push_back(e.path());
    }
    // Directory iteration has no specified order; sorting makes runs and their failure output
    // comparable.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Samples, EveryTableOpensOrIsRefusedCleanly) {
    const auto root = testsupport::samplesDir();
    if (!root) GTEST_SKIP() << "the sample tables folder is absent";
    // dBASE tables written by dBASE, the Database Desktop, TDbf and others: all must read.
    const std::vector<std::string> clean = {
        "tDBF/DBASE3+.dbf",
        "tDBF/DBASE4.dbf",
        "tDBF/DBASEWIN.dbf",
        "tDBF/VisualDBase.dbf",
        "tDBF/TDBF_DEMO.DBF",
        "tDBF/table1.DBF",
        "tDBF/disco.DBF",
        "infused-dbf/dbase_83.dbf",
        "infused-dbf/dbase_8b.dbf",
        "php-xbase/dBase/dBaseIII.dbf",
        "php-xbase/dBase/dBaseIV.dbf",
        "php-xbase/dBase/dBaseVII.dbf",
        "php-xbase/dBase/dBaseVII_double.dbf",
        "php-xbase/dBase/dBaseVII_int.dbf",
        "php-xbase/dBase/dBaseVII_ts.dbf",
        "javadbf/inventory.dbf",
        "javadbf/test_delete.dbf",
        "generated-python3-dbf/jp_db3_memo.dbf",
        "shapefile-parser/P17-12_13_FireStation.dbf",
        "DbfDataReader/client.dbf",
        "DBFFile/PYACFL.DBF",
        "jp_chome_boundary/37-kagawa-all.dbf",
    };
    std::size_t opened = 0, refused = 0;
    for (const auto& p : sampleTables(*root)) {
        // generic_string gives forward slashes on Windows too, as the paths in the clean list are
        // written. The lookup is exact, so listed names must keep the letter case used on disk.
        const std::string rel = std::filesystem::relative(p, *root).generic_string();
        SCOPED_TRACE(rel);
        const auto head = testsupport::readFileBytes(p).substr(0, 1);
        // An empty file has no version byte and counts as 0. The cast to unsigned char matters
        // where char is signed: 0xF5 would otherwise become a huge unsigned number and miss the
        // comparison below.
        const unsigned version = head.empty() ? 0 : static_cast<unsigned char>(head[0]);
        Outcome o;
        try {
            o = readWhole(p);
        } catch (const std::exception& e) {
            // The failure is recorded and the loop goes on, so one bad file does not hide the
            // results of those after it.
            ADD_FAILURE() << "not a DbError: " << e.what();
            continue;
        }
        o.opened ? ++opened : ++refused;
        // These first bytes must lead to a refusal that names FoxPro; a general message about
        // damage would not pass.
        if (version == 0x30 || version == 0x31 || version == 0x32 || version == 0xF5 ||
            version == 0x02) {
            EXPECT_FALSE(o.opened);
            EXPECT_NE(o.openError.find("FoxPro"), std::string::npos) << o.openError;
        }
        if (!o.opened) {
            EXPECT_NE(o.openError.find(p.filename().string()), std::string::npos);
        }
        // Only the listed tables must decode without a single value error. Others may open and
        // still have some, as long as each is a DbError.
        if (std::find(clean.begin(), clean.end(), rel) != clean.end()) {
            EXPECT_TRUE(o.opened) << o.openError;
            EXPECT_EQ(o.valueErrors, 0u) << o.firstValueError;
        }
    }
    // An empty folder would pass the loop without checking anything, so at least one table must
    // open and at least one must be refused.
    EXPECT_GT(opened, 0u);
    EXPECT_GT(refused, 0u);
}

TEST(Samples, KnownValuesOfRealFiles) {
    const auto root = testsupport::samplesDir();
    if (!root) GTEST_SKIP() << "the sample tables folder is absent";
    {
        auto t =
            DbfTable::open(*root / "php-xbase/dBase", "dBaseVII.dbf", DbfTable::Access::ReadOnly);
        // Record numbers count from 1, while the field index given to decode counts from 0.
        const auto r = t->readRecord(3);
        EXPECT_EQ(t->decode(*t->fieldIndex("DATETIME"), r),
                  db::Value(db::DateTime{{2020, 2, 20}, 20, 20, 20, 0}));
        EXPECT_EQ(t->decode(*t->fieldIndex("INTEGER"), r), db::Value(std::int64_t{3}));
        EXPECT_EQ(t->decode(*t->fieldIndex("AUTO_INC"), r), db::Value(std::int64_t{2}));
        EXPECT_TRUE(std::holds_alternative<db::Blob>(t->decode(*t->fieldIndex("BLOB"), r)));
    }
    {
        auto t = DbfTable::open(*root / "php-xbase/dBase", "dBaseVII_ts.dbf",
                                DbfTable::Access::ReadOnly);
        EXPECT_EQ(t->recordCount(), 15u);
        // The two dates checked are 399 years apart, with 1700, 1800 and 1900 between them, which
        // are not leap years. A wrong day count or base date would therefore show in at least one.
        EXPECT_EQ(t->decode(0, t->readRecord(1)),
                  db::Value(db::DateTime{{1601, 1, 1}, 0, 0, 0, 0}));
        EXPECT_EQ(t->decode(0, t->readRecord(10)),
                  db::Value(db::DateTime{{2000, 1, 1}, 0, 0, 0, 0}));
    }
    {
        // dBASE 7 binary values: 8 bytes of their own (type, length), then the data.
        auto t = DbfTable::open(*root / "javadbf", "inventory.dbf", DbfTable::Access::ReadOnly);
        bool sawImage = false;
        t->scan([&](std::uint32_t, db::BytesView r) {
            for (std::size_t i = 0; i < t->fields().size(); ++i)
                if (t->fields()[i].type == 'B') {
                    const auto v = t->decode(i, r);
                    // Values that are not a Blob are passed over. The signature must be found at
                    // offset 8 exactly, which also shows that decode leaves the 8 leading bytes in
                    // the value; one such image in the table is enough.
                    if (const auto* b = std::get_if<db::Blob>(&v))
                        sawImage |= b->bytes.find("GIF87a") == 8;
                }
            return true;
        });
        EXPECT_TRUE(sawImage);
    }
    {
        auto t =
            DbfTable::open(*root / "javadbf/bug-102", "bug102.dbf", DbfTable::Access::ReadOnly);
        const auto memoField = std::find_if(t->fields().begin(), t->fields().end(),
                                            [](const db::FieldDef& f) { return f.type == 'M'; });
        // Without this stop, a table lacking a memo field would give decode an index one past the
        // last field.
        ASSERT_NE(memoField, t->fields().end());
        bool refused = false;
        t->scan([&](std::uint32_t, db::BytesView r) {
            try {
                t->decode(static_cast<std::size_t>(memoField - t->fields().begin()), r);
            } catch (const db::DbError& e) {
                // The table itself must open, since the refusal is expected from decoding a memo.
                // Records whose memo decodes are passed until one throws; that error must name the
                // memo file, not just the table.
                refused = std::string(e.what()).find("bug102.dbt") != std::string::npos;
                return false;
            }
            return true;
        });
        EXPECT_TRUE(refused);
    }
}

}  // namespace
