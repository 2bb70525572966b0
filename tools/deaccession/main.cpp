// deaccession: runs one batch deaccession from the command line, exactly as the
// window's button does (select, transfer, delete with one TModuleVessaro), for
// support staff and benchmarks.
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
#include <fstream>
#include <iostream>
#include <sstream>

#include "AliasResolver.h"
#include "BookIdListFile.h"
#include "PathText.h"
#include "ProgressBar.h"
#include "uModuleVessaro.h"

namespace {

std::string readList(const std::filesystem::path& path) {
    // A folder opens as a stream on some systems and reads as nothing: never an empty list.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw std::runtime_error("ファイル " + db::pathText(path) + " は開けません: フォルダです");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("ファイル " + db::pathText(path) + " は開けません");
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
    module.SelectMaster(&ids);
    const int moved = module.TransferToJoseki();
    module.DeleteMaster(&ids);
    progress.finish();
    std::cout << moved << '\n';
    return 0;
}

}  // namespace

// Only the option set-up, the same on every run, throws outside the try blocks (a mistake
// in it fails every run of the tool).
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv) {
    CLI::App app{"Moves the listed books from MASTER.DBF to JOSEKI.DBF (register alias Tellarin)."};
    std::filesystem::path listFile;
    std::optional<std::filesystem::path> registerDir;
    app.add_option("--register", registerDir, "register folder to use for the alias Tellarin");
    app.add_option("LISTFILE", listFile, "book ID list file, one ID per line")->required();
    CLI11_PARSE(app, argc, argv);
    try {
        return run(listFile, registerDir);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
    } catch (...) {
        std::cerr << "不明なエラーが発生しました\n";
    }
    return 1;
}
