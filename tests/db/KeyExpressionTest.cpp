// KeyExpression: dBASE expressions evaluated on the records of a small table, by a table
// of cases (value expected, or refused when evaluated), and refused expressions, each
// with what was not understood.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DbError.h"
#include "DbfBuilder.h"
#include "DbfTable.h"
#include "ExpectError.h"
#include "KeyExpression.h"

using db::DbfTable;
using db::KeyExpression;
using testsupport::Cell;
using testsupport::DbfBuilder;
using testsupport::expectThrowsWith;

namespace {

// "ャア" in cp932: both trail bytes are ASCII letters (0x61 'a', 0x41 'A').
const std::string kKana = "\x83\x61\x83\x41";
// "ａ" (full-width small a) in cp932.
const std::string kWideA = "\x82\x81";

// A cp932 table (driver 0x13, DB932JP0) of two records; the second is deleted.
class ExprTable {
  public:
    explicit ExprTable(std::uint8_t ldid = 0x13) {
        DbfBuilder b(0x03, {{"TITLE", 'C', 10},
                            {"NAME", 'C', 6},
                            {"KANA", 'C', 6},
                            {"QTY", 'N', 5},
                            {"PRICE", 'N', 7, 2},
                            {"BIG", 'N', 20},
                            {"DAY", 'D'},
                            {"DAY2", 'D'},
                            {"FLAG", 'L'},
                            {"RATE", 'F', 6, 2}});
        b.languageDriver(ldid);
        b.record({"abc", "Bob", Cell::raw(kKana + "  "), "42", "-12.35", "12345678901234567890",
                  "20000101", Cell::null(), "T", "0.10"});
        b.record({"Zed  x", "\xE9t\xE9", Cell::raw(kWideA + "    "), Cell::null(), "0.05", "0",
                  "20240229", "19991231", Cell::null(), Cell::null()},
                 true);
        b.write(dir_ / "T.DBF");
        table_ = DbfTable::open(dir_.path(), "T.DBF", DbfTable::Access::ReadOnly);
        records_ = {table_->readRecord(1), table_->readRecord(2)};
    }
    const db::TableInfo& info() const { return table_->info(); }
    const std::string& record(int n) const { return records_.at(static_cast<std::size_t>(n - 1)); }

