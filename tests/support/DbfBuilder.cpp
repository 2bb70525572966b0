#include "DbfBuilder.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "PutLittleEndian.h"

namespace testsupport {
namespace {

std::string padLeft(const std::string& v, int w) {
    if (static_cast<int>(v.size()) >= w) return v.substr(0, w);
    return std::string(w - v.size(), ' ') + v;
}
std::string padRight(const std::string& v, int w) {
    if (static_cast<int>(v.size()) >= w) return v.substr(0, w);
    return v + std::string(w - v.size(), ' ');
}

}  // namespace

DbfBuilder::DbfBuilder(std::uint8_t version, std::vector<FieldDescriptor> columns)
    : version_(version), columns_(std::move(columns)) {}

DbfBuilder& DbfBuilder::languageDriver(std::uint8_t ldid) {
    ldid_ = ldid;
    return *this;
}
DbfBuilder& DbfBuilder::languageDriverName(std::string name) {
    ldName_ = std::move(name);
    return *this;
}
DbfBuilder& DbfBuilder::memoBlockSize(int bytes) {
    blockSize_ = bytes;
    return *this;
}
DbfBuilder& DbfBuilder::productionIndexFlag(bool set) {
    mdxFlag_ = set;
    return *this;
}
DbfBuilder& DbfBuilder::headerDate(int year, int month, int day) {
    year_ = year;
    month_ = month;
    day_ = day;
    return *this;
}
DbfBuilder& DbfBuilder::record(std::vector<Cell> cells, bool deleted) {
    if (cells.size() != columns_.size())
        throw std::invalid_argument("DbfBuilder::record: one cell per column expected");
    records_.emplace_back(std::move(cells), deleted);
    return *this;
}

int DbfBuilder::width(const FieldDescriptor& c) const {
    if (c.length > 0) return c.length;
    switch (c.type) {
        case 'D':
            return 8;
        case 'L':
            return 1;
        case 'M':
        case 'B':
        case 'G':
            return 10;
        case 'I':
        case '+':
            return 4;
        case 'O':
        case '@':
            return 8;
        default:
            throw std::invalid_argument("DbfBuilder: column " + c.name + " needs a length");
    }
}

std::string DbfBuilder::memoBlock(const std::string& content, int& nextBlock,
                                  std::string& memo) const {
    const bool db3 = version_ == 0x83;
    const int bs = db3 ? 512 : blockSize_;
    const int block = nextBlock;
    std::string data;
    if (db3) {
        data = content + "\x1A\x1A";
    } else {
        data = std::string("\xFF\xFF\x08\x00", 4) + std::string(4, '\0') + content;
        put32(data, 4, static_cast<std::uint32_t>(content.size() + 8));
    }
    const std::size_t blocks = (data.size() + bs - 1) / bs;
    data.resize(blocks * bs, db3 ? '\x1A' : ' ');
    const std::size_t at = static_cast<std::size_t>(block) * bs;
    if (memo.size() < at + data.size()) memo.resize(at + data.size(), '\0');
    memo.replace(at, data.size(), data);
    nextBlock += static_cast<int>(blocks);
    return std::to_string(block);
}

std::string DbfBuilder::encodeField(const FieldDescriptor& c, const Cell& cell, std::string& memo,
                                    int& nextBlock) const {
    const int w = width(c);
    if (cell.kind == Cell::Kind::Raw) return padRight(cell.bytes, w);
    const bool binary7 = c.type == 'I' || c.type == '+' || c.type == 'O' || c.type == '@';
    if (cell.kind == Cell::Kind::Null) return std::string(w, binary7 ? '\0' : ' ');
    const std::string& t = cell.bytes;
    switch (c.type) {
        case 'C':
        case 'L':
        case 'D':
            return padRight(t, w);
        case 'N':
        case 'F':
            return padLeft(t, w);
        case 'M':
        case 'B':
        case 'G':
            return padLeft(memoBlock(t, nextBlock, memo), w);
        case 'I':
        case '+': {
            const auto v = static_cast<std::int32_t>(std::stol(t));
            const std::uint32_t u = static_cast<std::uint32_t>(v) ^ 0x80000000u;
            std::string b(4, '\0');
            for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((u >> (8 * (3 - i))) & 0xFF);
            return b;
        }
        case 'O': {
            const double d = std::stod(t);
            std::uint64_t u;
            std::memcpy(&u, &d, 8);
            u = (d >= 0) ? (u | 0x8000000000000000ull) : ~u;
            std::string b(8, '\0');
            for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((u >> (8 * (7 - i))) & 0xFF);
            return b;
        }
        default:
            throw std::invalid_argument("DbfBuilder: use Cell::raw for type " +
                                        std::string(1, c.type));
    }
}

std::string DbfBuilder::tableBytes() const {
    std::string memo;
    int nextBlock = 1;
    const bool l7 = level7();
    const std::size_t descSize = l7 ? 48 : 32;
    const std::size_t fixed = l7 ? 68 : 32;
    const std::size_t headerLen = fixed + descSize * columns_.size() + 1;
    std::size_t recLen = 1;
    for (const auto& c : columns_) recLen += width(c);

    std::string h(headerLen, '\0');
    h[0] = static_cast<char>(version_);
    h[1] = static_cast<char>(year_ - 1900);
    h[2] = static_cast<char>(month_);
    h[3] = static_cast<char>(day_);
    put32(h, 4, static_cast<std::uint32_t>(records_.size()));
    put16(h, 8, static_cast<unsigned>(headerLen));
    put16(h, 10, static_cast<unsigned>(recLen));
    h[28] = mdxFlag_ ? 1 : 0;
    h[29] = l7 ? '\0' : static_cast<char>(ldid_);
    if (l7) std::memcpy(&h[32], ldName_.data(), std::min<std::size_t>(ldName_.size(), 32));
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const auto& c = columns_[i];
        const std::size_t at = fixed + descSize * i;
        std::memcpy(&h[at], c.name.data(), std::min<std::size_t>(c.name.size(), l7 ? 31 : 10));
        h[at + (l7 ? 32 : 11)] = c.type;
        h[at + (l7 ? 33 : 16)] = static_cast<char>(width(c));
        h[at + (l7 ? 34 : 17)] = static_cast<char>(c.decimals);
    }
    h[headerLen - 1] = '\x0D';

