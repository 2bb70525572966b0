// reindex: rebuilds a table's production index (.MDX) from the table's records, for
// support staff: an index a run names as out of step with its table, an index damaged,
// or one left after removing a stale undo log.
//
//   reindex [--register DIR] TABLE
//
// TABLE is a table's file name in the register folder (case ignored): DIR with
// --register, otherwise the folder the alias Tellarin names in the alias file. Every tag
// keeps its name, key and FOR expressions, key type and flags, and the file its block
// size (DbfTable::rebuildIndex). Prints what was rebuilt and exits 0; on an error prints
// the message to stderr and exits 1, every file as it was.

#include <CLI/CLI.hpp>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "AliasResolver.h"
#include "DbfTable.h"
#include "ToolConsole.h"

namespace {

int run(const std::string& table, const std::optional<std::filesystem::path>& reg) {
    const std::filesystem::path folder = reg ? *reg : db::AliasResolver::resolve("Tellarin");
    const db::DbfTable::RebuiltIndex done = db::DbfTable::rebuildIndex(folder, table);
    std::cout << "表 " << done.tableName << " の索引 " << done.indexName
              << " を作り直しました (レコード " << done.records << " 件)\n";
    for (const auto& [tag, keys] : done.tagKeys)
        std::cout << "  タグ " << tag << ": キー " << keys << " 件\n";
    if (done.undoLogRemoved)
        std::cout << "中断された更新の記録 " << done.indexName << ".UNDO を削除しました\n";
    return 0;
}

}  // namespace

// Only the option set-up, the same on every run, throws outside the try blocks (a mistake
// in it fails every run of the tool).
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv) {
    // Before ToolConsole::run, which may put its own buffers in the streams.
    std::ios::sync_with_stdio(false);
    return ToolConsole::run(argc, argv, [](int utf8Argc, char** utf8Argv) {
        CLI::App app{"表の索引 (.MDX) を表のレコードから作り直します (登録簿の別名 Tellarin)"};
        // Options are --name on every system: CLI11 would take an argument starting with "/"
        // (a path such as /srv/x.DBF, as wine and MSYS pass them) for a Windows-style option.
        app.allow_windows_style_options(false);
        std::string table;
        std::optional<std::string> registerDir;
        app.add_option("--register", registerDir, "別名 Tellarin の代わりに使うフォルダ");
        app.add_option("TABLE", table, "表のファイル名 (例 JOSEKI.DBF)")->required();
        CLI11_PARSE(app, utf8Argc, utf8Argv);
        try {
            std::optional<std::filesystem::path> reg;
            if (registerDir) reg = ToolConsole::path(*registerDir);
            return run(table, reg);
        } catch (const std::exception& e) {
            std::cout.flush();
            std::cerr << e.what() << '\n';
        } catch (...) {
            std::cerr << "不明なエラーが発生しました\n";
        }
        return 1;
    });
}
