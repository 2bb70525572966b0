#pragma once
// Turns the bytes of one field into a Value and back, by the field's dBASE type. Memo
// columns (M, B, G) are handled here only as far as the record goes: the block number.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Bytes.h"
#include "FieldDef.h"
#include "Value.h"

namespace db {

class FieldCodec {
  public:
    // tablePath names the table in messages (its file name; it must outlive the codec);
    // version is header byte 0.
    FieldCodec(const std::filesystem::path& tablePath, std::uint8_t version)
        : table_(tablePath), version_(version) {}

    // Decodes raw (exactly f.length bytes) of a non-memo field. Blank is null. Throws
    // DbError naming table and field for a value that is not of the field's type.
    Value decode(const FieldDef& f, BytesView raw) const;
    // decode() for a reader with no table to name (a tag's key and FOR expressions): the
    // same reading of a field's bytes (a D field of 00000000 is null, as a blank one), and
    // a DbError giving only the reason, which decode() puts after the table and field.
    static Value read(const FieldDef& f, BytesView raw);

    // The memo block number in raw (a memo field), or nullopt when blank or 0.
    // Throws DbError for a pointer that is not a number.
    std::optional<std::uint32_t> memoBlock(const FieldDef& f, BytesView raw) const;

    // Encodes value for a non-memo field: exactly f.length bytes. Null gives the blank
    // form. Throws DbError naming table and field when the value does not fit the field
    // (too long, beyond width or decimals, out of range) or is of the wrong kind.
    Bytes encode(const FieldDef& f, const Value& value) const;
    // encode(), written into out, which has room for f.length bytes. On a DbError out
    // holds no meaningful bytes.
    void encodeInto(const FieldDef& f, const Value& value, char* out) const;
    // Throws what encode() would throw, without building the bytes.
    void check(const FieldDef& f, const Value& value) const;
    // Writes into out (room for to.length bytes) what encode(to, decode(from, raw)) gives,
    // for a C, D or L column copied to a column of the same type, without making the value;
    // returns false, writing nothing that counts, for any other pair or a value the copy
    // would refuse (the caller then converts and checks the value the usual way). Throws
    // what decode() throws for raw.
    bool copyExact(const FieldDef& from, BytesView raw, const FieldDef& to, char* out) const;

    // For a memo field: the content to store, or nullopt when value is null or empty.
    // Throws DbError for a value of the wrong kind, or content a dBASE III memo file
    // cannot hold (0x1A bytes).
    std::optional<BytesView> memoContent(const FieldDef& f, const Value& value) const;

    // The field bytes pointing at memo block (nullopt: blank).
    Bytes memoPointer(const FieldDef& f, std::optional<std::uint32_t> block) const;

    // "表 T のフィールド F" for messages.
    std::string where(const FieldDef& f) const;

  private:
    [[noreturn]] void fail(const FieldDef& f, const std::string& why) const;
    // Throws DbError(why): a reason read() gives, which decode() completes.
    [[noreturn]] static void refuse(const std::string& why);
    [[noreturn]] void wrongKind(const FieldDef& f, const Value& value) const;
    static Value decodeNumber(const FieldDef& f, BytesView raw);
    static Value decodeDate(BytesView raw);
    static Value decodeTimestamp(BytesView raw);
    void encodeNumber(const FieldDef& f, const Value& value, char* out) const;
    void encodeBinary(const FieldDef& f, const Value& value, char* out) const;

    const std::filesystem::path& table_;
    std::uint8_t version_;
};

}  // namespace db
