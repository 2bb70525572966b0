#pragma once
// Writes small dBASE tables (and their memo files) from scratch for tests, in the
// layouts other programs write: levels III+ (0x03/0x83), IV/5 (0x03/0x8B) and 7
// (0x04/0x8C). It is independent of the engine under test: it encodes every field
// itself.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// One entry of the table's field descriptor array: what the builder writes there for a
// field (name, type letter, width, decimal places).
struct FieldDescriptor {
    std::string name;
    char type = 'C';
    int length = 0;  // 0: the type's usual width (D 8, L 1, M/B/G 10, I/+ 4, O/@ 8)
    int decimals = 0;
};

// One field of a record. Natural text is encoded by the column's type:
//   C left-aligned, blank-padded; N/F right-aligned; D "YYYYMMDD"; L "T"/"F"/...;
//   M/B/G the memo content (written to the memo file); I/+ decimal integer text;
//   O decimal number text. Null writes the blank form (spaces, zeros at level 7 binary
//   types). raw() gives the exact field bytes (any type).
struct Cell {
    enum class Kind { Null, Text, Raw };
    Kind kind = Kind::Null;
    std::string bytes;

    Cell() = default;
    Cell(std::string text)
        : kind(Kind::Text), bytes(std::move(text)) {}          // NOLINT: implicit on purpose
    Cell(const char* text) : kind(Kind::Text), bytes(text) {}  // NOLINT
    static Cell null() { return Cell(); }
    static Cell raw(std::string b) {
        Cell c;
        c.kind = Kind::Raw;
        c.bytes = std::move(b);
        return c;
    }
};

class DbfBuilder {
  public:
    // version: 0x03, 0x83, 0x8B, 0x04 or 0x8C. A table with M/B/G columns needs a memo
    // version (0x83, 0x8B or 0x8C).
    DbfBuilder(std::uint8_t version, std::vector<FieldDescriptor> columns);

    DbfBuilder& languageDriver(std::uint8_t ldid);         // header byte 29 (default 0x13)
    DbfBuilder& languageDriverName(std::string name);      // level 7 bytes 32-63
    DbfBuilder& memoBlockSize(int bytes);                  // IV-style .DBT (default 512)
    DbfBuilder& productionIndexFlag(bool set);             // header byte 28
    DbfBuilder& headerDate(int year, int month, int day);  // bytes 1-3 (default 2024-01-02)
    DbfBuilder& record(std::vector<Cell> cells, bool deleted = false);

    // Writes the table to path and, when it has memo columns, the memo file beside it
    // (same stem; ".DBT" when the table's extension is upper case, ".dbt" otherwise).
    // Returns path.
    std::filesystem::path write(const std::filesystem::path& path) const;

    // The bytes write() puts in the table file.
    std::string tableBytes() const;

  private:
    std::string encodeField(const FieldDescriptor& c, const Cell& cell, std::string& memo,
                            int& nextBlock) const;
    std::string memoBlock(const std::string& content, int& nextBlock, std::string& memo) const;
    bool level7() const { return (version_ & 7) == 4; }
    int width(const FieldDescriptor& c) const;

    std::uint8_t version_;
    std::vector<FieldDescriptor> columns_;
    std::uint8_t ldid_ = 0x13;
    std::string ldName_;
    int blockSize_ = 512;
    bool mdxFlag_ = false;
    int year_ = 2024, month_ = 1, day_ = 2;
    std::vector<std::pair<std::vector<Cell>, bool>> records_;
};

// A fresh empty folder under the system's temporary folder, removed on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Reads a whole file as bytes (throws std::runtime_error when it cannot).
std::string readFileBytes(const std::filesystem::path& path);
// Writes bytes to a file, replacing it.
void writeFileBytes(const std::filesystem::path& path, const std::string& bytes);

// The message of the exception run throws ("(no error)" when it throws none). Only
// exceptions of type E are caught.
template <typename E = std::exception, typename F>
std::string messageOf(F&& run) {
    try {
        run();
    } catch (const E& e) {
        return e.what();
    }
    return "(no error)";
}

// The folder of sample tables written by other programs, or nullopt when absent.
std::optional<std::filesystem::path> samplesDir();

}  // namespace testsupport
