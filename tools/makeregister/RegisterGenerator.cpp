#include "RegisterGenerator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "DbfHeader.h"
#include "DemoTexts.h"
#include "File.h"
#include "MdxTagDef.h"
#include "PathText.h"
#include "RegisterIndex.h"
#include "RegisterSchema.h"

namespace demo {
namespace {

// A column of the tables written: its name and its dBASE type, width and decimals.
struct Column {
    const char* name;
    char type;
    int length;
    int decimals;
};

Column fileColumn(const RegisterSchema::Column& c) {
    return {c.name, c.fileType, c.fileLength, c.fileDecimals};
}

// The host's master layout: the 32 copied columns and one of the host's own.
std::vector<Column> masterColumns() {
    std::vector<Column> columns;
    for (const RegisterSchema::Column& c : RegisterSchema::copiedColumns())
        columns.push_back(fileColumn(c));
    columns.push_back({"MS_BIKOU", 'C', 40, 0});
    return columns;
}

std::vector<Column> josekiColumns() {
    std::vector<Column> columns;
    for (const RegisterSchema::Column& c : RegisterSchema::josekiColumns())
        columns.push_back(fileColumn(c));
    return columns;
}

// The production index tags (name, key field, FOR condition) of each table when the
// register is written with its indexes. The key's type and length are the field's.
struct TagColumn {
    const char* name;
    const char* field;
    const char* forCondition;
};
const std::vector<TagColumn> kMasterTags = {{"MS_BOOKID", "MS_BOOKID", ""},
                                            {"ISBN", "MS_ISBN", ""}};
const TagColumn kMasterLiveTag = {"LIVE", "MS_BOOKID", ".NOT. DELETED()"};
const std::vector<TagColumn> kJosekiTags = {{"MS_BOOKID", "MS_BOOKID", ""},
                                            {"JSKDATE", "MS_JSKDATE", ""},
                                            {"KINGAKU", "MS_KINGAKU", ""},
                                            {"LIVE", "MS_BOOKID", ".NOT. DELETED()"}};

std::vector<db::MdxTagDef> tagDefs(const std::vector<Column>& columns,
                                   const std::vector<TagColumn>& tags) {
    std::vector<db::MdxTagDef> tagDefs;
    for (const TagColumn& t : tags) {
        const auto column = std::find_if(columns.begin(), columns.end(), [&](const Column& c) {
            return std::string_view(c.name) == t.field;
        });
        if (column == columns.end()) throw std::logic_error(std::string("no column ") + t.field);
        db::MdxTagDef def;
        def.name = t.name;
        def.keyExpression = t.field;
        def.forExpression = t.forCondition;
        def.keyType = column->type;
        def.keyLength = column->type == 'N'   ? 12
                        : column->type == 'D' ? 8
                                              : static_cast<std::uint16_t>(column->length);
        tagDefs.push_back(def);
    }
    return tagDefs;
}

// The table's layout as the engine reads it from the header just written to path.
db::TableInfo tableInfo(const std::filesystem::path& path) {
    const auto file = db::FileSystem::current().open(path, db::FileSystem::Mode::Read);
    return db::DbfHeader::read(*file, db::pathText(path.filename()));
}

constexpr std::uint32_t kBlockSize = 512;

void put16(std::string& s, std::size_t at, unsigned v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The table header. With tags (the table has a production index), byte 28 is set and so is
// byte 31 of each field descriptor whose field a tag keys alone, as dBASE marks them.
std::string header(const std::vector<Column>& columns, std::uint32_t records,
                   const std::vector<db::MdxTagDef>& tags = {}) {
    const std::size_t headerLength = 32 + 32 * columns.size() + 1;
    std::size_t recordLength = 1;
    for (const auto& c : columns) recordLength += c.length;
    std::string h(headerLength, '\0');
    h[0] = '\x8B';
    h[1] = static_cast<char>(126);  // 2026
    h[2] = 12;
    h[3] = 1;
    put32(h, 4, records);
    put16(h, 8, static_cast<unsigned>(headerLength));
    put16(h, 10, static_cast<unsigned>(recordLength));
    h[28] = tags.empty() ? 0 : 1;
    h[29] = 0x13;  // DB932JP0
    for (std::size_t i = 0; i < columns.size(); ++i) {
        char* d = &h[32 + 32 * i];
        std::memcpy(d, columns[i].name, std::strlen(columns[i].name));
        d[11] = columns[i].type;
        d[16] = static_cast<char>(columns[i].length);
        d[17] = static_cast<char>(columns[i].decimals);
        for (const auto& tag : tags)
            if (tag.keyExpression == columns[i].name) d[31] = 1;
    }
    h[headerLength - 1] = '\x0D';
    return h;
}

std::string memoHeader(const std::string& stem, std::uint32_t nextBlock) {
    std::string h(kBlockSize, '\0');
    put32(h, 0, nextBlock);
    std::memcpy(&h[8], stem.data(), std::min<std::size_t>(stem.size(), 8));
    h[18] = 0x02;
    h[19] = 0x01;
    put16(h, 20, kBlockSize);
    return h;
}

class Output {
  public:
    explicit Output(const std::filesystem::path& path) : path_(path) {
        if (std::filesystem::exists(path))
            throw std::runtime_error(db::pathText(path) + " exists already; not overwriting it");
        out_.open(path, std::ios::binary);
        if (!out_) throw std::runtime_error("cannot create " + db::pathText(path));
    }
    void write(std::string_view bytes) {
        out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out_) throw std::runtime_error("cannot write " + db::pathText(path_));
    }
    std::uint64_t position() { return static_cast<std::uint64_t>(out_.tellp()); }
    void seekAndWrite(std::uint64_t at, std::string_view bytes) {
        out_.seekp(static_cast<std::streamoff>(at));
        write(bytes);
    }
    void flush() {
        out_.flush();
        if (!out_) throw std::runtime_error("cannot write " + db::pathText(path_));
    }
    void close() {
        out_.close();
        if (!out_) throw std::runtime_error("cannot write " + db::pathText(path_));
    }

  private:
    std::filesystem::path path_;
    std::ofstream out_;
};

// One record of a table, its columns set by name.
class RecordBuilder {
  public:
    explicit RecordBuilder(const std::vector<Column>& columns) : columns_(columns) {
        std::size_t length = 1;
        for (const auto& c : columns) {
            offsets_.push_back(length);
            length += c.length;
        }
        record_.assign(length, ' ');
    }
    void reset(bool deleted) {
        std::fill(record_.begin(), record_.end(), ' ');
        record_[0] = deleted ? '*' : ' ';
    }
    // Sets column name: text left-aligned (numbers and memo block numbers right-aligned);
    // empty = blank. Throws std::logic_error for a name the table does not have.
    void set(std::string_view name, std::string_view value) {
        const std::size_t i = indexOf(name);
        const Column& c = columns_[i];
        const std::size_t n = std::min<std::size_t>(value.size(), c.length);
        const bool right = c.type == 'N' || c.type == 'M' || c.type == 'B';
        std::memcpy(&record_[offsets_[i] + (right ? c.length - n : 0)], value.data(), n);
    }
    const std::string& bytes() const { return record_; }

