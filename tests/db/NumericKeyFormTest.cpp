// The digit count in byte 1 of an N key is written differently by each program that
// writes MDX indexes: dBASE the field's width, xbase64 the value's digits, TDbf the
// significant digits rounded up to even. The engine's appends take the form of the tag's
// keys, so that one value never stands in a tag in two byte forms (which a program
// ordering equal keys by their bytes puts out of record order), and a tag that already
// holds two forms is refused, named as such.
//
// The keys of the other programs are laid out here by hand, apart from the engine's
// encoder, and Perl's XBase::Index reads back what the engine wrote.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "DbfBuilder.h"
#include "DbfTable.h"
#include "ExpectError.h"
#include "IndexFixture.h"
#include "IndexKey.h"
#include "MdxFileBuilder.h"
#include "MdxIndex.h"
#include "OracleSkip.h"
#include "PerlMdx.h"
#include "PutLittleEndian.h"

namespace {

using db::DbfTable;
using db::IndexKey;
using testsupport::expectThrowsWith;

constexpr int kWidth = 6;  // AMT is N(6)

// A writer's digit count for the integer v keyed from an N(6) field.
using CountOf = int (*)(long long v);
std::string digitsOf(long long v) { return v == 0 ? "" : std::to_string(v < 0 ? -v : v); }
int widthCount(long long) { return kWidth; }
int xbase64Count(long long v) { return static_cast<int>(digitsOf(v).size()); }
int tdbfCount(long long v) {
    std::string d = digitsOf(v);
    while (!d.empty() && d.back() == '0') d.pop_back();
    return static_cast<int>((d.size() + 1) / 2 * 2);
}

// The 12-byte N key of the integer v with digit count count: 0x34 + its digits, the count
// (shifted, with 1 and the sign bit), its digits two to a byte.
std::string bcd(long long v, int count) {
    const std::string digits = digitsOf(v);
    std::string key(12, '\0');
    key[0] = static_cast<char>(0x34 + digits.size());
    key[1] = static_cast<char>(count << 2 | 1 | (v < 0 ? 0x80 : 0));
    for (std::size_t i = 0; i < digits.size(); ++i)
        key[2 + i / 2] = static_cast<char>(static_cast<unsigned char>(key[2 + i / 2]) |
                                           (digits[i] - '0') << (i % 2 == 0 ? 4 : 0));
    return key;
}

const std::vector<testsupport::FieldDescriptor> kColumns = {{"ID", 'C', 4}, {"AMT", 'N', 6}};

// A table T.DBF of records with the amounts given, its byte 28 set for an index.
std::filesystem::path tableOf(const testsupport::TempDir& dir, const std::vector<long long>& amts) {
    testsupport::DbfBuilder b(0x03, kColumns);
    for (std::size_t i = 0; i < amts.size(); ++i) {
        const std::string amt = std::to_string(amts[i]);
        b.record({"A" + std::to_string(i + 1), std::string(kWidth - amt.size(), ' ') + amt});
    }
    auto table = b.write(dir / "T.DBF");
    std::string bytes = testsupport::readFileBytes(table);
    bytes[28] = 1;
    testsupport::writeFileBytes(table, bytes);
    return table;
}

// T.MDX beside the table, its tag AMT holding (key, record) as given (an ID tag beside it
// as the engine keys it), as another program left it.
void seedIndex(const std::filesystem::path& table,
               const std::vector<db::MdxIndex::Entry>& amtEntries) {
    const auto mdx = std::filesystem::path(table).replace_extension(".MDX");
    db::MdxIndex::create(
        mdx, "T", 0,
        {{"ID", "ID", "", 'C', 4, false, false}, {"AMT", "AMT", "", 'N', 12, false, false}});
    db::MdxIndex index = db::MdxIndex::openForUpdate(mdx);
    std::vector<db::MdxIndex::Entry> ids;
    for (const auto& e : amtEntries) {
        std::string id = "A" + std::to_string(e.record);
        ids.push_back({id + std::string(4 - id.size(), ' '), e.record});
    }
    index.apply(index.planInsert({{"ID", ids}, {"AMT", amtEntries}}));
}

// The AMT entries of amounts (record i + 1 holding amts[i]) with count's digit counts,
// as Perl lists a tag: by value, then record.
std::string listing(const std::vector<long long>& amts, CountOf count) {
    std::vector<std::pair<long long, std::uint32_t>> order;
    for (std::size_t i = 0; i < amts.size(); ++i)
        order.emplace_back(amts[i], static_cast<std::uint32_t>(i + 1));
    std::sort(order.begin(), order.end());
    std::string out;
    for (const auto& [v, r] : order)
        out += std::to_string(r) + "\t" + testsupport::hexBytes(bcd(v, count(v))) + "\n";
    return out;
}

std::string filesOf(const testsupport::TempDir& dir) {
    return testsupport::readFileBytes(dir / "T.DBF") + testsupport::readFileBytes(dir / "T.MDX");
}

void appendAmounts(const testsupport::TempDir& dir, const std::vector<long long>& amts) {
    auto t = DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite);
    std::vector<std::vector<db::Value>> rows;
    for (std::size_t i = 0; i < amts.size(); ++i)
        rows.push_back({db::Text{"B" + std::to_string(i)}, std::int64_t{amts[i]}});
    t->appendRows(rows);
}

}  // namespace

