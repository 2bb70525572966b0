#include "LanguageDriver.h"

#include <cctype>
#include <utility>

namespace db {
namespace {

// Driver IDs written by dBASE, the BDE and their successors.
constexpr std::pair<std::uint8_t, const char*> kIds[] = {
    {0x01, "cp437"},  {0x02, "cp850"},  {0x03, "cp1252"}, {0x08, "cp865"},  {0x09, "cp437"},
    {0x0A, "cp850"},  {0x0B, "cp437"},  {0x0D, "cp437"},  {0x0E, "cp850"},  {0x0F, "cp437"},
    {0x10, "cp850"},  {0x11, "cp437"},  {0x12, "cp850"},  {0x13, "cp932"},  {0x14, "cp850"},
    {0x15, "cp437"},  {0x16, "cp850"},  {0x17, "cp865"},  {0x18, "cp437"},  {0x19, "cp437"},
    {0x1A, "cp850"},  {0x1B, "cp437"},  {0x1C, "cp863"},  {0x1D, "cp850"},  {0x1F, "cp852"},
    {0x22, "cp852"},  {0x23, "cp852"},  {0x24, "cp860"},  {0x25, "cp850"},  {0x26, "cp866"},
    {0x37, "cp850"},  {0x40, "cp852"},  {0x4D, "cp936"},  {0x4E, "cp949"},  {0x4F, "cp950"},
    {0x50, "cp874"},  {0x56, "cp932"},  {0x57, "cp1252"}, {0x58, "cp1252"}, {0x59, "cp1252"},
    {0x64, "cp852"},  {0x65, "cp866"},  {0x66, "cp865"},  {0x67, "cp861"},  {0x6A, "cp737"},
    {0x6B, "cp857"},  {0x78, "cp950"},  {0x79, "cp949"},  {0x7A, "cp936"},  {0x7B, "cp932"},
    {0x7C, "cp874"},  {0x7D, "cp1255"}, {0x7E, "cp1256"}, {0x86, "cp737"},  {0x87, "cp852"},
    {0x88, "cp857"},  {0xC8, "cp1250"}, {0xC9, "cp1251"}, {0xCA, "cp1254"}, {0xCB, "cp1253"},
    {0xCC, "cp1257"},
};

}  // namespace

std::string LanguageDriver::codepageOfId(std::uint8_t ldid) {
    for (const auto& [id, cp] : kIds)
        if (id == ldid) return cp;
    return {};
}

std::string LanguageDriver::codepageOfName(const std::string& ldName) {
    // Names are "DB" + code page digits + region + variant (DB932JP0, DB437US0, DB866RU0),
    // or "DBWIN" + region + variant for the Windows ANSI page (DBWINUS0, DBWINWE0).
    if (ldName.size() < 5 || ldName.compare(0, 2, "DB") != 0) return {};
    if (ldName.compare(2, 3, "WIN") == 0) return "cp1252";
    std::size_t end = 2;
    while (end < ldName.size() && std::isdigit(static_cast<unsigned char>(ldName[end]))) ++end;
    if (end - 2 < 3) return {};
    return "cp" + ldName.substr(2, end - 2);
}

std::string LanguageDriver::codepage(std::uint8_t ldid, const std::string& ldName) {
    if (auto cp = codepageOfName(ldName); !cp.empty()) return cp;
    if (auto cp = codepageOfId(ldid); !cp.empty()) return cp;
    return "cp932";
}

}  // namespace db
