#include "ListFileText.h"

#include <optional>
#include <stdexcept>
#include <utility>

#include "AnsiText.h"
#include "BookIdListFile.h"
#include "Codepage.h"
#include "PathText.h"
#include "UnicodeText.h"

namespace window {

namespace {

using Form = db::UnicodeText::Form;

std::string LineOf(const std::filesystem::path& path, const std::string& converted) {
    return "ファイル " + db::pathText(path) + " の " +
           std::to_string(idlist::BookIdListFile::LineAt(converted, converted.size())) + " 行目";
}

std::runtime_error NotText(const std::filesystem::path& path, const std::string& converted,
                           Form form) {
    return std::runtime_error(LineOf(path, converted) + "を読めません (" +
                              (form == Form::Utf8 ? "UTF-8" : "UTF-16") +
                              " として正しくないバイトがあります)");
}

std::runtime_error Unrepresentable(const std::filesystem::path& path, const std::string& converted,
                                   char32_t c) {
    return std::runtime_error(LineOf(path, converted) + ": " + AnsiText::Unrepresentable(c).what());
}

}  // namespace

std::string ListFileText::ToAnsi(std::string content, const std::filesystem::path& path) {
    const std::optional<Form> form = db::UnicodeText::markedForm(content);
    if (!form) return content;
    db::UnicodeText::Decoded decoded = db::UnicodeText::decode(
        std::string_view(content).substr(db::UnicodeText::markLength(*form)), *form);
    // The text ends at its first U+0000, as a cp932 file ends at its first zero byte; what
    // follows it is never looked at.
    if (const std::size_t zero = decoded.text.find(U'\0'); zero != std::u32string::npos) {
        decoded.text.resize(zero);
        decoded.complete = true;
    }
    std::string converted;
    converted.reserve(decoded.text.size());
    for (const char32_t c : decoded.text) {
        // ASCII is itself in cp932; every other character is asked of the code page.
        if (c < 0x80) {
            converted += static_cast<char>(c);
            continue;
        }
        const std::optional<std::string> bytes =
            db::fromCodePoint(AnsiText::ToCp932Form(c), "cp932");
        if (!bytes) throw Unrepresentable(path, converted, c);
        converted += *bytes;
    }
    if (!decoded.complete) throw NotText(path, converted, *form);
    return converted;
}

}  // namespace window
