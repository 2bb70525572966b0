#include "InListMatch.h"

#include <algorithm>

#include "AsciiText.h"

namespace db {

std::optional<BytesView> InListMatch::literalKey(BytesView literal, std::size_t width) {
    const BytesView key = AsciiText::trimRight(literal, Padding::Blanks);
    if (key.empty() || key.size() > width || key.back() == '\0') return std::nullopt;
    return key;
}

std::vector<BytesView> InListMatch::literalKeys(const std::vector<Bytes>& literals,
                                                std::size_t width) {
    std::vector<BytesView> keys;
    keys.reserve(literals.size());
    for (const Bytes& literal : literals)
        if (const auto key = literalKey(literal, width)) keys.push_back(*key);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

BytesView InListMatch::columnValue(BytesView field) {
    return AsciiText::trimRight(field, Padding::BlanksAndNuls);
}

}  // namespace db
