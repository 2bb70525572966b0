// deaccession: runs one batch deaccession from the command line, exactly as the
// window's button does (TModuleVessaro::Deaccession: select, transfer, delete with one
// module), for support staff and benchmarks.
//
//   deaccession [--register DIR] LISTFILE
//
// LISTFILE holds one book ID per line (CR LF, CR or LF; bytes as they are). With
// --register the alias Tellarin resolves to DIR for this run; otherwise through the
// alias file. Prints the moved count and exits 0; on an error prints the message to
// stderr and exits 1.

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "AliasResolver.h"
#include "BookIdListFile.h"
#include "OsErrorText.h"
#include "PathText.h"
#include "ProgressBar.h"
#include "ToolConsole.h"
#include "uModuleVessaro.h"

namespace {

std::string readList(const std::filesystem::path& path) {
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
    return content.str();
}

int run(const std::filesystem::path& listFile, const std::optional<std::filesystem::path>& reg) {
    if (reg) db::AliasResolver::setOverride("Tellarin", *reg);
    const TModuleVessaro::IdList ids = idlist::BookIdListFile::Parse(readList(listFile));

    ProgressBar progress;
    TModuleVessaro module(nullptr);
    module.OnProgress = [&](int done, int total) { progress.update(done, total); };
    const int moved = module.Deaccession(ids);
    progress.finish();
    std::cout << moved << '\n';
    return 0;
}

}  // namespace

// Only the option set-up, the same on every run, throws outside the try blocks (a mistake
// in it fails every run of the tool).
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv) {
    return ToolConsole::run(argc, argv, [](int utf8Argc, char** utf8Argv) {
        CLI::App app{
            "Moves the listed books from MASTER.DBF to JOSEKI.DBF (register alias Tellarin)."};
        // Options are --name on every system: CLI11 would take an argument starting with "/"
        // (a path such as /srv/x.DBF, as wine and MSYS pass them) for a Windows-style option.
        app.allow_windows_style_options(false);
        std::string listFile;
        std::optional<std::string> registerDir;
        app.add_option("--register", registerDir, "register folder to use for the alias Tellarin");
        app.add_option("LISTFILE", listFile, "book ID list file, one ID per line")->required();
        CLI11_PARSE(app, utf8Argc, utf8Argv);
        try {
            std::optional<std::filesystem::path> reg;
            if (registerDir) reg = ToolConsole::path(*registerDir);
            return run(ToolConsole::path(listFile), reg);
        } catch (const std::exception& e) {
            std::cerr << e.what() << '\n';
        } catch (...) {
            std::cerr << "不明なエラーが発生しました\n";
        }
        return 1;
    });
}
