#pragma once
// SHA-256 (FIPS 180-4), for the fingerprints dbfdump prints for binary memo content.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class Sha256 {
  public:
    Sha256();

    // Feeds more bytes. Any number of calls before digest().
    void update(std::string_view bytes);

    // The digest of everything fed, as 64 lower-case hex digits. Leaves the object
    // finished: feed nothing more after this.
    std::string hexDigest();

    // The digest of bytes in one call.
    static std::string of(std::string_view bytes);

  private:
    void block(const unsigned char* data);

    std::array<std::uint32_t, 8> state_;
    std::array<unsigned char, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t totalBytes_ = 0;
};
