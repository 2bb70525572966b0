#pragma once
// The text of the error box.

#include <string>

namespace window {

class ErrorText {
  public:
    // The message (UTF-8) as the error box shows it: with "." appended unless the message is
    // empty or its last character is a single-byte cp932 character with a code of 0x2E (".")
    // or lower. Those are exactly the code points U+0000 to U+002E; any other last character
    // (a double-byte character such as any Japanese one, or one cp932 cannot represent) gets
    // the ".". Never throws.
    static std::string ForErrorBox(const std::string& message);
};

}  // namespace window
