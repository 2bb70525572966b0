#pragma once
// The rules of dBASE expressions for character values: case mapping, where a value may
// be cut, and comparison. Each rule is applied only where every reading of dBASE's
// behaviour gives the same result; elsewhere it throws DbError with the reason, so a
// key is never computed differently from dBASE.

#include <cstddef>

#include "Bytes.h"

namespace db {

class ExprText {
  public:
    // text (cp932: in code page 932, else in a single-byte one) with the ASCII letters a-z turned
    // to A-Z (upper) or A-Z to a-z (lower). Only those change: half-width katakana have no case,
    // and in cp932 the second byte of a double-byte character is part of that character even where
    // it equals an ASCII letter (0x83 0x61 is "ャ", not "a"), so it is copied, never mapped. Throws
    // where dBASE might map more than that: a byte of 0x80 or above in a single-byte code
    // page (accented letters follow the language driver), a full-width Latin, Greek,
    // Cyrillic or Roman-numeral letter in cp932, or a lead byte cut off at the end.
    static Bytes changeCase(BytesView text, bool upper, bool cp932);

    // Whether pos (0..size) falls between two characters of text: always in a
    // single-byte code page; in cp932 not between a lead byte and its trail byte.
    static bool isCharBoundary(BytesView text, std::size_t pos, bool cp932);

    // a = b as dBASE compares with SET EXACT OFF (its default): true when a begins
    // with b, so an empty b matches everything. exact (the == operator): the same bytes.
    // Throws where the readings differ: a shorter than b where b is a followed by blanks
    // (blank padding would match), and, for ==, a and b that differ only in trailing
    // blanks.
    static bool equal(BytesView a, BytesView b, bool exact);

    // The order of a and b, byte by byte unsigned (the binary collation): negative,
    // zero or positive. Throws when one is a prefix of the other but they differ in
    // length, where SET EXACT OFF and blank padding give different answers.
    static int order(BytesView a, BytesView b);
};

}  // namespace db
