#pragma once
// The batch module's own error: a fixed Japanese message. Errors of the database
// layer beneath it arrive as db::DbError; both derive from std::runtime_error and
// carry UTF-8 text.

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
  public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// The module's fixed messages.
namespace messages {
inline constexpr const char* kWholeCollection = "全ての蔵書を対象にはできません";
inline constexpr const char* kMasterClosed = "原簿が閉じています";
}  // namespace messages
