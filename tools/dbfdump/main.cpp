// dbfdump FILE: prints a dBASE table as JSON lines (header, then every record).
// dbfdump --tags FILE: prints the tags of the table's production index instead, one
// JSON line per tag (see TagLister.h).
// dbfdump --check-index FILE: checks the production index against the table (see
// IndexChecker.h); exit status 0 when every tag agrees with the table, 1 otherwise.
// Exit status 0 when the whole table was printed, 1 when the file could not be read,
// some value was damaged or the file holds fewer records than its header counts (the
// message is on the error stream).

#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <string>

#include "DbfDumper.h"
#include "IndexChecker.h"
#include "TagLister.h"
#include "ToolConsole.h"

// Only the option set-up, the same on every run, throws outside the try blocks (a mistake
// in it fails every run of the tool).
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv) {
    // Before ToolConsole::run, which may put its own buffers in the streams.
    std::ios::sync_with_stdio(false);
    return ToolConsole::run(argc, argv, [](int utf8Argc, char** utf8Argv) {
        CLI::App app{"dBASE の表を JSON 行で表示します"};
        // Options are --name on every system: CLI11 would take an argument starting with "/"
        // (a path such as /srv/x.DBF, as wine and MSYS pass them) for a Windows-style option.
        app.allow_windows_style_options(false);
        std::string file;
        bool tags = false;
        bool checkIndex = false;
        app.add_option("FILE", file, "表のファイル (.DBF)")->required();
        auto* tagsFlag =
            app.add_flag("--tags", tags, "表の代わりに索引ファイル (.MDX) のタグを表示します");
        app.add_flag("--check-index", checkIndex,
                     "索引ファイル (.MDX) の木の構造と、すべてのタグのすべてのキーを表のレコードと"
                     "照らし合わせます。食い違いがあれば一つずつ示して状態 1 で終わります")
            ->excludes(tagsFlag);
        try {
            app.parse(utf8Argc, utf8Argv);
        } catch (const CLI::ParseError& e) {
            return app.exit(e);
        }
        try {
            if (checkIndex)
                return IndexChecker::check(ToolConsole::path(file), std::cout).passed() ? 0 : 1;
            if (tags) {
                TagLister::print(ToolConsole::path(file), std::cout);
                return 0;
            }
            return DbfDumper::dump(ToolConsole::path(file), std::cout, std::cerr) ? 0 : 1;
        } catch (const std::exception& e) {
            std::cout.flush();
            std::cerr << "dbfdump: " << file << ": " << e.what() << "\n";
            return 1;
        } catch (...) {
            std::cerr << "dbfdump: " << file << ": 不明なエラーです\n";
            return 1;
        }
    });
}
