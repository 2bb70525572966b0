// The conversion a field applies when a value is assigned to it, end to end: the value
// is set on a declared field of a table, posted, and read back from the file.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DbError.h"
#include "DbfBuilder.h"
#include "DbfTable.h"
#include "ScopedAlias.h"
#include "TAutoIncField.h"
#include "TBlobField.h"
#include "TBooleanField.h"
#include "TDateField.h"
#include "TDateTimeField.h"
#include "TFloatField.h"
#include "TIntegerField.h"
#include "TMemoField.h"
#include "TSmallintField.h"
#include "TStringField.h"
#include "TTable.h"
#include "ValueText.h"

namespace {

using db::Blob;
using db::Date;
using db::DateTime;
using db::Text;
using db::TField;
using db::Value;
using testsupport::DbfBuilder;
using testsupport::FieldDescriptor;
using testsupport::TempDir;

using MakeField = std::function<TField*(db::TComponent*, db::TTable*)>;

MakeField stringField(int size) {
    return
        [size](db::TComponent* o, db::TTable* t) { return new db::TStringField(o, t, "D", size); };
}
template <class F>
MakeField field() {
    return [](db::TComponent* o, db::TTable* t) { return new F(o, t, "D"); };
}
MakeField blobField(db::TFieldType type) {
    return
        [type](db::TComponent* o, db::TTable* t) { return new db::TBlobField(o, t, "D", 1, type); };
}

std::string show(const Value& v) {
    return std::string(db::ValueText::kindName(v)) + " " + db::ValueText::format(v);
}

struct Case {
    const char* what;
    FieldDescriptor column;  // the destination column, named D
    MakeField make;
    Value input;
    Value stored;            // expected when error is empty
    std::string error = {};  // a fragment of the expected message
};

// Level IV with memo file for the dBASE III/IV types, level 7 for I + O @.
std::uint8_t versionFor(char type) {
    return type == 'I' || type == '+' || type == 'O' || type == '@' ? 0x8C : 0x8B;
}

std::int64_t i64(std::int64_t v) { return v; }

TEST(TFieldTest, ConvertsOnAssignmentAndWritesTheConvertedValue) {
    const Date day{2024, 3, 5};
    const DateTime stamp{day, 13, 4, 5, 0};
    const std::string cp932 = "\x93\xfa\x96\x7b\x8c\xea";  // 日本語
    const std::string binary("\x00\x1a\xff\r\n\x00", 6);
    const std::vector<Case> cases = {
        // character fields: any value becomes text; too long is refused, never cut
        {"text", {"D", 'C', 13}, stringField(13), Text{cp932}, Text{cp932}},
        {"integer", {"D", 'C', 13}, stringField(13), i64(-42), Text{"-42"}},
        {"double", {"D", 'C', 13}, stringField(13), 12.5, Text{"12.5"}},
        {"whole double", {"D", 'C', 13}, stringField(13), 3.0, Text{"3"}},
        {"small double", {"D", 'C', 13}, stringField(13), 1e-7, Text{"0.0000001"}},
        {"logical", {"D", 'C', 13}, stringField(13), true, Text{"True"}},
        {"date", {"D", 'C', 13}, stringField(13), day, Text{"2024/03/05"}},
        {"date-time", {"D", 'C', 20}, stringField(20), stamp, Text{"2024/03/05 13:04:05"}},
        {"blob", {"D", 'C', 13}, stringField(13), Blob{"AB"}, Text{"AB"}},
        {"exactly the size",
         {"D", 'C', 13},
         stringField(13),
         Text{"1234567890123"},
         Text{"1234567890123"}},
        {"over the size",
         {"D", 'C', 20},
         stringField(13),
         Text{"12345678901234"},
         {},
         "フィールド D の値は無効です: 14 バイト"},
        {"over the size in cp932", {"D", 'C', 20}, stringField(5), Text{cp932}, {}, "6 バイト"},
        {"over the column", {"D", 'C', 2}, stringField(20), Text{"abc"}, {}, "D"},
        // logical
        {"logical", {"D", 'L'}, field<db::TBooleanField>(), false, false},
        {"Y", {"D", 'L'}, field<db::TBooleanField>(), Text{"y"}, true},
        {"False", {"D", 'L'}, field<db::TBooleanField>(), Text{"FALSE"}, false},
        {"other text", {"D", 'L'}, field<db::TBooleanField>(), Text{"maybe"}, {}, "'maybe'"},
        {"number", {"D", 'L'}, field<db::TBooleanField>(), i64(1), {}, "Integer"},
        // float
        {"double", {"D", 'N', 10, 2}, field<db::TFloatField>(), 12.5, 12.5},
        {"integer", {"D", 'N', 10, 2}, field<db::TFloatField>(), i64(42), 42.0},
        {"numeric text", {"D", 'N', 10, 2}, field<db::TFloatField>(), Text{" -12.25"}, -12.25},
        {"not numeric", {"D", 'N', 10, 2}, field<db::TFloatField>(), Text{"12x"}, {}, "Float"},
        {"inf", {"D", 'N', 10, 2}, field<db::TFloatField>(), Text{"inf"}, {}, "Float"},
        {"too many decimals", {"D", 'N', 10, 2}, field<db::TFloatField>(), 1.234, {}, "D"},
        {"date", {"D", 'N', 10, 2}, field<db::TFloatField>(), day, {}, "Date"},
        {"whole on I", {"D", 'I'}, field<db::TFloatField>(), 7.0, i64(7)},
        {"fraction on I", {"D", 'I'}, field<db::TFloatField>(), 7.5, {}, "7.5"},
        {"on O", {"D", 'O'}, field<db::TFloatField>(), 2.5, 2.5},
        // smallint: -32768..32767
        {"32767", {"D", 'N', 6}, field<db::TSmallintField>(), i64(32767), i64(32767)},
        {"-32768", {"D", 'N', 6}, field<db::TSmallintField>(), i64(-32768), i64(-32768)},
        {"32768",
         {"D", 'N', 6},
         field<db::TSmallintField>(),
         i64(32768),
         {},
         "フィールド D の値 32768 は範囲外です (-32768〜32767)"},
        {"-32769", {"D", 'N', 6}, field<db::TSmallintField>(), i64(-32769), {}, "範囲外"},
        {"whole double", {"D", 'N', 6}, field<db::TSmallintField>(), 12.0, i64(12)},
        {"fraction", {"D", 'N', 6}, field<db::TSmallintField>(), 12.5, {}, "整数ではありません"},
        {"32768 as text", {"D", 'N', 6}, field<db::TSmallintField>(), Text{"32768"}, {}, "範囲外"},
        {"integer text", {"D", 'N', 6}, field<db::TSmallintField>(), Text{"-5"}, i64(-5)},
        {"decimal text", {"D", 'N', 6}, field<db::TSmallintField>(), Text{"1.5"}, {}, "Smallint"},
        // integer: int32
        {"int32 max", {"D", 'N', 11}, field<db::TIntegerField>(), i64(2147483647), i64(2147483647)},
        {"beyond int32", {"D", 'N', 11}, field<db::TIntegerField>(), i64(2147483648), {}, "範囲外"},
        {"on I", {"D", 'I'}, field<db::TIntegerField>(), i64(-7), i64(-7)},
        // dates
        {"date", {"D", 'D'}, field<db::TDateField>(), day, day},
        {"date-time keeps the date", {"D", 'D'}, field<db::TDateField>(), stamp, day},
        {"YYYYMMDD", {"D", 'D'}, field<db::TDateField>(), Text{"20240305"}, day},
        {"YYYY/MM/DD", {"D", 'D'}, field<db::TDateField>(), Text{"2024/03/05"}, day},
        {"YYYY-MM-DD", {"D", 'D'}, field<db::TDateField>(), Text{"2024-03-05"}, day},
        {"no such day", {"D", 'D'}, field<db::TDateField>(), Text{"2023-02-29"}, {}, "Date"},
        {"logical", {"D", 'D'}, field<db::TDateField>(), true, {}, "Boolean"},
        {"date-time", {"D", '@'}, field<db::TDateTimeField>(), stamp, stamp},
        {"date at midnight", {"D", '@'}, field<db::TDateTimeField>(), day, DateTime{day}},
        {"text", {"D", '@'}, field<db::TDateTimeField>(), Text{"20240305"}, {}, "Text"},
        // memo and blob: the whole content, byte for byte; empty content is null
        {"memo text",
         {"D", 'M'},
         field<db::TMemoField>(),
         Text{cp932 + "\r\n" + cp932},
         Text{cp932 + "\r\n" + cp932}},
        {"memo from blob", {"D", 'M'}, field<db::TMemoField>(), Blob{"abc"}, Text{"abc"}},
        {"empty memo", {"D", 'M'}, field<db::TMemoField>(), Text{""}, Value{}},
        {"memo from number", {"D", 'M'}, field<db::TMemoField>(), i64(1), {}, "Integer"},
        {"typed binary",
         {"D", 'B'},
         blobField(db::TFieldType::ftTypedBinary),
         Blob{binary},
         Blob{binary}},
        {"binary from text",
         {"D", 'B'},
         blobField(db::TFieldType::ftBlob),
         Text{"abc"},
         Blob{"abc"}},
        {"OLE", {"D", 'G'}, blobField(db::TFieldType::ftDBaseOle), Blob{binary}, Blob{binary}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.column.type) + " " + c.what);
        TempDir dir;
        DbfBuilder(versionFor(c.column.type), {c.column}).write(dir / "DEST.DBF");
        testsupport::ScopedAlias alias("Tellarin", dir.path());
        {
            db::TComponent module;
            auto* table = new db::TTable(&module);
            table->DatabaseName = "Tellarin";
            table->TableName = "DEST.DBF";
            TField* f = c.make(&module, table);
            table->Open();
            table->Append();
            if (!c.error.empty()) {
                try {
                    f->SetValue(c.input);
                    ADD_FAILURE() << "accepted, stored " << show(f->AsValue());
                } catch (const db::DbError& e) {
                    EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
                    EXPECT_NE(std::string(e.what()).find('D'), std::string::npos) << e.what();
                }
                EXPECT_TRUE(f->IsNull()) << "a refused value left " << show(f->AsValue());
                continue;
            }
            f->SetValue(c.input);
            table->Post();
        }
        auto written = db::DbfTable::open(dir.path(), "DEST.DBF", db::DbfTable::Access::ReadOnly);
        ASSERT_EQ(written->recordCount(), 1u);
        const Value got = written->decode(0, written->readRecord(1));
        EXPECT_TRUE(got == c.stored) << "stored " << show(got) << ", expected " << show(c.stored);
    }
}