// A tag seeded in each writer's form, appended to by the engine with values equal to some
// it holds and new ones (zero, a negative, trailing zeros, the field's full width): every
// key of the tag, old and new, is in the seed's form, where Perl reads it.
TEST(NumericKeyForm, AppendsWriteTheDigitCountOfTheTagsKeys) {
    const std::vector<long long> seeded = {300, 0, 1000, 45, 300, 120};
    const std::vector<long long> appended = {300, 0, 7, 1000, -45, 999999, 120, 3000};
    std::vector<long long> all = seeded;
    all.insert(all.end(), appended.begin(), appended.end());
    const std::tuple<const char*, CountOf, IndexKey::DigitCount> forms[] = {
        {"field width (dBASE)", widthCount, IndexKey::DigitCount::FieldWidth},
        {"value digits (xbase64)", xbase64Count, IndexKey::DigitCount::ValueDigits},
        {"even significant digits (TDbf)", tdbfCount, IndexKey::DigitCount::EvenDigits},
    };
    for (const auto& [what, count, form] : forms) {
        SCOPED_TRACE(what);
        testsupport::TempDir dir;
        const auto table = tableOf(dir, seeded);
        std::vector<db::MdxIndex::Entry> entries;
        for (std::size_t i = 0; i < seeded.size(); ++i)
            entries.push_back(
                {bcd(seeded[i], count(seeded[i])), static_cast<std::uint32_t>(i + 1)});
        seedIndex(table, entries);

        appendAmounts(dir, appended);

        testsupport::expectIndexMatchesTable(table, form);
        SKIP_WITHOUT_ORACLE("Perl's XBase");
        EXPECT_EQ(testsupport::perlMdxByTag(dir / "T.MDX").at("AMT"), listing(all, count));
    }
}

// An empty tag takes dBASE's form: the field's width, for every value.
TEST(NumericKeyForm, AnEmptyTagTakesTheFieldWidth) {
    testsupport::TempDir dir;
    const auto table = tableOf(dir, {});
    seedIndex(table, {});
    appendAmounts(dir, {0, 5, 300, -45});
    SKIP_WITHOUT_ORACLE("Perl's XBase");
    EXPECT_EQ(testsupport::perlMdxByTag(dir / "T.MDX").at("AMT"),
              listing({0, 5, 300, -45}, widthCount));
}

// Keys of two forms in the leaves the form is read from: no one form fits, and the append
// is refused, naming the tag and the cause, with every file as it was.
TEST(NumericKeyForm, ATagWhoseKeysMixFormsIsRefusedAsSuch) {
    testsupport::TempDir dir;
    const auto table = tableOf(dir, {300, 45, 1000});
    seedIndex(table, {{bcd(45, widthCount(45)), 2},
                      {bcd(300, xbase64Count(300)), 1},
                      {bcd(1000, widthCount(1000)), 3}});
    const std::string before = filesOf(dir);
    for (const long long v : {300LL, 77LL}) {
        SCOPED_TRACE(v);
        expectThrowsWith([&] { appendAmounts(dir, {v}); }, "タグ AMT に追加できません");
        expectThrowsWith([&] { appendAmounts(dir, {v}); },
                         "桁数 (キーの 2 バイト目) の書き方が違う");
        EXPECT_EQ(filesOf(dir), before);
    }
}

