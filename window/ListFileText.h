#pragma once
// The text of a book ID list file as cp932 bytes. A file that starts with a byte-order mark
// (Excel's "CSV UTF-8" and "Unicode text", Notepad's UTF-8, UTF-16 LE and BE) is Unicode text
// and is converted; any other file is cp932 bytes already and is taken as it is.

#include <filesystem>
#include <string>

namespace window {

class ListFileText {
  public:
    // content (the bytes of the list file at path) as cp932 bytes, ready to be cut into
    // entries by idlist::BookIdListFile::Parse. Without a byte-order mark, content itself.
    // With one, the text after it, up to its first U+0000, each character in the form typed
    // characters take (AnsiText::ToCp932Form). Throws std::runtime_error naming the file and
    // the line: "ファイル <path> の N 行目: 文字「X」(U+XXXX)は Shift-JIS (cp932) で表せません"
    // for a character cp932 cannot hold, "ファイル <path> の N 行目を読めません (UTF-8 として
    // 正しくないバイトがあります)" (or UTF-16) for bytes that are no character.
    static std::string ToAnsi(std::string content, const std::filesystem::path& path);
};

}  // namespace window
