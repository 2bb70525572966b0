/*
 * Keeps one joined buffer and the offset where each line begins, so reading a line only cuts a
 * view out of the buffer. Clear and Add call OnChange last, when both members agree again.
 */
#include "TStrings.h"

#include <limits>
#include <stdexcept>

#include "DbError.h"

namespace db {

void TStrings::Clear() {
    text_ = Bytes();
    starts_ = std::vector<std::uint32_t>();
    if (OnChange) OnChange();
}

void TStrings::Add(BytesView line) {
    // The 1 is the line break: after "ab", the line "cd" starts at 3.
    const std::size_t start = starts_.empty() ? 0 : text_.size() + 1;
    if (start + line.size() > std::numeric_limits<std::uint32_t>::max())
        throw DbError("SQL の文が長すぎます (4 GB を越えます)");
    if (!starts_.empty()) text_ += '\n';
    text_ += line;
    starts_.push_back(static_cast<std::uint32_t>(start));
    if (OnChange) OnChange();
}

BytesView TStrings::operator[](int index) const {
    const auto i = static_cast<std::size_t>(index);
    if (index < 0 || i >= starts_.size()) throw std::out_of_range("TStrings index");
    // Stops before the line break that precedes the next line.
    const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] - 1 : text_.size();
    return BytesView(text_).substr(starts_[i], end - starts_[i]);
}

std::vector<Bytes> TStrings::Lines() const {
    std::vector<Bytes> lines;
    lines.reserve(starts_.size());
    for (int i = 0; i < Count(); ++i) lines.emplace_back((*this)[i]);
    return lines;
}

}  // namespace db
