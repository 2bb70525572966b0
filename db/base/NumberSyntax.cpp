#include "NumberSyntax.h"

#include <cstddef>

namespace db {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Moves i past the digits at text[i...]; returns how many there were.
std::size_t skipDigits(BytesView text, std::size_t& i) {
    const std::size_t start = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    return i - start;
}

bool isSign(char c) { return c == '+' || c == '-'; }

}  // namespace

NumberSyntax::Form NumberSyntax::of(BytesView text) {
    std::size_t i = 0;
    if (i < text.size() && isSign(text[i])) ++i;
    std::size_t digits = skipDigits(text, i);
    Form form = Form::Integer;
    if (i < text.size() && text[i] == '.') {
        form = Form::Decimal;
        ++i;
        digits += skipDigits(text, i);
    }
    if (digits == 0) return Form::Invalid;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        form = Form::Decimal;
        ++i;
        if (i < text.size() && isSign(text[i])) ++i;
        if (skipDigits(text, i) == 0) return Form::Invalid;
    }
    return i == text.size() ? form : Form::Invalid;
}

}  // namespace db
