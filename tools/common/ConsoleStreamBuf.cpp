#include "ConsoleStreamBuf.h"

#include <cstdint>
#include <utility>

namespace {

// Bytes held before they are handed on without waiting for a flush.
constexpr std::size_t kPassAt = 8192;

void appendEscaped(std::u16string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += u"\\x";
    out += static_cast<char16_t>(kHex[byte >> 4]);
    out += static_cast<char16_t>(kHex[byte & 0xF]);
}

void appendCodePoint(std::u16string& out, std::uint32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

// The length of the UTF-8 sequence led by lead (0 when no sequence starts with it) and
// the range its second byte must fall in, which rules out overlong forms, surrogates and
// code points past U+10FFFF.
struct Lead {
    int length;
    unsigned char secondMin, secondMax;
};

Lead leadOf(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// Decodes bytes into out and returns how many were used: all when final, otherwise all
// but a valid beginning of a character cut off by the end.
std::size_t decode(std::string_view bytes, bool final, std::u16string& out) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        const Lead l = leadOf(lead);
        std::size_t k = 1;  // bytes of the sequence found valid so far
        while (l.length > 0 && k < static_cast<std::size_t>(l.length) && i + k < bytes.size()) {
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            const unsigned char lo = k == 1 ? l.secondMin : 0x80;
            const unsigned char hi = k == 1 ? l.secondMax : 0xBF;
            if (c < lo || c > hi) break;
            ++k;
        }
        if (l.length > 0 && k == static_cast<std::size_t>(l.length)) {
            std::uint32_t cp = lead & (0x7F >> l.length);
            for (std::size_t j = 1; j < k; ++j)
                cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + j]) & 0x3F);
            appendCodePoint(out, cp);
            i += k;
        } else if (l.length > 0 && i + k == bytes.size() && !final) {
            break;  // the rest of this character has not been written yet
        } else {
            appendEscaped(out, lead);  // the bytes after it are looked at afresh
            ++i;
        }
    }
    return i;
}

}  // namespace

ConsoleStreamBuf::ConsoleStreamBuf(Writer writer) : writer_(std::move(writer)) {}

ConsoleStreamBuf::~ConsoleStreamBuf() { pass(true); }

ConsoleStreamBuf::int_type ConsoleStreamBuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    held_ += traits_type::to_char_type(c);
    if (held_.size() >= kPassAt && !pass(false)) return traits_type::eof();
    return c;
}

std::streamsize ConsoleStreamBuf::xsputn(const char* s, std::streamsize n) {
    held_.append(s, static_cast<std::size_t>(n));
    if (held_.size() >= kPassAt && !pass(false)) return 0;
    return n;
}

int ConsoleStreamBuf::sync() { return pass(false) ? 0 : -1; }

bool ConsoleStreamBuf::pass(bool final) {
    if (held_.empty()) return true;
    std::u16string text;
    const std::size_t used = decode(held_, final, text);
    held_.erase(0, used);
    return text.empty() || writer_(text);
}
