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
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "AliasResolver.h"
#include "BookIdListFile.h"
#include "ProgressBar.h"
#include "ToolConsole.h"
#include "ToolListFile.h"
#include "uModuleVessaro.h"

namespace {

int run(const std::filesystem::path& listFile, const std::optional<std::filesystem::path>& reg) {
    if (reg) db::AliasResolver::setOverride("Tellarin", *reg);
    const TModuleVessaro::IdList ids = idlist::BookIdListFile::Parse(ToolListFile::read(listFile));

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