  private:
    testsupport::TempDir dir_;
    std::unique_ptr<DbfTable> table_;
    std::vector<std::string> records_;
};

// A value as text for comparison: C its bytes in brackets, N its number with four
// decimals, D its day as YYYYMMDD through DTOS (or "blank"), L "T" or "F".
std::string shown(const KeyExpression& e, const db::ExprValue& v) {
    switch (e.type()) {
        case 'C':
            return "[" + v.text + "]";
        case 'N':
            return v.number.fixedText(4);
        case 'D':
            return v.day ? std::to_string(*v.day) : "blank";
        default:
            return v.logical ? "T" : "F";
    }
}

TEST(KeyExpression, EvaluatesAsDbaseDoes) {
    const ExprTable t;
    const struct {
        const char* expression;
        int record;
        char type;
        std::size_t width;  // C only
        std::string expected;
    } cases[] = {
        // Fields: a C field is its whole width; names are case-insensitive.
        {"TITLE", 1, 'C', 10, "[abc       ]"},
        {"title", 1, 'C', 10, "[abc       ]"},
        {"QTY", 1, 'N', 0, "42.0000"},
        {"QTY", 2, 'N', 0, "0.0000"},  // blank N is 0
        {"PRICE", 1, 'N', 0, "-12.3500"},
        {"DAY", 1, 'D', 0, "2451545"},  // 2000-01-01
        {"DAY2", 1, 'D', 0, "blank"},
        {"FLAG", 1, 'L', 0, "T"},
        {"FLAG", 2, 'L', 0, "F"},  // blank logical is .F.
        // Literals and joins; the width is the sum.
        {"'x'+[y]+\"z\"", 1, 'C', 3, "[xyz]"},
        {"TRIM(TITLE)+NAME", 1, 'C', 16, "[abcBob   ]"},
        {"TITLE-NAME", 1, 'C', 16, "[abcBob          ]"},
        {"TITLE+NAME", 1, 'C', 16, "[abc       Bob   ]"},
        // Case: ASCII letters only; cp932 trail bytes 'a' and 'A' stay as they are.
        {"UPPER(TITLE)", 1, 'C', 10, "[ABC       ]"},
        {"LOWER(NAME)", 1, 'C', 6, "[bob   ]"},
        {"UPPER(NAME+KANA)", 1, 'C', 12, "[BOB   " + kKana + "  ]"},
        {"LOWER(KANA)", 1, 'C', 6, "[" + kKana + "  ]"},
        // Trims keep the argument's width.
        {"TRIM(TITLE)", 1, 'C', 10, "[abc]"},
        {"RTRIM(TITLE)", 2, 'C', 10, "[Zed  x]"},
        {"LTRIM(STR(QTY))", 1, 'C', 10, "[42]"},
        {"ALLTRIM(' a ')", 1, 'C', 3, "[a]"},
        // Substrings: past the end gives what is there.
        {"SUBSTR(TITLE,2,3)", 1, 'C', 3, "[bc ]"},
        {"SUBSTR(TITLE,9,5)", 1, 'C', 2, "[  ]"},
        {"SUBSTR(TITLE,11)", 1, 'C', 0, "[]"},
        {"SUBSTR(TRIM(TITLE),3,5)", 1, 'C', 5, "[c]"},
        {"SUBSTR(TRIM(TITLE),7)", 1, 'C', 4, "[]"},
        {"SUBSTR(KANA,3,2)", 1, 'C', 2, "[\x83\x41]"},
        {"LEFT(NAME,2)", 1, 'C', 2, "[Bo]"},
        {"LEFT(NAME,9)", 1, 'C', 6, "[Bob   ]"},
        {"RIGHT(TRIM(NAME),2)", 1, 'C', 2, "[ob]"},
        {"RIGHT(KANA,4)", 1, 'C', 4, "[\x83\x41  ]"},
        // STR: default width 10, rounding half away from zero, asterisks when the whole
        // part does not fit; exact beyond a double's 15 digits.
        {"STR(QTY)", 1, 'C', 10, "[        42]"},
        {"STR(QTY,3)", 1, 'C', 3, "[ 42]"},
        {"STR(PRICE,8,1)", 1, 'C', 8, "[   -12.4]"},
        {"STR(PRICE,6,2)", 1, 'C', 6, "[-12.35]"},
        {"STR(PRICE,7,3)", 1, 'C', 7, "[-12.350]"},
        {"STR(2.5)", 1, 'C', 10, "[         3]"},
        {"STR(-2.5)", 1, 'C', 10, "[        -3]"},
        {"STR(0.125,5,2)", 1, 'C', 5, "[ 0.13]"},
        {"STR(PRICE,4,1)", 2, 'C', 4, "[ 0.1]"},
        {"STR(QTY,1)", 1, 'C', 1, "[*]"},
        {"STR(BIG)", 1, 'C', 10, "[**********]"},
        {"STR(BIG,20)", 1, 'C', 20, "[12345678901234567890]"},
        {"STR(BIG+1,20)", 1, 'C', 20, "[12345678901234567891]"},
        {"STR(0.1+0.2,19,17)", 1, 'C', 19, "[0.30000000000000000]"},
        // Dates.
        {"DTOS(DAY)", 1, 'C', 8, "[20000101]"},
        {"DTOS(DAY2)", 1, 'C', 8, "[        ]"},
        {"DTOS(DAY+31)", 1, 'C', 8, "[20000201]"},
        {"DTOS(DAY-1)", 1, 'C', 8, "[19991231]"},
        {"DTOS(1+DAY)", 2, 'C', 8, "[20240301]"},
        {"DAY-DAY2", 2, 'N', 0, "8826.0000"},
        // Numbers.
        {"QTY+1", 1, 'N', 0, "43.0000"},
        {"PRICE-QTY", 1, 'N', 0, "-54.3500"},
        {"-QTY+ +1", 1, 'N', 0, "-41.0000"},
        {"(QTY-2)-(1-PRICE)", 1, 'N', 0, "26.6500"},
        // Logicals and comparisons (strings: SET EXACT OFF, a begins with b).
        {"DELETED()", 1, 'L', 0, "F"},
        {"DELETED()", 2, 'L', 0, "T"},
        {".NOT. DELETED()", 2, 'L', 0, "F"},
        {"!FLAG .OR. QTY = 42", 1, 'L', 0, "T"},
        {"PRICE < 0 .AND. FLAG", 1, 'L', 0, "T"},
        {".NOT. QTY > 40 .AND. .T.", 1, 'L', 0, "F"},
        {"NAME = 'Bo'", 1, 'L', 0, "T"},
        {"NAME = ''", 1, 'L', 0, "T"},
        {"'Bo' = NAME", 1, 'L', 0, "F"},
        {"NAME # 'Bob'", 1, 'L', 0, "F"},
        {"NAME <> 'Bx'", 1, 'L', 0, "T"},
        {"NAME != 'B'", 1, 'L', 0, "F"},
        {"NAME == 'Bob   '", 1, 'L', 0, "T"},
        {"NAME == 'Bxb   '", 1, 'L', 0, "F"},
        {"TITLE < 'abd'", 1, 'L', 0, "T"},
        {"TITLE >= 'abd'", 1, 'L', 0, "F"},
        {"KANA > 'z'", 1, 'L', 0, "T"},  // unsigned bytes: 0x83 after 'z'
        {"PRICE <= -12.35", 1, 'L', 0, "T"},
        {"DAY2 > DAY", 2, 'L', 0, "F"},
        {"QTY = 42.000", 1, 'L', 0, "T"},
        // A blank date equals a blank date and no day.
        {"DAY2 = DAY2", 1, 'L', 0, "T"},
        {"DAY2 == DAY2", 1, 'L', 0, "T"},
        {"DAY = DAY2", 1, 'L', 0, "F"},
        {"DAY2 <> DAY", 1, 'L', 0, "T"},
        {"DAY2 # DAY2", 1, 'L', 0, "F"},
        {"DAY2 != DAY", 2, 'L', 0, "T"},
        // EMPTY: blanks, 0, a blank date, .F.
        {"EMPTY(DAY2)", 1, 'L', 0, "T"},
        {"EMPTY(DAY2)", 2, 'L', 0, "F"},
        {"EMPTY(TITLE)", 1, 'L', 0, "F"},
        {"EMPTY(SUBSTR(TITLE,5,3))", 1, 'L', 0, "T"},
        {"EMPTY('')", 1, 'L', 0, "T"},
        {"EMPTY(QTY)", 2, 'L', 0, "T"},
        {"EMPTY(PRICE)", 2, 'L', 0, "F"},
        {"EMPTY(FLAG)", 1, 'L', 0, "F"},
        {"EMPTY(FLAG)", 2, 'L', 0, "T"},
        {".NOT. EMPTY(DAY2) .AND. DAY2 < DAY", 2, 'L', 0, "T"},
        // IIF: the branch the condition takes (the other is not evaluated).
        {"IIF(FLAG, 'yes', 'no ')", 1, 'C', 3, "[yes]"},
        {"IIF(FLAG, 'yes', 'no ')", 2, 'C', 3, "[no ]"},
        {"IIF(QTY > 40, QTY, PRICE)", 2, 'N', 0, "0.0500"},
        {"IIF(DELETED(), NAME, LEFT(TITLE,6))", 1, 'C', 6, "[abc   ]"},
        {"DTOS(IIF(FLAG, DAY, DAY2))", 2, 'C', 8, "[19991231]"},
        {"IIF(EMPTY(DAY2), 'none    ', DTOS(DAY2+1))", 1, 'C', 8, "[none    ]"},
        {"STR(IIF(FLAG, 1, 0), 1)", 1, 'C', 1, "[1]"},
        {"IIF(FLAG, .F., .T.)", 2, 'L', 0, "T"},
        // VAL: the number the text begins with, after blanks; 0 when there is none.
        {"VAL('  12.50')", 1, 'N', 0, "12.5000"},
        {"VAL('-3abc')", 1, 'N', 0, "-3.0000"},
        {"VAL('+8 ')", 1, 'N', 0, "8.0000"},
        {"VAL('.5')", 1, 'N', 0, "0.5000"},
        {"VAL(' -12. ')", 1, 'N', 0, "-12.0000"},
        {"VAL('12/31')", 1, 'N', 0, "12.0000"},
        {"VAL('007')", 1, 'N', 0, "7.0000"},
        {"VAL(TITLE)", 1, 'N', 0, "0.0000"},
        {"VAL('')", 1, 'N', 0, "0.0000"},
        {"VAL('   ')", 1, 'N', 0, "0.0000"},
        {"VAL(STR(QTY))+1", 1, 'N', 0, "43.0000"},
        {"VAL(KANA)", 1, 'N', 0, "0.0000"},
        // * and / on exact decimals, above + and -, below unary minus.
        {"QTY*2", 1, 'N', 0, "84.0000"},
        {"PRICE*QTY", 1, 'N', 0, "-518.7000"},
        {"1+QTY*2", 1, 'N', 0, "85.0000"},
        {"(1+QTY)*2", 1, 'N', 0, "86.0000"},
        {"-QTY*-2", 1, 'N', 0, "84.0000"},
        {"QTY/8", 1, 'N', 0, "5.2500"},
        {"QTY/4/2", 1, 'N', 0, "5.2500"},
        {"PRICE/-5", 1, 'N', 0, "2.4700"},
        {"QTY/0.001", 1, 'N', 0, "42000.0000"},
        {"1/1024", 1, 'N', 0, "0.0010"},
        {"STR(1/1024,12,10)", 1, 'C', 12, "[0.0009765625]"},
        {"QTY*0", 1, 'N', 0, "0.0000"},
        {"BIG*0", 1, 'N', 0, "0.0000"},
        {"QTY*QTY*QTY", 1, 'N', 0, "74088.0000"},
        {"QTY*VAL(STR(RATE,4,2))", 1, 'N', 0, "4.2000"},  // through text, a decimal again
        {"STR(PRICE*3,8,2)", 1, 'C', 8, "[  -37.05]"},
        {"0.1*3 = 0.3", 1, 'L', 0, "T"},
        {"QTY*1000000000/1000000000", 1, 'N', 0, "42.0000"},
        // $: the left string held in the right one, trailing blanks and all.
        {"'b' $ TITLE", 1, 'L', 0, "T"},
        {"'abd' $ TITLE", 1, 'L', 0, "F"},
        {"'c   ' $ TITLE", 1, 'L', 0, "T"},
        {"'c          ' $ TITLE", 1, 'L', 0, "F"},
        {"TRIM(NAME) $ 'xBobx'", 1, 'L', 0, "T"},
        {"'\x83\x41' $ KANA", 1, 'L', 0, "T"},
        {"'x' $ TITLE .OR. FLAG", 2, 'L', 0, "T"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.expression) + " on record " + std::to_string(c.record));
        const KeyExpression e = KeyExpression::compile(c.expression, t.info());
        ASSERT_EQ(e.type(), c.type);
        EXPECT_EQ(e.width(), c.width);
        const db::ExprValue v = e.evaluate(t.record(c.record), c.record);
        if (c.type == 'D' && v.day) {
            const KeyExpression dtos =
                KeyExpression::compile("DTOS(" + std::string(c.expression) + ")", t.info());
            EXPECT_EQ(std::to_string(*v.day), c.expected)
                << dtos.evaluate(t.record(c.record), c.record).text;
        } else {
            EXPECT_EQ(shown(e, v), c.expected);
        }
        EXPECT_LE(v.text.size(), e.width());
    }
}

