#include "DbfHeader.h"

#include <cstdio>
#include <string_view>

#include "DbError.h"
#include "LanguageDriver.h"

namespace db {
namespace {

std::string hex(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFF);
    return buf;
}

// Types a field may have, and the fixed width of those that have one (0: any width).
bool knownType(char type, bool level7, int& fixedWidth) {
    fixedWidth = 0;
    switch (type) {
        case 'C':
        case 'N':
        case 'F':
        case 'L':
        case 'M':
        case 'B':
        case 'G':
            return true;
        case 'D':
            fixedWidth = 8;
            return true;
        case 'I':
        case '+':
            fixedWidth = 4;
            return level7;
        case 'O':
        case '@':
            fixedWidth = 8;
            return level7;
        default:
            return false;
    }
}

constexpr char kTerminator = 0x0D;  // ends the field descriptors

std::string damaged(const std::string& name, const std::string& why) {
    return "表 " + name + " は壊れています: " + why;
}

}  // namespace

void DbfHeader::checkVersion(std::uint8_t v, const std::string& name) {
    switch (v) {
        case 0x03:
        case 0x83:
        case 0x8B:
        case 0x04:
        case 0x8C:
            return;
        case 0x02:
        case 0x30:
        case 0x31:
        case 0x32:
        case 0xF5:
        case 0xFB:
            throw DbError("表 " + name + " は FoxPro などの形式 (版 " + hex(v) +
                          ") で、dBASE の表ではないため開けません");
        default:
            throw DbError("表 " + name + " の形式 (版 " + hex(v) + ") には対応していません");
    }
}

TableInfo DbfHeader::read(File& file, const std::string& name) {
    const std::uint64_t fileSize = file.size();
    const Bytes prefix = file.readAt(0, 32);
    if (prefix.size() < 32) throw DbError(damaged(name, "ヘッダが短すぎます"));
    TableInfo info;
    info.version = static_cast<std::uint8_t>(prefix[0]);
    checkVersion(info.version, name);
    if (prefix[15] != 0) throw DbError("表 " + name + " は暗号化されているため開けません");
    const bool level7 = (info.version & 7) == 4;
    info.headerLength = headerLength(prefix);
    info.recordLength = recordLength(prefix);
    const std::size_t fixed = level7 ? 68 : 32;
    if (info.headerLength < fixed + 1)
        throw DbError(
            damaged(name, "ヘッダ長 " + std::to_string(info.headerLength) + " が短すぎます"));
    if (info.headerLength > fileSize)
        throw DbError(damaged(name, "ヘッダ長 " + std::to_string(info.headerLength) +
                                        " がファイルの大きさを越えています"));
    // The header and the byte after it, which must start a record when nothing in the
    // header marks where the fields end.
    const Bytes withNext = file.readAt(0, info.headerLength + std::size_t{1});
    if (withNext.size() < info.headerLength)
        throw DbError(damaged(name, "ヘッダが途中で切れています"));
    const BytesView h = BytesView(withNext).substr(0, info.headerLength);
    const char* next = withNext.size() > info.headerLength ? &withNext[info.headerLength] : nullptr;

    info.productionIndexFlag = h[28] != 0;
    info.languageDriver = static_cast<std::uint8_t>(h[29]);
    if (level7) {
        std::string_view ld(h.data() + 32, 32);
        info.languageDriverName = std::string(ld.substr(0, ld.find('\0')));
        info.level = 7;
    } else if (info.version == 0x83) {
        info.level = 3;
    } else if (info.version == 0x8B) {
        info.level = 5;
    } else {
        info.level = info.languageDriver == 0 ? 3 : 5;
    }
    info.codepage = LanguageDriver::codepage(info.languageDriver, info.languageDriverName);
    const std::size_t fieldsEnd = readFields(h, info, name);
    checkLength(h, next, info, fieldsEnd, name);
    return info;
}

std::size_t DbfHeader::readFields(BytesView h, TableInfo& info, const std::string& name) {
    const bool level7 = info.level == 7;
    const std::size_t descSize = level7 ? 48 : 32;
    const std::size_t nameSize = level7 ? 32 : 11;
    std::uint32_t offset = 1;
    // Descriptors run until the 0x0D terminator or the end of the header.
    std::size_t at = level7 ? 68 : 32;
    for (; at + descSize <= h.size() && h[at] != kTerminator; at += descSize) {
        FieldDef f;
        std::string_view raw(h.data() + at, nameSize);
        f.name = std::string(raw.substr(0, raw.find('\0')));
        f.type = h[at + (level7 ? 32 : 11)];
        f.length = static_cast<std::uint8_t>(h[at + (level7 ? 33 : 16)]);
        f.decimals = static_cast<std::uint8_t>(h[at + (level7 ? 34 : 17)]);
        f.offset = offset;
        int fixedWidth = 0;
        if (!knownType(f.type, level7, fixedWidth))
            throw DbError("表 " + name + " のフィールド " + f.name + " の型 '" +
                          std::string(1, f.type) + "' には対応していません");
        if (f.length == 0 || (fixedWidth != 0 && f.length != fixedWidth) ||
            (f.isMemoType() && f.length != 10 && f.length != 4))
            throw DbError(damaged(name, "フィールド " + f.name + " の幅 " +
                                            std::to_string(f.length) + " が不正です"));
        offset += f.length;
        info.fields.push_back(std::move(f));
    }
    if (info.fields.empty()) throw DbError(damaged(name, "フィールドの定義がありません"));
    if (info.recordLength < offset)
        throw DbError(damaged(name, "レコード長 " + std::to_string(info.recordLength) +
                                        " がフィールドの幅の合計 " + std::to_string(offset) +
                                        " より短くなっています"));
    return at;
}

void DbfHeader::checkLength(BytesView h, const char* next, const TableInfo& info,
                            std::size_t fieldsEnd, const std::string& name) {
    const std::size_t length = h.size();
    const auto mismatch = [&](const std::string& end) {
        return DbError(damaged(name, "ヘッダ長 " + std::to_string(length) +
                                         " がフィールド定義の終わり" + end + "と合いません"));
    };
    if (fieldsEnd < length && h[fieldsEnd] == kTerminator) {
        const std::size_t end = fieldsEnd + 1;
        const std::size_t extra = length - end;
        if (extra == 0) return;
        if (extra == 1 && info.version == 0x03 && h[end] == '\0') return;
        if (info.level == 7 && extra == propertiesLength(h.substr(end))) return;
        throw mismatch(" " + std::to_string(end) + " ");
    }
    // No terminator: only the header's length says where the fields end, so the byte
    // after it must be what starts a record (or ends the table). A terminator there means
    // the length stops one byte short.
    if (next != nullptr && *next == kTerminator)
        throw mismatch(" " + std::to_string(length + 1) + " ");
    const std::size_t left = length - fieldsEnd;
    const bool slot = left == 0 || (left == 1 && (h[fieldsEnd] == '\0' || h[fieldsEnd] == '\n'));
    const bool recordStarts = next == nullptr || *next == ' ' || *next == '*' || *next == '\x1A';
    if (!slot || !recordStarts) throw mismatch("");
}

std::size_t DbfHeader::propertiesLength(BytesView after) {
    // Bytes 14-15 of the properties' own header hold their size, that header included.
    constexpr std::size_t kPropertiesHeader = 16;
    constexpr std::size_t kBlock = 512;
    if (after.size() < kPropertiesHeader) return 0;
    const std::size_t size = LittleEndian::read16(after, 14);
    if (size < kPropertiesHeader) return 0;
    return (size + kBlock - 1) / kBlock * kBlock;
}

}  // namespace db
