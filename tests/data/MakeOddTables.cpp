// make_odd_tables FOLDER: writes the damaged and unusual tables the tests read into FOLDER
// (emptied of earlier tables first). Each is a small table written by DbfBuilder and then
// changed byte by byte into one kind of damage or oddity that other programs' files show:
// counts past the end of the file, cut records, missing or wrong header terminators, memo
// pointers that lead nowhere, odd code page bytes. The same build always writes the same
// bytes.
//
// File names tell the case; the tests hold what the engine must do with each.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "DbfBuilder.h"
#include "PutLittleEndian.h"

namespace fs = std::filesystem;
using testsupport::Cell;
using testsupport::DbfBuilder;
using testsupport::put16;
using testsupport::put32;
using testsupport::readFileBytes;
using testsupport::writeFileBytes;

namespace {

// Rewrites a file through change.
void change(const fs::path& p, const std::function<void(std::string&)>& change) {
    std::string bytes = readFileBytes(p);
    change(bytes);
    writeFileBytes(p, bytes);
}

// Three records of one C4 field: header 65 bytes (terminator at 64), records of 5 bytes.
DbfBuilder threeIds() {
    return DbfBuilder(0x03, {{"ID", 'C', 4}}).record({"A1"}).record({"B2"}).record({"C3"});
}

// Two records with a dBASE IV memo; the second one's memo is in block 2.
DbfBuilder withMemo(std::uint8_t version = 0x8B) {
    return DbfBuilder(version, {{"ID", 'C', 4}, {"NOTE", 'M'}})
        .record({"A1", "first memo"})
        .record({"B2", "second memo"});
}

struct OddTable {
    const char* name;
    std::function<void(const fs::path&)> write;
};

const std::vector<OddTable>& oddTables() {
    static const std::vector<OddTable> tables = {
        // The header counts more records than the file holds.
        {"COUNT_PAST_END.DBF",
         [](const fs::path& p) {
             threeIds().write(p);
             change(p, [](std::string& b) { put32(b, 4, 1000); });
         }},
        // A count whose records would take some 4 GiB x record length: a reader that sizes
        // anything from it runs out of memory.
        {"COUNT_HUGE.DBF",
         [](const fs::path& p) {
             threeIds().write(p);
             change(p, [](std::string& b) { put32(b, 4, 0xFFFFFFFFu); });
         }},
        // The file ends inside the last record (no end mark).
        {"RECORD_CUT.DBF",
         [](const fs::path& p) {
             threeIds().write(p);
             change(p, [](std::string& b) { b.resize(65 + 2 * 5 + 2); });
         }},
        // The header terminator is 0x00, 0x0A or missing: the header length still says
        // where the records begin.
        {"TERMINATOR_NUL.DBF",
         [](const fs::path& p) {
             threeIds().write(p);
             change(p, [](std::string& b) { b[64] = '\0'; });
         }},
        {"TERMINATOR_LF.DBF",
         [](const fs::path& p) {
             threeIds().write(p);
             change(p, [](std::string& b) { b[64] = '\n'; });
         }},
        {"TERMINATOR_NONE.DBF",
         [](const fs::path& p) {
             threeIds().write(p);
             change(p, [](std::string& b) {
                 b.erase(64, 1);
                 put16(b, 8, 64);
             });
         }},
        // A header with no field descriptors at all.
        {"NO_FIELDS.DBF",
         [](const fs::path& p) {
             std::string b = threeIds().tableBytes().substr(0, 32);
             put32(b, 4, 0);
             put16(b, 8, 33);
             put16(b, 10, 1);
             writeFileBytes(p, b + "\r\x1A");
         }},
        // Only a 32-byte header, version byte 0x0D, header length 0.
        {"HEADER_ONLY.DBF",
         [](const fs::path& p) {
             std::string b = threeIds().tableBytes().substr(0, 32);
             b[0] = '\x0D';
             put16(b, 8, 0);
             writeFileBytes(p, b);
         }},
        // The record length is shorter than the fields need.
        {"RECORD_LENGTH_SHORT.DBF",
         [](const fs::path& p) {
             threeIds().write(p);
             change(p, [](std::string& b) { put16(b, 10, 3); });
         }},
        // A record whose delete flag is neither blank nor '*' (NUL, as some writers leave).
        {"DELETE_FLAG_NUL.DBF",
         [](const fs::path& p) {
             threeIds().write(p);
             change(p, [](std::string& b) { b[65 + 5] = '\0'; });
         }},
        // NUL bytes inside and after a text value.
        {"TEXT_WITH_NUL.DBF",
         [](const fs::path& p) {
             DbfBuilder(0x03, {{"ID", 'C', 6}})
                 .record({Cell::raw(std::string("A\0B\0\0\0", 6))})
                 .write(p);
         }},
        // Language driver bytes that name no code page this engine knows.
        {"CODEPAGE_UNKNOWN.DBF",
         [](const fs::path& p) { threeIds().languageDriver(0xF0).write(p); }},
        // A header year byte under 80 (the year less 2000, as many writers store it).
        {"YEAR_BYTE_LOW.DBF",
         [](const fs::path& p) {
             threeIds().write(p);
             change(p, [](std::string& b) { b[1] = 24; });
         }},
        // A dBASE III table whose memo file a later program wrote in dBASE IV style.
        {"DB3_WITH_DB4_MEMO.DBF",
         [](const fs::path& p) {
             withMemo().write(p);
             change(p, [](std::string& b) { b[0] = '\x83'; });
         }},
        // Memo pointers but no memo file.
        {"MEMO_MISSING.DBF",
         [](const fs::path& p) {
             withMemo().write(p);
             fs::remove(fs::path(p).replace_extension(".DBT"));
         }},
        // The second record's memo pointer lies past the end of the memo file.
        {"MEMO_POINTER_PAST_END.DBF",
         [](const fs::path& p) {
             withMemo().write(p);
             change(p, [](std::string& b) {
                 const std::size_t pointer = b.find("B2") + 4;
                 b.replace(pointer, 10, "      9999");
             });
         }},
        // The second record's memo block has no dBASE IV block header.
        {"MEMO_BLOCK_UNSIGNED.DBF",
         [](const fs::path& p) {
             withMemo().write(p);
             change(fs::path(p).replace_extension(".DBT"),
                    [](std::string& m) { m.replace(std::size_t{2} * 512, 4, "XXXX"); });
         }},
        // The second record's memo block claims more bytes than the memo file has.
        {"MEMO_LENGTH_PAST_END.DBF",
         [](const fs::path& p) {
             withMemo().write(p);
             change(fs::path(p).replace_extension(".DBT"),
                    [](std::string& m) { put32(m, 2 * 512 + 4, 0x7FFFFFF0u); });
         }},
    };
    return tables;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_odd_tables FOLDER\n";
        return 2;
    }
    try {
        const fs::path folder = argv[1];
        fs::create_directories(folder);
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file()) fs::remove(entry.path());
        for (const OddTable& table : oddTables()) table.write(folder / table.name);
    } catch (const std::exception& e) {
        std::cerr << "make_odd_tables: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