// RECNO() is the number the record is evaluated as, whatever its bytes: the same record
// bytes give another value as another record.
TEST(KeyExpression, RecnoIsTheRecordsNumber) {
    const ExprTable t;
    const struct {
        const char* expression;
        int record;
        std::uint32_t recno;
        char type;
        std::size_t width;  // C only
        std::string expected;
    } cases[] = {
        {"RECNO()", 1, 1, 'N', 0, "1.0000"},
        {"RECNO()", 1, 300000, 'N', 0, "300000.0000"},
        {"RECNO()", 2, 4294967295U, 'N', 0, "4294967295.0000"},
        {"STR(RECNO())", 1, 42, 'C', 10, "[        42]"},
        {"STR(RECNO(),7)", 1, 42, 'C', 7, "[     42]"},
        {"STR(RECNO(),3)", 1, 1000, 'C', 3, "[***]"},
        {"LTRIM(STR(RECNO()))+NAME", 1, 7, 'C', 16, "[7Bob   ]"},
        {"RECNO()*2+1", 1, 21, 'N', 0, "43.0000"},
        {"RECNO()/4", 1, 10, 'N', 0, "2.5000"},
        {"RECNO() > 100", 1, 100, 'L', 0, "F"},
        {"RECNO() > 100", 1, 101, 'L', 0, "T"},
        {"RECNO() = 2 .AND. DELETED()", 2, 2, 'L', 0, "T"},
        {"IIF(RECNO() < 3, 'a', 'b')", 1, 3, 'C', 1, "[b]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.expression) + " as record " + std::to_string(c.recno));
        const KeyExpression e = KeyExpression::compile(c.expression, t.info());
        ASSERT_EQ(e.type(), c.type);
        EXPECT_EQ(e.width(), c.width);
        EXPECT_EQ(shown(e, e.evaluate(t.record(c.record), c.recno)), c.expected);
    }
    // Without a record number there is nothing to give: refused, never taken for 0.
    expectThrowsWith([&] { KeyExpression::compile("RECNO()", t.info()).evaluate(t.record(1), 0); },
                     "式 \"RECNO()\" の値を求められません: レコード番号が与えられていません");
}

// What dBASE might compute differently is refused when evaluated, naming the expression.
TEST(KeyExpression, RefusesValuesDbaseMightComputeDifferently) {
    const ExprTable t;
    const struct {
        const char* expression;
        int record;
        const char* reason;
    } cases[] = {
        {"SUBSTR(KANA,2,2)", 1, "2 バイト文字の途中"},  // would start on a trail byte
        {"LEFT(KANA,1)", 1, "2 バイト文字の途中"},
        {"RIGHT(KANA,5)", 1, "2 バイト文字の途中"},
        {"UPPER(KANA)", 2, "全角の英字 (0x82 0x81)"},
        {"STR(PRICE,5,2)", 1, "小数部ごとは収まりません"},
        {"STR(-0.001,5,2)", 1, "丸めで 0"},
        {"NAME == 'Bob'", 1, "末尾の空白だけ"},
        {"TRIM(NAME) = 'Bob  '", 1, "右辺が左辺より長く"},
        {"TITLE > 'ab'", 1, "先頭部分"},
        // A blank date: where it lies among the days, and what it gives in arithmetic,
        // are not established.
        {"DAY < DAY2", 1, "空の日付は大小 (<) を比べられません"},
        {"DAY2 >= DAY", 1, "空の日付は大小 (>=) を比べられません"},
        {"DTOS(DAY2+1)", 1, "空の日付は日付の計算に使えません"},
        {"DAY-DAY2", 1, "空の日付は日付の計算に使えません"},
        {"EMPTY(' \t')", 1, "タブ、改行か NUL"},
        // Digits beyond every SET PRECISION, and division by zero.
        {"QTY/0", 1, "0 で割ることになります"},
        {"QTY/(QTY-42)", 1, "0 で割ることになります"},
        {"1/3", 1, "商 1 / 3 が有効数字 10 桁で割り切れません"},
        {"PRICE/7", 1, "商 -12.35 / 7 が有効数字 10 桁で割り切れません"},
        {"BIG*1", 1, "積 12345678901234567890 の有効数字が 10 桁を越えます"},
        {"STR(123456*654321,20)", 1, "積 80779853376 の有効数字が 10 桁を越えます"},
        {"VAL('12345678901')", 1, "VAL の値 12345678901 の有効数字が 10 桁を越えます"},
        // VAL's readings that differ: an exponent, blanks inside, a lone sign.
        {"VAL('1E3')", 1, "数の後ろの読み方"},
        {"VAL('12 34')", 1, "数の後ろの読み方"},
        {"VAL('1.2.3')", 1, "数の後ろの読み方"},
        {"VAL('1,5')", 1, "数の後ろの読み方"},
        {"VAL('-')", 1, "数に数字がありません"},
        // $ with an empty left side, or matching only inside a double-byte character.
        {"'' $ TITLE", 1, "演算子 $ の左辺が空の文字列です"},
        {"TRIM(DTOS(DAY2)) $ TITLE", 1, "演算子 $ の左辺が空の文字列です"},
        {"'a' $ KANA", 1, "2 バイト文字の途中にだけ現れます"},
        {"'\x41 ' $ KANA", 1, "2 バイト文字の途中にだけ現れます"},
        {"DTOS(DAY+0.5)", 1, "整数の日数"},
        {"DTOS(DAY+3000000)", 1, "9999 年の外"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        const KeyExpression e = KeyExpression::compile(c.expression, t.info());
        expectThrowsWith([&] { e.evaluate(t.record(c.record), c.record); }, c.reason);
        expectThrowsWith([&] { e.evaluate(t.record(c.record), c.record); },
                         "式 \"" + std::string(c.expression) + "\" の値を求められません");
    }
    // A record shorter than the table's is refused, not read past its end.
    const KeyExpression title = KeyExpression::compile("TITLE", t.info());
    expectThrowsWith([&] { title.evaluate(t.record(1).substr(0, 5), 1); }, "記録が短すぎます");
}

TEST(KeyExpression, FieldBytesThatAreNoValueAreRefused) {
    testsupport::TempDir dir;
    DbfBuilder b(0x03, {{"QTY", 'N', 5}, {"DAY", 'D'}, {"FLAG", 'L'}});
    b.record({Cell::raw("1x2  "), Cell::raw("20230230"), Cell::raw("X")});
    b.write(dir / "T.DBF");
    auto table = DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadOnly);
    const std::string record = table->readRecord(1);
    const struct {
        const char* expression;
        const char* reason;
    } cases[] = {
        {"QTY", "フィールド QTY の値 \"1x2\" は数値ではありません"},
        {"DAY", "フィールド DAY の値 \"20230230\" は日付ではありません"},
        {"FLAG", "フィールド FLAG の値は論理値ではありません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        const KeyExpression e = KeyExpression::compile(c.expression, table->info());
        expectThrowsWith([&] { e.evaluate(record, 1); }, c.reason);
    }
}

// In a single-byte code page, case mapping of bytes above 0x7F follows the language
// driver, and string order its collation: both refused; ASCII still maps.
TEST(KeyExpression, SingleByteTablesRefuseWhatTheirDriverDecides) {
    const ExprTable t(0x57);  // cp1252, DBWINUS0
    const KeyExpression upper = KeyExpression::compile("UPPER(NAME)", t.info());
    EXPECT_EQ(upper.evaluate(t.record(1), 1).text, "BOB   ");
    expectThrowsWith([&] { upper.evaluate(t.record(2), 2); }, "0xE9");
    expectThrowsWith([&] { KeyExpression::compile("TITLE < 'x'", t.info()); }, "照合順序");
    EXPECT_TRUE(KeyExpression::compile("TITLE = 'ab'", t.info()).evaluate(t.record(1), 1).logical);
    // $ compares bytes, whatever the driver: no case or collation is involved.
    EXPECT_TRUE(KeyExpression::compile("'\xE9' $ NAME", t.info()).evaluate(t.record(2), 2).logical);
    // The same driver-less question for a cp932 table with the DB932JP1 driver.
    const ExprTable jp1(0x56);
    expectThrowsWith([&] { KeyExpression::compile("TITLE < 'x'", jp1.info()); }, "照合順序");
}

TEST(KeyExpression, RefusesWhatItDoesNotUnderstand) {
    const ExprTable t;
    const struct {
        const char* expression;
        const char* reason;
    } cases[] = {
        {"FOO(TITLE)", "関数 FOO は扱えません"},
        {"DTOC(DAY)", "関数 DTOC は扱えません (値が日付の書式 (SET DATE, SET CENTURY) に依るため)"},
        {"CTOD('01/02/03')", "関数 CTOD は扱えません (値が日付の書式"},
        {"DATE()", "関数 DATE は扱えません (値が今日の日付か時刻に依るため)"},
        {"RECNO(1)", "関数 RECNO の引数の数が違います (0 個のところ 1 個)"},
        {"NOPE", "フィールド NOPE が表にありません"},
        {"T->TITLE", "別名付きの項目 T->"},
        {"TITLE*2", "演算子 * の型が合いません (文字型と数値型)"},
        {"DAY/2", "演算子 / の型が合いません (日付型と数値型)"},
        {"QTY $ TITLE", "演算子 $ の型が合いません (数値型と文字型)"},
        {"QTY**2", "演算子 ** は扱えません"},
        {"QTY^2", "演算子 ^ は扱えません"},
        {"'a' $ TITLE $ NAME", "式の後ろの位置 13 の $ が分かりません"},
        {"IIF(FLAG, 'a')", "関数 IIF の引数の数が違います (3 個のところ 2 個)"},
        {"IIF(QTY, 1, 2)", "関数 IIF の 1 番目の引数は論理型でなければなりません (数値型です)"},
        {"IIF(FLAG, 'a', 1)", "関数 IIF の 2 番目と 3 番目の引数の型が違います (文字型と数値型)"},
        {"RATE*3", "演算子 * は F フィールドの値には使えません (dBASE は 2 進の浮動小数点"},
        {"QTY/(RATE+1)", "演算子 / は F フィールドの値には使えません"},
        {"IIF(FLAG, RATE, 0)*2", "演算子 * は F フィールドの値には使えません"},
        {"IIF(FLAG, 'a', 'bc')",
         "関数 IIF の 2 番目と 3 番目の引数の幅が違います (1 バイトと 2 バイト"},
        {"VAL(QTY)", "関数 VAL の 1 番目の引数は文字型でなければなりません"},
        {"EMPTY()", "関数 EMPTY の引数の数が違います (1 個のところ 0 個)"},
        {"TITLE+QTY", "演算子 + の型が合いません (文字型と数値型)"},
        {"QTY-TITLE", "演算子 - の型が合いません (数値型と文字型)"},
        {"DAY+DAY", "演算子 + の型が合いません (日付型と日付型)"},
        {"FLAG = .T.", "演算子 = の型が合いません (論理型と論理型)"},
        {"QTY .AND. FLAG", "演算子 .AND. の型が合いません"},
        {".NOT. QTY", "演算子 .NOT. には論理型が要ります (数値型です)"},
        {"-TITLE", "単項の - には数値型が要ります"},
        {"UPPER(QTY)", "関数 UPPER の 1 番目の引数は文字型でなければなりません (数値型です)"},
        {"UPPER(TITLE,NAME)", "関数 UPPER の引数の数が違います (1 個のところ 2 個)"},
        {"SUBSTR(TITLE)", "関数 SUBSTR の引数の数が違います (2 から 3 個のところ 1 個)"},
        {"SUBSTR(TITLE,QTY,2)", "2 番目の引数は 1 から 255 の整数の定数"},
        {"SUBSTR(TITLE,0)", "2 番目の引数は 1 から 255 の整数の定数"},
        {"LEFT(TITLE,1.5)", "整数の定数"},
        {"STR(QTY,0)", "1 から 255 の整数の定数"},
        {"STR(QTY,5,6)", "3 番目の引数は 0 から 5 の整数の定数"},
        {"DTOS(TITLE)", "日付型でなければなりません"},
        {"DELETED(TITLE)", "関数 DELETED の引数の数が違います"},
        {"(TITLE", ") のあるべき式が途中で終わっています"},
        {"TITLE NAME", "式の後ろの位置 7 の NAME が分かりません"},
        {"UPPER(TITLE", ") のあるべき式が途中で終わっています"},
        {"'abc", "位置 1 の文字列が閉じていません"},
        {"", "式が空です"},
        {"TITLE + ", "式が途中で終わっています"},
        {".X. .AND. FLAG", ". で始まる語は扱えません"},
        {"TITLE ; NAME", "位置 7 の文字 (;) は扱えません"},
        {"1.2.3", "数 1.2.3 が分かりません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        expectThrowsWith([&] { KeyExpression::compile(c.expression, t.info()); }, c.reason);
        expectThrowsWith([&] { KeyExpression::compile(c.expression, t.info()); },
                         "式 \"" + std::string(c.expression) + "\" は扱えません: ");
    }
}

// In another double-byte code page, whose characters are not walked, $ is refused.
TEST(KeyExpression, OtherDoubleByteTablesRefuseContainment) {
    const ExprTable gbk(0x4D);  // cp936
    expectThrowsWith([&] { KeyExpression::compile("'a' $ TITLE", gbk.info()); },
                     "文字コード cp936 の表では演算子 $ は扱えません");
}

// A function's result calls DELETED() when one of its arguments does, so that a FOR
// condition such as IIF(DELETED(), ...) is known to change when a record is deleted.
TEST(KeyExpression, DeletedIsSeenThroughFunctionsAndOperators) {
    const ExprTable t;
    const struct {
        const char* expression;
        bool usesDeleted;
    } cases[] = {
        {"IIF(DELETED(), 'D', 'L') = 'L'", true},
        {"STR(IIF(.NOT. DELETED(), 1, 0), 1) = '1'", true},
        {"EMPTY(IIF(DELETED(), DAY, DAY2))", true},
        {"QTY * IIF(DELETED(), 0, 1) > 0", true},
        {"IIF(FLAG, 'D', 'L') = 'L'", false},
        {"UPPER(TITLE) = 'A'", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(KeyExpression::compile(c.expression, t.info()).usesDeleted(), c.usesDeleted);
    }
}

// A cp932 string literal whose trail byte is ']' does not end a [...] literal early.
TEST(KeyExpression, Cp932LiteralsKeepTheirTrailBytes) {
    const ExprTable t;
    const std::string so = "\x83\x5D";  // "ソ": trail byte 0x5D is ']'
    const KeyExpression e = KeyExpression::compile("[" + so + "]+TRIM(NAME)", t.info());
    EXPECT_EQ(e.width(), 8u);
    EXPECT_EQ(e.evaluate(t.record(1), 1).text, so + "Bob");
}

}  // namespace
