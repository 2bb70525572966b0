// makeregister --index: the production indexes it writes hold, as Perl's XBase reads
// them, one entry per record of every tag with the key the record's field holds, in key
// order, and pass the engine's structural check; the deaccession tool then moves exactly
// the listed records, JOSEKI.MDX gets their keys and MASTER.MDX is left as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DbfBuilder.h"
#include "MdxIndex.h"
#include "OracleSkip.h"
#include "PerlMdx.h"
#include "RegisterGenerator.h"
#include "ToolRun.h"

namespace {

std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

// A level-5 table read straight from its bytes (no engine code).
struct RawTable {
    struct Field {
        std::string name;
        char type = 'C';
        std::size_t offset = 0;
        std::size_t length = 0;
        bool indexFlag = false;  // descriptor byte 31
    };
    std::string header;
    std::vector<Field> fields;
    std::vector<std::string> records;

    explicit RawTable(const std::filesystem::path& path) {
        const std::string bytes = testsupport::readFileBytes(path);
        const std::size_t headerLength = le(bytes, 8, 2);
        const std::size_t recordLength = le(bytes, 10, 2);
        header = bytes.substr(0, headerLength);
        std::size_t offset = 1;
        for (std::size_t at = 32; at + 32 <= headerLength && bytes[at] != '\x0D'; at += 32) {
            Field f;
            f.name = bytes.substr(at, 11);
            f.name.erase(f.name.find('\0'));
            f.type = bytes[at + 11];
            f.length = static_cast<unsigned char>(bytes[at + 16]);
            f.indexFlag = bytes[at + 31] != 0;
            f.offset = offset;
            offset += f.length;
            fields.push_back(f);
        }
        for (std::uint32_t r = 0; r < le(bytes, 4, 4); ++r)
            records.push_back(bytes.substr(headerLength + r * recordLength, recordLength));
    }
    const Field& field(const std::string& name) const {
        for (const Field& f : fields)
            if (f.name == name) return f;
        throw std::runtime_error("no field " + name);
    }
    std::string value(std::uint32_t record, const std::string& name) const {
        const Field& f = field(name);
        return records.at(record - 1).substr(f.offset, f.length);
    }
    bool deleted(std::uint32_t record) const { return records.at(record - 1)[0] == '*'; }
    std::vector<std::string> flaggedFields() const {
        std::vector<std::string> names;
        for (const Field& f : fields)
            if (f.indexFlag) names.push_back(f.name);
        return names;
    }
};

std::string trimmed(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
    return s;
}

// The Julian day number of a YYYYMMDD date (days from the civil calendar's epoch).
double julianDay(const std::string& yyyymmdd) {
    int y = std::stoi(yyyymmdd.substr(0, 4));
    const int m = std::stoi(yyyymmdd.substr(4, 2));
    const int d = std::stoi(yyyymmdd.substr(6, 2));
    y -= m <= 2;
    const int era = y / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + 2440588;  // days since 1970-01-01, then JD
}

struct PerlEntry {
    std::uint32_t record = 0;
    std::string key;  // the key's bytes
};

// Every tag of mdx as Perl's XBase lists it.
std::map<std::string, std::vector<PerlEntry>> perlTags(const std::filesystem::path& mdx) {
    std::map<std::string, std::vector<PerlEntry>> tags;
    std::istringstream in(testsupport::perlMdxListing(mdx));
    std::string line;
    std::vector<PerlEntry>* current = nullptr;
    while (std::getline(in, line)) {
        if (line.rfind("TAG ", 0) == 0) {
            current = &tags[line.substr(4)];
            continue;
        }
        const std::size_t tab = line.find('\t');
        if (current == nullptr || tab == std::string::npos)
            throw std::runtime_error("unexpected listing line " + line);
        PerlEntry e;
        e.record = static_cast<std::uint32_t>(std::stoul(line.substr(0, tab)));
        for (std::size_t i = tab + 1; i + 1 < line.size(); i += 2)
            e.key += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
        current->push_back(e);
    }
    return tags;
}

// Checks that entries (one tag as Perl read it) hold exactly one entry per record of
// table (per live record with liveOnly), whose key is what the record's field holds,
// in ascending key order and by record number among equal keys.
void expectTagKeysField(const std::vector<PerlEntry>& entries, const RawTable& table,
                        const std::string& fieldName, bool liveOnly) {
    SCOPED_TRACE("tag on " + fieldName);
    std::vector<std::uint32_t> expected;
    for (std::uint32_t r = 1; r <= table.records.size(); ++r)
        if (!liveOnly || !table.deleted(r)) expected.push_back(r);
    std::vector<std::uint32_t> seen;
    seen.reserve(entries.size());
    for (const PerlEntry& e : entries) seen.push_back(e.record);
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen, expected);

