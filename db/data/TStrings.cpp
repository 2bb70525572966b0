#include "TStrings.h"

namespace db {

void TStrings::Clear() {
    lines_.clear();
    if (OnChange) OnChange();
}

void TStrings::Add(Bytes line) {
    lines_.push_back(std::move(line));
    if (OnChange) OnChange();
}

Bytes TStrings::Text() const {
    Bytes text;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i != 0) text += '\n';
        text += lines_[i];
    }
    return text;
}

}  // namespace db
