#include "Codepage.h"

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "AsciiText.h"
#include "CodepageRefusals.h"
#include "UnicodeText.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <iconv.h>
#endif

namespace db {
namespace {

void appendEscaped(std::string& out, unsigned char byte) {
    char buf[5];
    std::snprintf(buf, sizeof buf, "\\x%02X", byte);
    out += buf;
}

// Fallback when the code page cannot be converted: ASCII as is, the rest escaped.
std::string asciiOrEscaped(BytesView bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            appendEscaped(out, byte);
        }
    }
    return out;
}

// "cp932" -> 932; 0 when the name is not of the form cpNNN.
unsigned codepageNumber(std::string_view codepage) {
    if (codepage.size() < 3 || AsciiText::toLower(codepage[0]) != 'c' ||
        AsciiText::toLower(codepage[1]) != 'p') {
        return 0;
    }
    unsigned number = 0;
    for (char c : codepage.substr(2)) {
        if (c < '0' || c > '9' || number > 99999) return 0;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    return number;
}

#ifdef _WIN32

std::string wideToUtf8(const wchar_t* wide, int length) {
    if (length == 0) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, length, out.data(), size, nullptr, nullptr);
    return out;
}

// Decodes piece strictly and appends it to out; false, with out unchanged, when a byte
// does not decode or a character comes out that iconv refuses in the code page
// (CodepageRefusals), so that Windows refuses what Linux refuses.
bool decodeStrict(UINT cp, BytesView piece, std::string& out) {
    if (piece.empty()) return true;
    int length = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, piece.data(),
                                     static_cast<int>(piece.size()), nullptr, 0);
    if (length <= 0) return false;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, piece.data(), static_cast<int>(piece.size()),
                        wide.data(), length);
    for (wchar_t c : wide) {
        // Both kinds of refused character lie in the BMP: a UTF-16 unit is the character.
        if (CodepageRefusals::refusesCharacter(cp, static_cast<char32_t>(c))) return false;
    }
    out += wideToUtf8(wide.data(), length);
    return true;
}

// Whether a character of the code page starts at each byte value (DBCS lead bytes).
struct LeadBytes {
    explicit LeadBytes(const CPINFO& info) {
        if (info.MaxCharSize < 2) return;
        for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
            for (unsigned b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) lead[b] = true;
        }
    }
    bool lead[256] = {};
};

std::string decode(BytesView bytes, unsigned number) {
    const UINT cp = number;
    CPINFO info;
    if (!IsValidCodePage(cp) || !GetCPInfo(cp, &info)) return asciiOrEscaped(bytes);
    const LeadBytes leads(info);
    // The whole text at once when no character starts with a byte iconv refuses.
    bool refusedStart = false;
    for (std::size_t i = 0; i < bytes.size() && !refusedStart;) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        refusedStart = CodepageRefusals::refusesByte(number, byte);
        i += leads.lead[byte] ? 2 : 1;
    }
    std::string out;
    if (!refusedStart && decodeStrict(cp, bytes, out)) return out;
    // Some character does not decode: go character by character (one or two bytes).
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        std::size_t width = leads.lead[byte] ? 2 : 1;
        if (!CodepageRefusals::refusesByte(number, byte) && i + width <= bytes.size() &&
            decodeStrict(cp, bytes.substr(i, width), out)) {
            i += width;
        } else {
            appendEscaped(out, byte);
            ++i;
        }
    }
    return out;
}

std::optional<std::string> decodeExact(BytesView bytes, unsigned number) {
    const UINT cp = number;
    CPINFO info;
    if (!IsValidCodePage(cp) || !GetCPInfo(cp, &info)) return std::nullopt;
    const LeadBytes leads(info);
    for (std::size_t i = 0; i < bytes.size();) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        if (CodepageRefusals::refusesByte(number, byte)) return std::nullopt;
        i += leads.lead[byte] ? 2 : 1;
    }
    std::string out;
    if (!decodeStrict(cp, bytes, out)) return std::nullopt;
    return out;
}

