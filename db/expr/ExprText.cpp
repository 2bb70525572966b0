#include "ExprText.h"

#include "AsciiText.h"
#include "Cp932.h"
#include "DbError.h"

namespace db {
namespace {

// Double-byte cp932 characters that have a case of their own (full-width Latin, Greek
// and Cyrillic letters, Roman numerals of the NEC and IBM rows): what dBASE does with
// them under UPPER and LOWER is not known here.
bool isCasedWideChar(unsigned lead, unsigned trail) {
    const unsigned code = (lead << 8) | trail;
    return (code >= 0x8260 && code <= 0x829A) || (code >= 0x839F && code <= 0x83D6) ||
           (code >= 0x8440 && code <= 0x8491) || (code >= 0x8754 && code <= 0x875D) ||
           (code >= 0xEEEF && code <= 0xEEF8) || (code >= 0xFA40 && code <= 0xFA53);
}

std::string hexByte(unsigned char b) {
    static const char* digits = "0123456789ABCDEF";
    return std::string("0x") + digits[b >> 4] + digits[b & 0x0F];
}

bool allBlanks(BytesView text) { return text.find_first_not_of(' ') == BytesView::npos; }

}  // namespace

Bytes ExprText::changeCase(BytesView text, bool upper, bool cp932) {
    Bytes out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (cp932 && Cp932::isLeadByte(b)) {
            if (i + 1 >= text.size()) throw DbError("文字列の終わりで 2 バイト文字が切れています");
            const auto trail = static_cast<unsigned char>(text[i + 1]);
            if (isCasedWideChar(b, trail))
                throw DbError("全角の英字 (" + hexByte(b) + " " + hexByte(trail) +
                              ") の大文字・小文字の扱いが確かめられていません");
            out += text.substr(i, 2);
            ++i;
            continue;
        }
        if (!cp932 && b >= 0x80)
            throw DbError("ASCII でない文字 (" + hexByte(b) +
                          ") の大文字・小文字の扱いは言語ドライバによるため確かめられません");
        out += upper ? AsciiText::toUpper(text[i]) : AsciiText::toLower(text[i]);
    }
    return out;
}

bool ExprText::isCharBoundary(BytesView text, std::size_t pos, bool cp932) {
    if (!cp932 || pos == 0 || pos >= text.size()) return true;
    std::size_t i = 0;
    while (i < pos)
        i += Cp932::isLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    return i == pos;
}

bool ExprText::equal(BytesView a, BytesView b, bool exact) {
    if (exact) {
        const BytesView shorter = a.size() < b.size() ? a : b;
        const BytesView longer = a.size() < b.size() ? b : a;
        if (longer.substr(0, shorter.size()) != shorter) return false;
        if (longer.size() == shorter.size()) return true;
        if (allBlanks(longer.substr(shorter.size())))
            throw DbError(
                "== で比べる文字列が末尾の空白だけ違います (空白を数えるかが確かめられていません)");
        return false;
    }
    if (a.size() >= b.size()) return a.substr(0, b.size()) == b;
    if (b.substr(0, a.size()) == a && allBlanks(b.substr(a.size())))
        throw DbError(
            "= の右辺が左辺より長く、その先が空白だけです "
            "(空白で埋めて比べるかが確かめられていません)");
    return false;
}

int ExprText::order(BytesView a, BytesView b) {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    const int c = a.substr(0, common).compare(b.substr(0, common));
    if (c != 0) return (c > 0) - (c < 0);
    if (a.size() != b.size())
        throw DbError(
            "一方がもう一方の先頭部分である文字列の大小は SET EXACT "
            "と空白の扱いによるため確かめられません");
    return 0;
}

}  // namespace db
