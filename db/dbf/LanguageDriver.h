#pragma once
// The code page a dBASE table's text is in, as its language driver says: the driver ID
// in header byte 29 (levels 3-5) or the driver name in bytes 32-63 (level 7).

#include <cstdint>
#include <string>

namespace db {

class LanguageDriver {
  public:
    // The code page ("cp932", "cp1252", ...) for driver name ldName (level 7, may be empty)
    // or driver ID ldid; the name wins when it is known. "cp932" when neither says.
    static std::string codepage(std::uint8_t ldid, const std::string& ldName);
    // The code page for a driver ID, or "" when the ID is 0 or unknown.
    static std::string codepageOfId(std::uint8_t ldid);
    // The code page for a driver name such as "DB932JP0" or "DBWINUS0", or "" when unknown.
    static std::string codepageOfName(const std::string& ldName);
};

}  // namespace db
