#include "ErrorText.h"

namespace window {

std::string ErrorText::ForErrorBox(const std::string& message) {
    if (message.empty()) return message;
    // In UTF-8 every byte of a character above U+007F is 0x80 or higher, so the last
    // character is one of U+0000..U+002E exactly when the last byte is 0x2E or lower.
    const auto last = static_cast<unsigned char>(message.back());
    return last <= 0x2E ? message : message + '.';
}

}  // namespace window
