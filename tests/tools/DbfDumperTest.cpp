#include <gtest/gtest.h>

#include <sstream>

#include "DbError.h"
#include "DbfBuilder.h"
#include "DbfDumper.h"

namespace {

using json = nlohmann::ordered_json;
using testsupport::Cell;
using testsupport::DbfBuilder;

db::FieldDef field(char type) {
    db::FieldDef f;
    f.name = "F";
    f.type = type;
    return f;
}

TEST(DbfDumperTest, ValuesAsJson) {
    struct Case {
        const char* what;
        char type;
        db::Value value;
        json expected;
    };
    const Case cases[] = {
        {"null", 'C', db::Value{}, nullptr},
        {"C padding dropped", 'C', db::Text{std::string("\x93\x8C\x8B\x9E  \0\0", 8)}, "東京"},
        {"C inner blanks kept", 'C', db::Text{" a b"}, " a b"},
        {"M whole", 'M', db::Text{"line\r\nnext  "}, "line\r\nnext  "},
        {"undecodable escaped", 'C', db::Text{"A\x81"}, "A\\x81"},
        {"blob",
         'B',
         db::Blob{"abc"},
         {{"size", 3},
          {"sha256", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}}},
        {"integer", 'I', std::int64_t{-2147483648LL}, -2147483648LL},
        {"double", 'N', 12.5, 12.5},
        {"logical", 'L', false, false},
        {"date", 'D', db::Date{2024, 2, 29}, "2024-02-29"},
        {"date-time", '@', db::DateTime{db::Date{1999, 12, 31}, 23, 59, 58, 999},
         "1999-12-31T23:59:58"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DbfDumper::toJson(field(c.type), c.value, "cp932"), c.expected);
    }
    EXPECT_EQ(DbfDumper::toJson(field('C'), db::Text{"caf\xE9"}, "cp1252"), "café");
}

TEST(DbfDumperTest, DumpsHeaderThenEveryRecordInOrder) {
    testsupport::TempDir dir;
    DbfBuilder b(0x8B, {{"MS_BOOKID", 'C', 13},
                        {"MS_KINGAKU", 'N', 10, 2},
                        {"MS_RATE", 'F', 8, 0},
                        {"MS_FUKUHON", 'L'},
                        {"MS_TDATE", 'D'},
                        {"MS_MEMO", 'M'},
                        {"MS_BLOB", 'B'}});
    b.record(
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one ID; the split ends the hex escape
        {"\x95\x5C"
         "001",
         "1234.50", "7", "T", "20240102", "\x83\x81\x83\x82", "\x01\x02"});
    b.record({Cell::null(), Cell::null(), Cell::null(), Cell::null(), Cell::null(), Cell::null(),
              Cell::null()},
             true);
    b.write(dir / "T.DBF");
    std::ostringstream out, err;
    EXPECT_TRUE(DbfDumper::dump(dir / "T.DBF", out, err));
    EXPECT_EQ(err.str(), "");
    const std::string expected =
        R"({"version":"0x8B","level":5,"codepage":"cp932","records":2,"fields":[["MS_BOOKID","C",13,0],)"
        R"(["MS_KINGAKU","N",10,2],["MS_RATE","F",8,0],["MS_FUKUHON","L",1,0],["MS_TDATE","D",8,0],)"
        R"(["MS_MEMO","M",10,0],["MS_BLOB","B",10,0]]})"
        "\n"
        R"({"recno":1,"deleted":false,"values":["表001",1234.5,7,true,"2024-01-02","メモ",)"
        R"({"size":2,"sha256":"a12871fee210fb8619291eaea194581cbd2531e4b23759d225f6806923f63222"}]})"
        "\n"
        R"({"recno":2,"deleted":true,"values":[null,null,null,null,null,null,null]})"
        "\n";
    EXPECT_EQ(out.str(), expected);
}

TEST(DbfDumperTest, DamagedValueIsReportedInPlaceAndFailsTheDump) {
    testsupport::TempDir dir;
    DbfBuilder b(0x03, {{"ID", 'C', 4}, {"PRICE", 'N', 6, 0}});
    b.record({"A", Cell::raw("12x4  ")});
    b.record({"B", "5"});
    b.write(dir / "T.DBF");
    std::ostringstream out, err;
    EXPECT_FALSE(DbfDumper::dump(dir / "T.DBF", out, err));
    std::istringstream lines(out.str());
    std::string header, first, second;
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, second);
    json record = json::parse(first);
    EXPECT_EQ(record["values"][0], "A");
    ASSERT_TRUE(record["values"][1].is_object()) << first;
    EXPECT_FALSE(record["values"][1]["error"].get<std::string>().empty());
    EXPECT_EQ(json::parse(second)["values"], json::parse(R"(["B",5])"));
    EXPECT_NE(err.str().find("レコード 1 列 PRICE"), std::string::npos) << err.str();
}

// A support tool for damaged tables: a record whose delete flag is neither blank nor '*'
// is still printed, its flag reported as an error in place, and the dump fails.
TEST(DbfDumperTest, DamagedDeleteFlagIsReportedInPlaceAndFailsTheDump) {
    testsupport::TempDir dir;
    std::string bytes = DbfBuilder(0x03, {{"ID", 'C', 4}}).record({"A"}).record({"B"}).tableBytes();
    bytes[65 + 5] = '\0';  // record 2's flag
    testsupport::writeFileBytes(dir / "T.DBF", bytes);
    std::ostringstream out, err;
    EXPECT_FALSE(DbfDumper::dump(dir / "T.DBF", out, err));
    const std::string message =
        "表 T.DBF は壊れています: レコード 2 の削除フラグ 0x00 は空白でも * でもありません";
    std::istringstream lines(out.str());
    std::string header, first, second;
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(first, R"({"recno":1,"deleted":false,"values":["A"]})");
    EXPECT_EQ(json::parse(second), json::parse(R"({"recno":2,"deleted":{"error":")" + message +
                                               R"("},"values":["B"]})"));
    EXPECT_NE(err.str().find(message), std::string::npos) << err.str();
}

TEST(DbfDumperTest, MissingTableThrows) {
    testsupport::TempDir dir;
    std::ostringstream out, err;
    EXPECT_THROW(DbfDumper::dump(dir / "NONE.DBF", out, err), db::DbError);
    EXPECT_EQ(out.str(), "");
}

}  // namespace