TEST(TFieldTest, BlobTypeDecidesTheColumnTypeItBindsTo) {
    const db::FieldDef b{"D", 'B', 10}, g{"D", 'G', 10}, m{"D", 'M', 10};
    db::TBlobField typed(nullptr, nullptr, "D", 1, db::TFieldType::ftTypedBinary);
    db::TBlobField plain(nullptr, nullptr, "D", db::TFieldType::ftBlob);
    db::TBlobField ole(nullptr, nullptr, "D", 1, db::TFieldType::ftDBaseOle);
    db::TMemoField memo(nullptr, nullptr, "D", 1);
    EXPECT_TRUE(typed.AcceptsColumn(b) && !typed.AcceptsColumn(g) && !typed.AcceptsColumn(m));
    EXPECT_TRUE(plain.AcceptsColumn(b) && !plain.AcceptsColumn(g));
    EXPECT_TRUE(ole.AcceptsColumn(g) && !ole.AcceptsColumn(b));
    EXPECT_TRUE(memo.AcceptsColumn(m) && !memo.AcceptsColumn(b));
    EXPECT_THROW(db::TBlobField(nullptr, nullptr, "D", 1, db::TFieldType::ftString), db::DbError);
}

TEST(TFieldTest, NumericFieldsBindByDecimalsNotWidth) {
    const db::FieldDef n60{"D", 'N', 6, 0}, n102{"D", 'N', 10, 2}, f40{"D", 'F', 4, 0},
        i{"D", 'I', 4}, c{"D", 'C', 6};
    db::TSmallintField small(nullptr, nullptr, "D");
    db::TIntegerField integer(nullptr, nullptr, "D");
    db::TFloatField real(nullptr, nullptr, "D");
    db::TAutoIncField autoinc(nullptr, nullptr, "D");
    EXPECT_TRUE(small.AcceptsColumn(n60) && small.AcceptsColumn(f40) && small.AcceptsColumn(i));
    EXPECT_FALSE(small.AcceptsColumn(n102) || small.AcceptsColumn(c));
    EXPECT_TRUE(integer.AcceptsColumn(n60) && !integer.AcceptsColumn(n102));
    EXPECT_TRUE(real.AcceptsColumn(n60) && real.AcceptsColumn(n102) && real.AcceptsColumn(i));
    EXPECT_FALSE(real.AcceptsColumn(c));
    EXPECT_TRUE(autoinc.AcceptsColumn({"D", '+', 4}) && !autoinc.AcceptsColumn(i));
}

}  // namespace
