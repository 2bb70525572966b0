/*
 * Runs the SQL parser over two lists of statements, one that must parse and one that must be
 * refused. An accepted case pairs its text with the statement parts expected from it, and a
 * refused case with a piece of the error message. Parameterized suites hand one case at a time to
 * a shared test body, so each case is run and reported on its own. Nothing but the text is
 * examined: no table is opened, and the names in the statements need not exist.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DbError.h"
#include "SqlParser.h"

namespace {

using db::SqlParser;
using db::SqlStatement;

// The expected table, column and literals are written as they stand after parsing, with the
// enclosing quotes gone and doubled quotes reduced to one.
struct Accepted {
    // Becomes part of the test's name, so it must be unique within its list and hold only letters,
    // digits or underscores, as GoogleTest requires.
    const char* name;
    std::string text;
    SqlStatement::Kind kind;
    std::string table;
    std::string column;
    std::vector<std::string> literals;
};

class SqlParserAcceptTest : public testing::TestWithParam<Accepted> {};

TEST_P(SqlParserAcceptTest, Parses) {
    const Accepted& c = GetParam();
    SqlStatement s = SqlParser::parse(c.text);
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.table, c.table);
    EXPECT_EQ(s.column, c.column);
    // The whole vector is compared, so order, duplicates, blanks and empty literals all count:
    // 'b','a','b' must give three entries, not two.
    EXPECT_EQ(s.literals, c.literals);
}

const auto kSelect = SqlStatement::Kind::Select;
const auto kDelete = SqlStatement::Kind::Delete;

// The quoting cases are easiest to misread. In '''' the outer quotes delimit and the inner pair
// stands for one quote, giving a single '. The C++ text 'a\\' is a, one backslash and the closing
// quote, so a parser that took the backslash as an escape would run on into the next literal. The
// byte 0x5C is that same backslash, but also the second byte of some cp932 characters, so \x95\x5C
// must come through whole. A double-quoted "IN" is a column name, though the bare word is a
// keyword and is refused in that place.
INSTANTIATE_TEST_SUITE_P(
    Cases, SqlParserAcceptTest,
    testing::Values(
        // The six-line layout the batch module writes.
        Accepted{"BatchSelectLayout",
                 "SELECT * FROM 'MASTER.DBF' WHERE MS_BOOKID IN\n(\n'A'\n,'B'\n,'C'\n)",
                 kSelect,
                 "MASTER.DBF",
                 "MS_BOOKID",
                 {"A", "B", "C"}},
        Accepted{"BatchDeleteLayout",
                 "DELETE FROM 'MASTER.DBF' WHERE MS_BOOKID IN\n(\n'A'\n)",
                 kDelete,
                 "MASTER.DBF",
                 "MS_BOOKID",
                 {"A"}},
        Accepted{"KeywordsAnyCase",
                 "select * From 'm.dbf' wHeRe id iN ('x')",
                 kSelect,
                 "m.dbf",
                 "id",
                 {"x"}},
        Accepted{"TabsCrLfAndNoBlanks",
                 "SELECT\t*\r\nFROM'T.DBF'WHERE\tC\r\nIN('1','2')",
                 kSelect,
                 "T.DBF",
                 "C",
                 {"1", "2"}},
        Accepted{"DoubledQuoteIsOneQuote",
                 "DELETE FROM 'T.DBF' WHERE C IN ('O''Brien','''')",
                 kDelete,
                 "T.DBF",
                 "C",
                 {"O'Brien", "'"}},
        Accepted{"LiteralBytesKeptExactly",
                 "SELECT * FROM 'T.DBF' WHERE C IN (' A  ','\x95\x5C','\x83\x5C\x81\x5C','')",
                 kSelect,
                 "T.DBF",
                 "C",
                 {" A  ", "\x95\x5C", "\x83\x5C\x81\x5C", ""}},
        Accepted{"BackslashIsAnOrdinaryByte",
                 "SELECT * FROM 'T.DBF' WHERE C IN ('a\\', 'b')",
                 kSelect,
                 "T.DBF",
                 "C",
                 {"a\\", "b"}},
        Accepted{"NewlineInsideLiteralKept",
                 "SELECT * FROM 'T.DBF' WHERE C IN ('a\nb')",
                 kSelect,
                 "T.DBF",
                 "C",
                 {"a\nb"}},
        Accepted{"DuplicatesKeptInOrder",
                 "SELECT * FROM 'T.DBF' WHERE C IN ('b','a','b')",
                 kSelect,
                 "T.DBF",
                 "C",
                 {"b", "a", "b"}},
        Accepted{"TableAsIdentifier",
                 "SELECT * FROM master.dbf WHERE C IN ('a')",
                 kSelect,
                 "master.dbf",
                 "C",
                 {"a"}},
        Accepted{"TableAndColumnDoubleQuoted",
                 "SELECT * FROM \"MY \"\"T\"\".DBF\" WHERE \"IN\" IN ('a')",
                 kSelect,
                 "MY \"T\".DBF",
                 "IN",
                 {"a"}},
        Accepted{"Cp932TableNameWith5CTrailByte",
                 "SELECT * FROM '\x95\x5C.DBF' WHERE C IN ('a')",
                 kSelect,
                 "\x95\x5C.DBF",
                 "C",
                 {"a"}},
        Accepted{"Cp932ColumnName",
                 "SELECT * FROM 'T.DBF' WHERE \x8F\x91\x96\xBC IN ('a')",
                 kSelect,
                 "T.DBF",
                 "\x8F\x91\x96\xBC",
                 {"a"}}),
    [](const testing::TestParamInfo<Accepted>& info) { return std::string(info.param.name); });

// A statement that must not parse. As only a part of the message is compared, a case can pin the
// position, the offending token or the reason without repeating the full wording.
struct Refused {
    const char* name;
    std::string text;
    std::string messagePart;  // a part the message must hold (what and where)
};

class SqlParserRefuseTest : public testing::TestWithParam<Refused> {};

TEST_P(SqlParserRefuseTest, RefusesNamingWhatAndWhere) {
    const Refused& c = GetParam();
    try {
        SqlParser::parse(c.text);
        // Reached only when parse returns normally, which means a bad statement was accepted. An
        // exception other than DbError is not caught below and fails the test as well.
        FAIL() << "accepted: " << c.text;
    } catch (const db::DbError& e) {
        std::string message = e.what();
        // Two checks: the phrase common to all refusals, then the part that belongs to this case.
        // The first keeps a DbError raised for some other reason from passing.
        EXPECT_NE(message.find("SQL を解釈できません"), std::string::npos) << message;
        EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SqlParserRefuseTest,
    testing::Values(
        Refused{"Misspelt", "SELECT *\n\nFORM 'T.DBF' WHERE C IN ('A')",
                "3 行目 1 桁目 'FORM' の位置に FROM が必要です"},
        Refused{"Empty", "", "文の終わり の位置に SELECT または DELETE が必要です"},
        Refused{"OtherStatement", "UPDATE T SET C = 1", "'UPDATE' の位置に SELECT または DELETE"},
        Refused{"SelectColumns", "SELECT C FROM 'T.DBF' WHERE C IN ('a')", "'C' の位置に '*'"},
        Refused{"MissingWhere", "SELECT * FROM 'T.DBF'", "文の終わり の位置に WHERE"},
        Refused{"OtherOperator", "SELECT * FROM 'T.DBF' WHERE C = 'a'", "'=' は使えません"},
        Refused{"NotIn", "SELECT * FROM 'T.DBF' WHERE C NOT IN ('a')", "'NOT' の位置に IN"},
        Refused{"KeywordAsColumn", "SELECT * FROM 'T.DBF' WHERE IN ('a')", "'IN' の位置に 列名"},
        Refused{"MissingParen", "SELECT * FROM 'T.DBF' WHERE C IN 'a'", "'a' の位置に '('"},
        Refused{"EmptyInList", "DELETE FROM 'T.DBF' WHERE C IN\n(\n)",
                "3 行目 1 桁目 ')' の位置: IN の一覧が空です"},
        Refused{"TrailingComma", "SELECT * FROM 'T.DBF' WHERE C IN ('a',)",
                "')' の位置に 文字列リテラル"},
        Refused{"NumberInList", "SELECT * FROM 'T.DBF' WHERE C IN ('a', 1)",
                "'1' の位置に 文字列リテラル"},
        Refused{"MissingCloseParen", "SELECT * FROM 'T.DBF' WHERE C IN ('a'",
                "文の終わり の位置に ',' または ')'"},
        Refused{"TrailingText", "SELECT * FROM 'T.DBF' WHERE C IN ('a') OR C IN ('b')",
                "'OR' の位置に 文の終わり"},
        Refused{"Semicolon", "SELECT * FROM 'T.DBF' WHERE C IN ('a');", "';' は使えません"},
        Refused{"UnterminatedLiteral", "SELECT * FROM 'T.DBF' WHERE C IN ('a)",
                "1 行目 35 桁目から始まる文字列リテラルが閉じていません"},
        Refused{"UnterminatedName", "SELECT * FROM \"T.DBF WHERE C IN ('a')",
                "引用符付きの名前が閉じていません"},
        Refused{"EmptyTable", "SELECT * FROM '' WHERE C IN ('a')", "表名が空です"},
        Refused{"TableWithSlash", "SELECT * FROM 'sub/T.DBF' WHERE C IN ('a')", "フォルダを含める"},
        Refused{"TableWithBackslash", "SELECT * FROM 'C\\T.DBF' WHERE C IN ('a')",
                "フォルダを含める"},
        Refused{"TableWithDrive", "SELECT * FROM 'C:T.DBF' WHERE C IN ('a')", "フォルダを含める"},
        Refused{"TableDotDot", "SELECT * FROM '..' WHERE C IN ('a')", "表名に .. は使えません"},
        Refused{"TableDotDotIdentifier", "SELECT * FROM ..x WHERE C IN ('a')",
                "表名に .. は使えません"},
        Refused{"MissingTable", "SELECT * FROM WHERE C IN ('a')", "'WHERE' の位置に 表名"},
        Refused{"LiteralShownDecoded", "SELECT * FROM 'T.DBF' WHERE C IN ('\x95\x5C' '\x95\x5C')",
                "'表' の位置に ',' または ')'"}),
    [](const testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

}  // namespace
