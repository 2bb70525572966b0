#include "CodepageRefusals.h"

namespace db {
namespace {

struct ByteRange {
    unsigned char first, last;
};

struct Refused {
    unsigned codepage;
    // The bytes iconv refuses outright; at most a dozen ranges per code page.
    ByteRange ranges[12];
};

// Code pages whose every byte iconv decodes have no ranges.
constexpr Refused kRefused[] = {
    {437, {}},
    {737, {}},
    {850, {}},
    {852, {}},
    {857, {{0xD5, 0xD5}, {0xE7, 0xE7}, {0xF2, 0xF2}}},
    {860, {}},
    {861, {}},
    {863, {}},
    {865, {}},
    {866, {}},
    {874, {{0x81, 0x84}, {0x86, 0x90}, {0x98, 0x9F}, {0xDB, 0xDE}, {0xFC, 0xFF}}},
    {932, {{0x80, 0x80}, {0x85, 0x86}, {0xA0, 0xA0}, {0xEB, 0xEC}, {0xEF, 0xEF}, {0xFD, 0xFF}}},
    {936, {{0xFF, 0xFF}}},
    {949, {{0x80, 0x80}, {0xC9, 0xC9}, {0xFE, 0xFF}}},
    {950, {{0x81, 0xA0}, {0xFA, 0xFF}}},
    {1250, {{0x81, 0x81}, {0x83, 0x83}, {0x88, 0x88}, {0x90, 0x90}, {0x98, 0x98}}},
    {1251, {{0x98, 0x98}}},
    {1252, {{0x81, 0x81}, {0x8D, 0x8D}, {0x8F, 0x90}, {0x9D, 0x9D}}},
    {1253,
     {{0x81, 0x81},
      {0x88, 0x88},
      {0x8A, 0x8A},
      {0x8C, 0x90},
      {0x98, 0x98},
      {0x9A, 0x9A},
      {0x9C, 0x9F},
      {0xAA, 0xAA},
      {0xD2, 0xD2},
      {0xFF, 0xFF}}},
    {1254, {{0x81, 0x81}, {0x8D, 0x90}, {0x9D, 0x9E}}},
    {1255,
     {{0x81, 0x81},
      {0x8A, 0x8A},
      {0x8C, 0x90},
      {0x9A, 0x9A},
      {0x9C, 0x9F},
      {0xCA, 0xCA},
      {0xD9, 0xDF},
      {0xFB, 0xFC},
      {0xFF, 0xFF}}},
    {1256, {}},
    {1257,
     {{0x81, 0x81},
      {0x83, 0x83},
      {0x88, 0x88},
      {0x8A, 0x8A},
      {0x8C, 0x8C},
      {0x90, 0x90},
      {0x98, 0x98},
      {0x9A, 0x9A},
      {0x9C, 0x9C},
      {0x9F, 0x9F},
      {0xA1, 0xA1},
      {0xA5, 0xA5}}},
};

struct CharacterRange {
    unsigned codepage;
    char32_t first, last;
};

// The C1 and private-use characters iconv does give.
constexpr CharacterRange kGiven[] = {
    {932, 0xE000, 0xE757},  // user-defined characters F040-F9FC
    {950, 0x0080, 0x0080},  // the byte 0x80
    {950, 0xF6B1, 0xF848},  // C6A1-C8FE
};

const Refused* find(unsigned codepage) {
    for (const Refused& r : kRefused) {
        if (r.codepage == codepage) return &r;
    }
    return nullptr;
}

}  // namespace

bool CodepageRefusals::refusesByte(unsigned codepage, unsigned char byte) {
    const Refused* r = find(codepage);
    if (r == nullptr) return false;
    for (const ByteRange& range : r->ranges) {
        if (range.first == 0 && range.last == 0) break;  // the end of the list
        if (byte >= range.first && byte <= range.last) return true;
    }
    return false;
}

bool CodepageRefusals::refusesCharacter(unsigned codepage, char32_t decoded) {
    const bool c1 = decoded >= 0x80 && decoded <= 0x9F;
    const bool privateUse = decoded >= 0xE000 && decoded <= 0xF8FF;
    if (!c1 && !privateUse) return false;
    for (const CharacterRange& given : kGiven) {
        if (given.codepage == codepage && decoded >= given.first && decoded <= given.last) {
            return false;
        }
    }
    return true;
}

bool CodepageRefusals::knows(unsigned codepage) { return find(codepage) != nullptr; }

}  // namespace db