    std::string body;
    for (const auto& [cells, deleted] : records_) {
        body += deleted ? '*' : ' ';
        for (std::size_t i = 0; i < columns_.size(); ++i)
            body += encodeField(columns_[i], cells[i], memo, nextBlock);
    }
    return h + body + "\x1A";
}

std::filesystem::path DbfBuilder::write(const std::filesystem::path& path) const {
    // Build the memo file alongside the table bytes (same walk as tableBytes()).
    std::string memo;
    int nextBlock = 1;
    for (const auto& [cells, deleted] : records_)
        for (std::size_t i = 0; i < columns_.size(); ++i)
            if (cells[i].kind == Cell::Kind::Text) switch (columns_[i].type) {
                    case 'M':
                    case 'B':
                    case 'G':
                        memoBlock(cells[i].bytes, nextBlock, memo);
                        break;
                    default:
                        break;
                }
    writeFileBytes(path, tableBytes());
    bool hasMemo = false;
    for (const auto& c : columns_) hasMemo |= (c.type == 'M' || c.type == 'B' || c.type == 'G');
    if (hasMemo) {
        const bool db3 = version_ == 0x83;
        const int bs = db3 ? 512 : blockSize_;
        if (memo.size() < static_cast<std::size_t>(bs)) memo.resize(bs, '\0');
        std::string head(bs, '\0');
        put32(head, 0, static_cast<std::uint32_t>(nextBlock));
        if (db3) {
            head[16] = 0x03;
        } else {
            const std::string stem = path.stem().string().substr(0, 8);
            std::memcpy(&head[8], stem.data(), stem.size());
            head[18] = 0x02;
            head[19] = 0x01;
            put16(head, 20, static_cast<unsigned>(bs));
        }
        memo.replace(0, bs, head);
        const std::string ext = path.extension().string();
        const bool upper = !ext.empty() && std::isupper(static_cast<unsigned char>(ext.back()));
        std::filesystem::path memoPath = path;
        memoPath.replace_extension(upper ? ".DBT" : ".dbt");
        writeFileBytes(memoPath, memo);
    }
    return path;
}

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    for (;;) {
        auto p = std::filesystem::temp_directory_path() /
                 ("vessaro-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
                  "-" + std::to_string(rd() % 100000));
        if (std::filesystem::create_directory(p)) {
            path_ = p;
            return;
        }
    }
}
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string readFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::optional<std::filesystem::path> samplesDir() {
    std::filesystem::path p = VESSARO_SAMPLES_DIR;
    if (std::filesystem::is_directory(p)) return p;
    return std::nullopt;
}

}  // namespace testsupport