// The system's bytes for c in the code page; nullopt when it has none of its own (it would
// give the default character or a best-fit look-alike).
std::optional<std::string> encode(char32_t c, unsigned number) {
    wchar_t units[2];
    int count = 1;
    if (c >= 0x10000) {
        units[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
        units[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        count = 2;
    } else {
        units[0] = static_cast<wchar_t>(c);
    }
    char bytes[8];
    BOOL usedDefault = FALSE;
    const int size = WideCharToMultiByte(number, WC_NO_BEST_FIT_CHARS, units, count, bytes,
                                         sizeof bytes, nullptr, &usedDefault);
    if (size <= 0 || usedDefault) return std::nullopt;
    return std::string(bytes, static_cast<std::size_t>(size));
}

#else

// iconv's name for a code page: CP932 is Windows-31J with the NEC and IBM extensions
// (SHIFT_JIS would refuse those).
std::string iconvName(unsigned number) { return "CP" + std::to_string(number); }

// One converter per direction, code page and thread, opened on first use.
class Converter {
  public:
    Converter(const std::string& to, const std::string& from)
        : cd_(iconv_open(to.c_str(), from.c_str())) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): (iconv_t)-1 is iconv_open's failure value
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    std::string decode(BytesView bytes) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        std::string out;
        std::string buffer(bytes.size() * 4 + 16, '\0');
        char* in = const_cast<char*>(bytes.data());
        std::size_t inLeft = bytes.size();
        while (inLeft > 0) {
            char* outPtr = buffer.data();
            std::size_t outLeft = buffer.size();
            const std::size_t result = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
            const bool failed = result == static_cast<std::size_t>(-1);
            if (failed && errno == E2BIG) {
                out.append(buffer.data(), buffer.size() - outLeft);
                continue;
            }
            // The end of the input, or a byte that does not decode: first out with what
            // the converter still holds (CP1255 keeps a letter back in case a combining
            // mark follows), which a reset would drop.
            iconv(cd_, nullptr, nullptr, &outPtr, &outLeft);
            out.append(buffer.data(), buffer.size() - outLeft);
            if (!failed) break;
            // EILSEQ (invalid sequence) or EINVAL (cut off at the end): show the
            // first byte escaped and go on after it.
            appendEscaped(out, static_cast<unsigned char>(*in));
            ++in;
            --inLeft;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

    // The whole of bytes converted, or nullopt when some byte does not convert.
    std::optional<std::string> convertExact(BytesView bytes) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string buffer(bytes.size() * 4 + 16, '\0');
        char* in = const_cast<char*>(bytes.data());
        std::size_t inLeft = bytes.size();
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        if (iconv(cd_, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
            iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
            return std::nullopt;
        }
        buffer.resize(buffer.size() - outLeft);
        return buffer;
    }

  private:
    iconv_t cd_;
};

// The converter from code page number to UTF-8 (toUtf8) or back.
Converter& converter(unsigned number, bool toUtf8) {
    thread_local std::map<std::pair<unsigned, bool>, Converter> converters;
    const std::pair<unsigned, bool> key(number, toUtf8);
    auto it = converters.find(key);
    if (it == converters.end()) {
        const std::string name = iconvName(number);
        it = converters
                 .try_emplace(key, toUtf8 ? "UTF-8" : name, toUtf8 ? name : std::string("UTF-8"))
                 .first;
    }
    return it->second;
}

std::string decode(BytesView bytes, unsigned number) {
    Converter& c = converter(number, true);
    if (!c.ok()) return asciiOrEscaped(bytes);
    return c.decode(bytes);
}

std::optional<std::string> decodeExact(BytesView bytes, unsigned number) {
    Converter& c = converter(number, true);
    if (!c.ok()) return std::nullopt;
    return c.convertExact(bytes);
}

// iconv's bytes for c in the code page; nullopt when it has none (iconv may give a
// character of another meaning, which the caller's round trip finds).
std::optional<std::string> encode(char32_t c, unsigned number) {
    Converter& fromUtf8 = converter(number, false);
    if (!fromUtf8.ok()) return std::nullopt;
    std::string utf8;
    UnicodeText::appendUtf8(utf8, c);
    return fromUtf8.convertExact(utf8);
}

#endif

}  // namespace

std::string toUtf8(BytesView bytes, std::string_view codepage) {
    unsigned number = codepageNumber(codepage);
    if (number == 0) return asciiOrEscaped(bytes);
    return decode(bytes, number);
}

std::string displayBytes(BytesView bytes) { return toUtf8(bytes, "cp932"); }

std::optional<std::string> toUtf8Exact(BytesView bytes, std::string_view codepage) {
    const unsigned number = codepageNumber(codepage);
    if (number == 0) return std::nullopt;
    return decodeExact(bytes, number);
}

std::optional<std::string> fromCodePoint(char32_t c, std::string_view codepage) {
    const unsigned number = codepageNumber(codepage);
    if (number == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    std::optional<std::string> bytes = encode(c, number);
    if (!bytes || bytes->empty()) return std::nullopt;
    // Only a character that reads back as c: a one-way mapping (iconv writes U+00A5 YEN SIGN
    // as cp932's backslash) would change the text.
    std::string expected;
    UnicodeText::appendUtf8(expected, c);
    if (decodeExact(*bytes, number) != expected) return std::nullopt;
    return bytes;
}

}  // namespace db
