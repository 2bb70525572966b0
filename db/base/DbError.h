#pragma once
// The one exception class of the database layer. Its message is UTF-8 Japanese text
// that names the table, field or file concerned (and both kinds for a type mismatch).

#include <stdexcept>
#include <string>

namespace db {

class DbError : public std::runtime_error {
  public:
    explicit DbError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace db
