#pragma once
// The text of the error box.

#include <QString>

namespace ui {

class ErrorText {
  public:
    // The message as the error box shows it: with "." appended unless the message is empty or
    // its last character is a single-byte cp932 character with a code of 0x2E (".") or lower.
    // The last character is judged as a whole: a double-byte character (any Japanese
    // character), and one that cp932 cannot represent, gets the ".". Never throws.
    static QString ForErrorBox(const QString& message);
};

}  // namespace ui
