#include "UnicodeText.h"

namespace db {
namespace {

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The code point of the UTF-8 sequence at bytes[at], advancing at past it; nullopt (at
// unchanged) when the bytes there are no character.
std::optional<char32_t> nextUtf8(std::string_view bytes, std::size_t& at) {
    const auto first = static_cast<unsigned char>(bytes[at]);
    if (first < 0x80) {
        ++at;
        return first;
    }
    std::size_t length = 0;
    char32_t c = 0;
    char32_t least = 0;  // the smallest code point of this length: below it is overlong
    if ((first & 0xE0) == 0xC0) {
        length = 2, c = first & 0x1F, least = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3, c = first & 0x0F, least = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4, c = first & 0x07, least = 0x10000;
    } else {
        return std::nullopt;
    }
    if (bytes.size() - at < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[at + i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (next & 0x3F);
    }
    if (c < least || c > 0x10FFFF || isSurrogate(c)) return std::nullopt;
    at += length;
    return c;
}

// The UTF-16 code unit at bytes[at] in the byte order of form.
char32_t unitAt(std::string_view bytes, std::size_t at, UnicodeText::Form form) {
    const auto b0 = static_cast<unsigned char>(bytes[at]);
    const auto b1 = static_cast<unsigned char>(bytes[at + 1]);
    return form == UnicodeText::Form::Utf16Le ? char32_t{b0} | (char32_t{b1} << 8)
                                              : (char32_t{b0} << 8) | char32_t{b1};
}

// The code point of the UTF-16 unit or surrogate pair at bytes[at], advancing at past it;
// nullopt (at unchanged) for a lone surrogate or a unit cut off at the end.
std::optional<char32_t> nextUtf16(std::string_view bytes, std::size_t& at, UnicodeText::Form form) {
    if (bytes.size() - at < 2) return std::nullopt;
    const char32_t unit = unitAt(bytes, at, form);
    if (!isSurrogate(unit)) {
        at += 2;
        return unit;
    }
    if (unit >= 0xDC00 || bytes.size() - at < 4) return std::nullopt;
    const char32_t low = unitAt(bytes, at + 2, form);
    if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
    at += 4;
    return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
}

}  // namespace

std::optional<UnicodeText::Form> UnicodeText::markedForm(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return Form::Utf8;
    if (bytes.starts_with("\xFF\xFE")) return Form::Utf16Le;
    if (bytes.starts_with("\xFE\xFF")) return Form::Utf16Be;
    return std::nullopt;
}

std::size_t UnicodeText::markLength(Form form) { return form == Form::Utf8 ? 3 : 2; }

UnicodeText::Decoded UnicodeText::decode(std::string_view bytes, Form form) {
    Decoded out;
    out.text.reserve(form == Form::Utf8 ? bytes.size() : bytes.size() / 2);
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::optional<char32_t> c =
            form == Form::Utf8 ? nextUtf8(bytes, at) : nextUtf16(bytes, at, form);
        if (!c) {
            out.complete = false;
            break;
        }
        out.text += *c;
    }
    return out;
}

bool UnicodeText::isUtf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();)
        if (!nextUtf8(bytes, at)) return false;
    return true;
}

void UnicodeText::appendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || isSurrogate(c)) c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string UnicodeText::toUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char32_t c : text) appendUtf8(out, c);
    return out;
}

}  // namespace db