  private:
    // The column named name, looked for from the one after the column set last (columns
    // are mostly set in their order).
    std::size_t indexOf(std::string_view name) {
        for (std::size_t k = 0; k < columns_.size(); ++k) {
            const std::size_t i = (next_ + k) % columns_.size();
            if (name == columns_[i].name) {
                next_ = i + 1;
                return i;
            }
        }
        throw std::logic_error("no column " + std::string(name));
    }

    const std::vector<Column>& columns_;
    std::vector<std::size_t> offsets_;  // of each column in the record
    std::string record_;
    std::size_t next_ = 0;
};

std::string digits(std::uint64_t v, int width) {
    std::string s = std::to_string(v);
    return std::string(width > static_cast<int>(s.size()) ? width - s.size() : 0, '0') + s;
}

std::string date(std::mt19937& rng, int fromYear, int toYear) {
    const int y = std::uniform_int_distribution<int>(fromYear, toYear)(rng);
    const int m = std::uniform_int_distribution<int>(1, 12)(rng);
    const int d = std::uniform_int_distribution<int>(1, 28)(rng);
    return digits(y, 4) + digits(m, 2) + digits(d, 2);
}

}  // namespace

std::string RegisterGenerator::bookId(std::uint32_t n) { return "V" + digits(n, 8); }

void RegisterGenerator::write(const std::filesystem::path& folder) const {
    std::filesystem::create_directories(folder);
    writeMaster(folder);
    writeJoseki(folder);
    writeList(folder / "list.txt");
}

void RegisterGenerator::writeMaster(const std::filesystem::path& folder) const {
    const std::vector<Column> columns = masterColumns();
    std::vector<TagColumn> masterTags = kMasterTags;
    if (options_.masterLive) masterTags.push_back(kMasterLiveTag);
    const std::vector<db::MdxTagDef> tags =
        options_.index ? tagDefs(columns, masterTags) : std::vector<db::MdxTagDef>{};
    Output table(folder / "MASTER.DBF");
    Output memo(folder / "MASTER.DBT");
    table.write(header(columns, options_.records, tags));
    std::optional<RegisterIndex> index;
    if (options_.index) {
        table.flush();
        index.emplace(folder / "MASTER.MDX", "MASTER", tableInfo(folder / "MASTER.DBF"), tags,
                      options_.indexBatch);
    }
    memo.write(memoHeader("MASTER", 1));
    std::uint32_t nextBlock = 1;
    auto putMemo = [&](std::string_view content) {
        std::string block("\xFF\xFF\x08\x00\0\0\0\0", 8);
        put32(block, 4, static_cast<std::uint32_t>(content.size() + 8));
        block.append(content);
        const std::uint32_t blocks =
            static_cast<std::uint32_t>((block.size() + kBlockSize - 1) / kBlockSize);
        block.resize(static_cast<std::size_t>(blocks) * kBlockSize, ' ');
        memo.write(block);
        const std::uint32_t at = nextBlock;
        nextBlock += blocks;
        return std::to_string(at);
    };

    std::mt19937 rng(options_.seed);
    RecordBuilder r(columns);
    std::string buffer;
    buffer.reserve(1 << 20);
    for (std::uint32_t n = 1; n <= options_.records; ++n) {
        const std::size_t t = rng() % kTitles.size();
        const std::size_t a = rng() % kAuthors.size();
        const bool sparse = n % 37 == 0;  // a record with most columns left blank (null)
        r.reset(isDeleted(n));
        r.set("MS_BOOKID", bookId(n));
        r.set("MS_FUKUHON", sparse ? "" : (n % 9 == 0 ? "T" : "F"));
        r.set("MS_FUKUID", n % 9 == 0 ? bookId(n + 1) : "");
        r.set("MS_SKUBUN", std::to_string(n % 3));
        r.set("MS_KKUBUN", sparse ? "" : "A");
        r.set("MS_SEIKYU",
              digits(rng() % 1000, 3) + "." + digits(n % 100, 2) + "-" + std::to_string(n % 7));
        r.set("MS_UKEIRE", date(rng, 1980, 2025));  // a date, as text
        r.set("MS_ISBN", sparse ? "" : "978" + digits(rng() % 10000000000ull, 10));
        r.set("MS_SYOMEI", kTitles[t]);
        r.set("MS_SYOKANA", kKana[t]);
        r.set("MS_CHOSYA", kAuthors[a]);
        r.set("MS_CHOKANA", kAuthorkana[a]);
        r.set("MS_NAIYO", sparse ? "" : kTitles[(t + 3) % kTitles.size()]);
        r.set("MS_KENMEI", n % 5 == 0 ? kTitles[(t + 1) % kTitles.size()] : "");
        r.set("MS_SYUNEN", std::to_string(1950 + rng() % 75));
        r.set("MS_SYUPAN", kPublishers[rng() % kPublishers.size()]);
        r.set("MS_PAGE", std::to_string(50 + rng() % 900) + "p");
        r.set("MS_OOKISA", std::to_string(15 + rng() % 20) + "cm");
        r.set("MS_KINGAKU", sparse ? "" : std::to_string(300 + rng() % 9000));
        r.set("MS_KOUNYU", digits(rng() % 5, 2));
        r.set("MS_HIMOKU", digits(rng() % 8, 2));
        r.set("MS_SYOZAI", digits(rng() % 4, 2));
        r.set("MS_MEMO", n % 10 == 3 ? putMemo(kMemos[n % kMemos.size()]) : "");
        std::string blob;
        if (n % 50 == 7) {
            blob.resize(64 + n % 200);
            for (char& c : blob) c = static_cast<char>(rng());
        }
        r.set("MS_BLOB", blob.empty() ? "" : putMemo(blob));
        r.set("MS_KYUID", n % 11 == 0 ? "K" + digits(n, 8) : "");
        r.set("MS_UPLDATE", date(rng, 2000, 2026));
        r.set("MS_TMARK", sparse ? "" : "0");
        r.set("MS_TDATE", n % 4 == 0 ? date(rng, 2020, 2026) : "");
        r.set("MS_TZENKAI", sparse ? "" : "N");
        r.set("MS_TFMSUU", sparse ? "" : std::to_string(rng() % 120));
        r.set("MS_TFMHATU", n % 6 == 0 ? date(rng, 2020, 2026) : "");
        r.set("MS_TFMKIN", n % 6 == 0 ? date(rng, 2020, 2026) : "");
        r.set("MS_BIKOU", n % 13 == 0 ? "host note" : "");
        buffer += r.bytes();
        if (index) index->add(r.bytes());
        if (buffer.size() >= (1u << 20)) {
            table.write(buffer);
            buffer.clear();
        }
    }
    buffer += '\x1A';
    table.write(buffer);
    table.close();
    memo.seekAndWrite(0, memoHeader("MASTER", nextBlock).substr(0, 4));
    memo.close();
    if (index) index->finish();
}

void RegisterGenerator::writeJoseki(const std::filesystem::path& folder) const {
    const std::vector<Column> columns = josekiColumns();
    const std::vector<db::MdxTagDef> tags =
        options_.index ? tagDefs(columns, kJosekiTags) : std::vector<db::MdxTagDef>{};
    Output table(folder / "JOSEKI.DBF");
    table.write(header(columns, 0, tags) + "\x1A");
    table.close();
    if (options_.index) {
        RegisterIndex index(folder / "JOSEKI.MDX", "JOSEKI", tableInfo(folder / "JOSEKI.DBF"), tags,
                            options_.indexBatch);
        index.finish();
    }
    Output memo(folder / "JOSEKI.DBT");
    memo.write(memoHeader("JOSEKI", 1));
    memo.close();
}

void RegisterGenerator::writeList(const std::filesystem::path& path) const {
    // Mostly IDs present in the master (spread over the whole table), a few unknown
    // ones and one duplicate.
    Output list(path);
    std::string text;
    const std::uint32_t n = options_.listSize;
    const std::uint32_t unknown = std::max<std::uint32_t>(1, n / 100);
    const std::uint32_t step =
        std::max<std::uint32_t>(1, options_.records / std::max<std::uint32_t>(1, n));
    for (std::uint32_t i = 0; i + unknown + 1 < n; ++i) {
        const std::uint32_t recno =
            1 + (i * step + i % 7) % std::max<std::uint32_t>(1, options_.records);
        text += bookId(recno) + "\r\n";
    }
    for (std::uint32_t i = 0; i < unknown && i < n; ++i) text += "X" + digits(i, 8) + "\r\n";
    if (n >= 2) text += bookId(1) + "\r\n";  // the duplicate
    list.write(text);
    list.close();
}

}  // namespace demo