    const char type = table.field(fieldName).type;
    // The key as a comparable value: the bytes of a C key, the number of an N or D key.
    std::vector<double> numbers;
    for (const PerlEntry& e : entries) {
        const std::string field = table.value(e.record, fieldName);
        if (type == 'C') {
            EXPECT_EQ(e.key, field) << "record " << e.record;
        } else if (type == 'D') {
            ASSERT_EQ(e.key.size(), 8u);
            double day = 0;
            std::memcpy(&day, e.key.data(), sizeof day);
            EXPECT_EQ(day, julianDay(field)) << "record " << e.record;
            numbers.push_back(day);
        } else {
            const std::string text = trimmed(field);
            const double number = text.empty() ? 0.0 : std::stod(text);  // blank is 0
            EXPECT_DOUBLE_EQ(db::MdxIndex::numberKey(e.key), number) << "record " << e.record;
            numbers.push_back(db::MdxIndex::numberKey(e.key));
        }
    }
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const bool before =
            type == 'C' ? entries[i - 1].key < entries[i].key : numbers[i - 1] < numbers[i];
        const bool same =
            type == 'C' ? entries[i - 1].key == entries[i].key : numbers[i - 1] == numbers[i];
        EXPECT_TRUE(before || (same && entries[i - 1].record < entries[i].record))
            << "entries " << i - 1 << " and " << i << " out of key order";
    }
}

// MASTER.MDX and JOSEKI.MDX of a register just written: flags, tags, keys, structure.
void expectIndexedRegister(const std::filesystem::path& dir) {
    const RawTable master(dir / "MASTER.DBF");
    const RawTable joseki(dir / "JOSEKI.DBF");
    EXPECT_EQ(master.header[28], 1);
    EXPECT_EQ(joseki.header[28], 1);
    EXPECT_EQ(master.flaggedFields(), (std::vector<std::string>{"MS_BOOKID", "MS_ISBN"}));
    EXPECT_EQ(joseki.flaggedFields(),
              (std::vector<std::string>{"MS_BOOKID", "MS_KINGAKU", "MS_JSKDATE"}));

    const auto masterTags = perlTags(dir / "MASTER.MDX");
    ASSERT_EQ(masterTags.size(), 2u);
    expectTagKeysField(masterTags.at("MS_BOOKID"), master, "MS_BOOKID", false);
    expectTagKeysField(masterTags.at("ISBN"), master, "MS_ISBN", false);
    const auto josekiTags = perlTags(dir / "JOSEKI.MDX");
    EXPECT_EQ(josekiTags.size(), 4u);
    for (const char* tag : {"MS_BOOKID", "JSKDATE", "KINGAKU", "LIVE"}) {
        ASSERT_TRUE(josekiTags.count(tag)) << tag;
        EXPECT_TRUE(josekiTags.at(tag).empty()) << tag;
    }
    for (const char* file : {"MASTER.MDX", "JOSEKI.MDX"})
        EXPECT_EQ(db::MdxIndex::open(dir / file).check(), std::vector<std::string>{}) << file;
}

}  // namespace

