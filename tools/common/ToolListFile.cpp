#include "ToolListFile.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "ListFileText.h"
#include "OsErrorText.h"
#include "PathText.h"

std::string ToolListFile::read(const std::filesystem::path& path) {
    const std::string named = "ファイル " + db::pathText(path);
    // Looked at first: a missing file is named as such, and a folder, which opens as a
    // stream on some systems and reads as nothing, is never an empty list.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (ec) throw std::runtime_error(named + " は開けません: " + db::OsErrorText::of(ec));
    if (std::filesystem::is_directory(status))
        throw std::runtime_error(named + " は開けません: フォルダです");
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // The stream keeps no reason; the system call under it left one in errno.
        const int err = errno;
        throw std::runtime_error(named + " は開けません" +
                                 (err != 0 ? ": " + db::OsErrorText::ofErrno(err) : ""));
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) throw std::runtime_error("ファイル " + db::pathText(path) + " を読めません");
    return window::ListFileText::ToAnsi(std::move(content).str(), path);
}
