#pragma once
// The book ID list file: plain text in the ANSI code page (cp932), one book ID per line.
// Entries are byte strings, cut and written without any conversion. (A file that starts
// with a Unicode byte-order mark is converted to cp932 before it is cut: see
// window::ListFileText.)

#include <string>
#include <string_view>
#include <vector>

namespace idlist {

class BookIdListFile {
  public:
    using Entries = std::vector<std::string>;

    // Cuts a file's content into entries. The content ends at its first zero byte (the rest is
    // ignored). CR LF, a lone CR and a lone LF each end a line, so LF CR is two breaks with an
    // empty line between them. Every line becomes one entry (empty lines become empty entries);
    // a last line without a break is an entry too, a break at the very end adds none.
    // Returns the entries in file order; never throws except std::bad_alloc.
    static Entries Parse(std::string_view content);

    // The 1-based number of the line (as Parse cuts them) that the byte at offset lies on;
    // for offset at the end of content, the line a byte appended there would start or
    // continue (a CR at the end counts as a whole break). A break's bytes belong to the line
    // they end.
    static std::size_t LineAt(std::string_view content, std::size_t offset);

    // The file content for a list: every entry followed by CR LF, the last one included.
    // An empty list gives an empty string. Entries are written as they are.
    static std::string Format(const Entries& entries);
};

}  // namespace idlist