// A register of the makeregister program with --index, then a deaccession on it.
TEST(MakeRegisterIndex, IndexesHoldEveryRecordAndTakeTheDeaccessionsKeys) {
    SKIP_WITHOUT_ORACLE("Perl's XBase");
    testsupport::TempDir dir;
    const auto reg = dir.path() / "reg";
    // 1,200 records: a few deleted (record 500) and sparse ones with a blank ISBN and price.
    const ToolRun made = ToolRun::run(
        MAKEREGISTER_EXE, {"--records", "1200", "--list-size", "12", "--index", reg.string()});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const RawTable master(reg / "MASTER.DBF");
    ASSERT_TRUE(master.deleted(500));
    ASSERT_EQ(trimmed(master.value(37, "MS_ISBN")), "");
    ASSERT_EQ(trimmed(master.value(37, "MS_KINGAKU")), "");
    expectIndexedRegister(reg);

    // The generated list plus a deleted record's ID and two sparse records' IDs.
    std::string list = testsupport::readFileBytes(reg / "list.txt");
    list += "V00000500\r\nV00000037\r\nV00000074\r\n";
    testsupport::writeFileBytes(reg / "list.txt", list);
    std::set<std::string> listed;
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);) listed.insert(trimmed(line.substr(0, 9)));
    std::vector<std::string> moved;  // book IDs of live listed records, in record order
    for (std::uint32_t r = 1; r <= master.records.size(); ++r)
        if (!master.deleted(r) && listed.count(trimmed(master.value(r, "MS_BOOKID"))))
            moved.push_back(master.value(r, "MS_BOOKID"));
    ASSERT_GE(moved.size(), 10u);

    const std::string masterMdx = testsupport::readFileBytes(reg / "MASTER.MDX");
    const ToolRun run =
        ToolRun::run(DEACCESSION_EXE, {"--register", reg.string(), (reg / "list.txt").string()});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, std::to_string(moved.size()) + "\n");

    const RawTable masterAfter(reg / "MASTER.DBF");
    for (std::uint32_t r = 1; r <= master.records.size(); ++r) {
        const bool listedLive =
            !master.deleted(r) && listed.count(trimmed(master.value(r, "MS_BOOKID")));
        EXPECT_EQ(masterAfter.deleted(r), master.deleted(r) || listedLive) << "record " << r;
    }
    EXPECT_EQ(testsupport::readFileBytes(reg / "MASTER.MDX"), masterMdx);

    const RawTable joseki(reg / "JOSEKI.DBF");
    std::vector<std::string> copied;
    for (std::uint32_t r = 1; r <= joseki.records.size(); ++r)
        copied.push_back(joseki.value(r, "MS_BOOKID"));
    EXPECT_EQ(copied, moved);
    const auto tags = perlTags(reg / "JOSEKI.MDX");
    ASSERT_EQ(tags.size(), 4u);
    expectTagKeysField(tags.at("MS_BOOKID"), joseki, "MS_BOOKID", false);
    expectTagKeysField(tags.at("JSKDATE"), joseki, "MS_JSKDATE", false);
    expectTagKeysField(tags.at("KINGAKU"), joseki, "MS_KINGAKU", false);
    expectTagKeysField(tags.at("LIVE"), joseki, "MS_BOOKID", true);
    EXPECT_EQ(db::MdxIndex::open(reg / "JOSEKI.MDX").check(), std::vector<std::string>{});
}

// Keys inserted in many small batches: later batches go into a grown tree, scattered
// (the ISBN keys) or at its end (the book IDs), splitting nodes on the way.
TEST(MakeRegisterIndex, KeysInsertedInBatchesGiveTheSameEntries) {
    SKIP_WITHOUT_ORACLE("Perl's XBase");
    testsupport::TempDir dir;
    demo::RegisterOptions options;
    options.records = 3000;
    options.index = true;
    options.indexBatch = 97;
    options.seed = 5;
    demo::RegisterGenerator(options).write(dir.path());
    expectIndexedRegister(dir.path());
}

// --master-live gives MASTER.MDX a tag hiding deleted records; the deaccession takes the
// moved books' keys out of it, as Perl's XBase reads it afterwards.
TEST(MakeRegisterIndex, AMasterTagHidingDeletedRecordsLosesTheMovedBooks) {
    SKIP_WITHOUT_ORACLE("Perl's XBase");
    testsupport::TempDir dir;
    const auto reg = dir.path() / "reg";
    const ToolRun made = ToolRun::run(MAKEREGISTER_EXE, {"--records", "1200", "--list-size", "40",
                                                         "--index", "--master-live", reg.string()});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const RawTable master(reg / "MASTER.DBF");
    expectTagKeysField(perlTags(reg / "MASTER.MDX").at("LIVE"), master, "MS_BOOKID", true);

    const ToolRun run =
        ToolRun::run(DEACCESSION_EXE, {"--register", reg.string(), (reg / "list.txt").string()});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const RawTable masterAfter(reg / "MASTER.DBF");
    const auto tags = perlTags(reg / "MASTER.MDX");
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_GE(std::stoul(run.out), 30u);
    expectTagKeysField(tags.at("LIVE"), masterAfter, "MS_BOOKID", true);
    expectTagKeysField(tags.at("MS_BOOKID"), masterAfter, "MS_BOOKID", false);
    EXPECT_EQ(db::MdxIndex::open(reg / "MASTER.MDX").check(), std::vector<std::string>{});
}
