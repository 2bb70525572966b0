#pragma once
// Unsigned integers in little-endian byte order, least significant byte first, as the
// dBASE table and memo headers, binary memo pointers and the move journal hold them.
// Defined here in full: the table's scans read a header field or a memo pointer per
// record, and the compiler turns each of these into one load or store.

#include <cstddef>
#include <cstdint>

#include "Bytes.h"

namespace db {

class LittleEndian {
  public:
    // The integer in bytes[at], bytes[at + 1], ... Precondition: bytes holds the 2, 4 or 8
    // bytes from at on.
    static constexpr std::uint16_t read16(BytesView bytes, std::size_t at) {
        return static_cast<std::uint16_t>(read(bytes, at, 2));
    }
    static constexpr std::uint32_t read32(BytesView bytes, std::size_t at) {
        return static_cast<std::uint32_t>(read(bytes, at, 4));
    }
    static constexpr std::uint64_t read64(BytesView bytes, std::size_t at) {
        return read(bytes, at, 8);
    }

    // Writes value into out[0], out[1], ... (2, 4 or 8 bytes).
    static constexpr void write16(char* out, std::uint16_t value) { write(out, value, 2); }
    static constexpr void write32(char* out, std::uint32_t value) { write(out, value, 4); }
    static constexpr void write64(char* out, std::uint64_t value) { write(out, value, 8); }

    // Appends value's 2, 4 or 8 bytes to out.
    static void append16(Bytes& out, std::uint16_t value) { append(out, value, 2); }
    static void append32(Bytes& out, std::uint32_t value) { append(out, value, 4); }
    static void append64(Bytes& out, std::uint64_t value) { append(out, value, 8); }

  private:
    static constexpr std::uint64_t read(BytesView bytes, std::size_t at, std::size_t width) {
        std::uint64_t value = 0;
        for (std::size_t i = width; i-- > 0;)
            value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    }
    static constexpr void write(char* out, std::uint64_t value, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i, value >>= 8)
            out[i] = static_cast<char>(value & 0xFF);
    }
    static void append(Bytes& out, std::uint64_t value, std::size_t width) {
        const std::size_t at = out.size();
        out.resize(at + width);
        write(out.data() + at, value, width);
    }
};

}  // namespace db
