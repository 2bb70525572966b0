#pragma once
// An ordered list of byte strings with a change notification, as the SQL text of a
// query holds it.

#include <functional>
#include <vector>

#include "Bytes.h"

namespace db {

class TStrings {
  public:
    void Clear();
    void Add(Bytes line);
    int Count() const { return static_cast<int>(lines_.size()); }
    const Bytes& operator[](int index) const { return lines_.at(static_cast<std::size_t>(index)); }
    // The lines joined by line breaks ("\n"), no break after the last.
    Bytes Text() const;
    const std::vector<Bytes>& Lines() const { return lines_; }

    // Called after every change (Clear, Add).
    std::function<void()> OnChange;

  private:
    std::vector<Bytes> lines_;
};

}  // namespace db
