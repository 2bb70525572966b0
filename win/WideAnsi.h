#pragma once
// The window's text in the Windows code page of the tables: UTF-16 (what Win32 controls
// hold) to cp932 bytes (what the book ID list and the tables hold) and back.

#include <string>
#include <string_view>

namespace win {

class WideAnsi {
  public:
    // The cp932 bytes of text. Each character is first put in its cp932 form
    // (window::AnsiText::ToCp932Form, so the JIS forms an input method may give are
    // accepted), then converted without best-fit substitutes. Throws the
    // window::AnsiText::Unrepresentable error for the first character cp932 has no bytes
    // for (a lone surrogate counts as such a character), never a '?' in its place.
    static std::string ToCp932(std::wstring_view text);

    // The UTF-16 text of cp932 bytes, for display. A byte that does not start a valid
    // character (a lead byte without a valid second byte, an unassigned byte) is shown as
    // U+FFFD and decoding goes on at the next byte. Never throws for any input bytes.
    static std::wstring FromCp932(std::string_view bytes);
};

}  // namespace win
