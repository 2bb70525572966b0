#pragma once
// The byte structure of cp932 (Shift-JIS as Windows writes it), the code page of the
// host's tables: a double-byte character is a lead byte followed by a trail byte, and a
// trail byte may be an ASCII letter, a backslash or another byte with a meaning of its
// own, so text is walked character by character, never byte by byte. Defined here in
// full, as it is asked once per byte of the text walked.

namespace db {

class Cp932 {
  public:
    // Whether b starts a double-byte character: 0x81-0x9F and 0xE0-0xFC. (0xA1-0xDF are
    // single-byte half-width katakana; 0x80, 0xA0 and 0xFD-0xFF are no lead byte.)
    static constexpr bool isLeadByte(unsigned char b) {
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    }

    // Whether b may follow a lead byte as the second byte of its character: 0x40-0x7E
    // and 0x80-0xFC.
    static constexpr bool isTrailByte(unsigned char b) {
        return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
    }
};

}  // namespace db