// A middle leaf (the form is read from the first and last) holding one value in two byte
// forms: out of record order as a program ordering equal keys by their bytes leaves them,
// the append walking through it is refused naming equal values in two forms (not another
// collation); in record order, a new equal key beside the other form's is refused too. The
// structure check names both.
TEST(NumericKeyForm, EqualValuesInTwoByteFormsAreNamedWhereMet) {
    testsupport::MdxFileBuilder::Tag tag;
    tag.name = "AMT";
    tag.expression = "AMT";
    tag.keyType = 'N';
    tag.keyLength = 12;
    tag.headerPage = 4;
    tag.rootPage = 6;
    const auto width = [](long long v) { return bcd(v, widthCount(v)); };
    const struct {
        const char* what;
        std::vector<testsupport::MdxFileBuilder::Entry> middle;
        long long appended;
        const char* refusal;
    } cases[] = {
        {"equal values by their bytes, out of record order",
         {{bcd(300, xbase64Count(300)), 5}, {width(300), 2}, {width(400), 4}},
         350,
         "同じ値のキーが二通りのバイトの形で書かれ"},
        {"equal values in record order, a new equal key",
         {{width(300), 2}, {bcd(300, xbase64Count(300)), 5}, {width(400), 4}},
         300,
         "同じ値のキー (レコード 5) が別のバイトの形で書かれています"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        tableOf(dir, {10, 300, 20, 400, 300, 900});
        testsupport::MdxFileBuilder b;
        b.tag(tag)
            .leaf(tag, 8, {{width(10), 1}, {width(20), 3}})
            .leaf(tag, 10, c.middle)
            .leaf(tag, 12, {{width(900), 6}})
            .inner(tag, 6, {8, 10, 12}, {width(20), width(400)});
        std::string mdx = b.bytes();
        testsupport::put32(mdx, 32, static_cast<std::uint32_t>(mdx.size() / 512));
        testsupport::writeFileBytes(dir / "T.MDX", mdx);

        expectThrowsWith([&] { appendAmounts(dir, {c.appended}); }, c.refusal);
        expectThrowsWith([&] { appendAmounts(dir, {c.appended}); }, "タグ AMT");
        EXPECT_EQ(testsupport::readFileBytes(dir / "T.MDX"), mdx);

        std::string problems;
        for (const std::string& p : db::MdxIndex::open(dir / "T.MDX").check()) problems += p + "\n";
        EXPECT_NE(problems.find("その前の項目と同じ値で別のバイトの形です"), std::string::npos)
            << problems;
    }
}

// Which forms a stored key fits: each writer's own, and more than one where they give the
// same bytes (zero; a value as wide as its field); none for a key that is not BCD.
TEST(NumericKeyForm, AKeyFitsTheFormsThatGiveItsBytes) {
    using F = IndexKey::DigitCount;
    std::string notBcd = bcd(300, 6);
    notBcd[3] = '\x0A';
    const struct {
        const char* what;
        std::string key;
        int fieldWidth;
        std::vector<F> fits;
    } cases[] = {
        {"300 by dBASE", bcd(300, widthCount(300)), kWidth, {F::FieldWidth}},
        {"300 by xbase64", bcd(300, xbase64Count(300)), kWidth, {F::ValueDigits}},
        {"300 by TDbf", bcd(300, tdbfCount(300)), kWidth, {F::EvenDigits}},
        {"-45 by xbase64", bcd(-45, xbase64Count(-45)), kWidth, {F::ValueDigits, F::EvenDigits}},
        {"zero by xbase64 or TDbf", bcd(0, 0), kWidth, {F::ValueDigits, F::EvenDigits}},
        {"6549 in an N(4) field", bcd(6549, 4), 4, {F::FieldWidth, F::ValueDigits, F::EvenDigits}},
        {"a key of 11 bytes", bcd(300, 6).substr(0, 11), kWidth, {}},
        {"a nibble above 9", notBcd, kWidth, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<F> fits;
        for (const F form : IndexKey::kDigitCounts)
            if (IndexKey::hasDigitCount(c.key, form, c.fieldWidth)) fits.push_back(form);
        EXPECT_EQ(fits, c.fits);
    }
}
