#pragma once
// An ordered list of byte strings with a change notification, as the SQL text of a
// query holds it. The lines are kept joined, as the statement runs them: a list of a
// million book IDs costs its bytes and four more per line.

#include <cstdint>
#include <functional>
#include <vector>

#include "Bytes.h"

namespace db {

class TStrings {
  public:
    void Clear();
    // Adds line as the last line (a line break inside it stays part of it).
    void Add(BytesView line);
    int Count() const { return static_cast<int>(starts_.size()); }
    // Line index (0-based); throws std::out_of_range past the last.
    BytesView operator[](int index) const;
    // The lines joined by line breaks ("\n"), no break after the last.
    const Bytes& Text() const { return text_; }
    // A copy of the lines, in order.
    std::vector<Bytes> Lines() const;

    // Called after every change (Clear, Add).
    std::function<void()> OnChange;

  private:
    Bytes text_;
    std::vector<std::uint32_t> starts_;  // where each line begins in text_
};

}  // namespace db
