// reinstate: undoes the deaccession of the listed books on a register (Reinstatement):
// each listed book whose master record is still in MASTER.DBF, marked deleted, and whose
// copy in JOSEKI.DBF is live and equal to it, gets its master record recalled and its copy
// marked deleted; for support staff, after a list run by mistake.
//
//   reinstate [--register DIR] [--dry-run] LISTFILE
//
// LISTFILE holds one book ID per line (CR LF, CR or LF; bytes as they are), as for
// deaccession. With --register the alias Tellarin resolves to DIR for this run; otherwise
// through the alias file. Prints "N件の除籍を取り消しました" and exits 0. With --dry-run,
// prints each entry's outcome and the count the run would report, taking no lock a run
// takes and writing nothing (no run record either). On a refusal or an error prints the
// message to stderr and exits 1 (a refused run has written nothing to the register). Every
// run, a refused or failed one too, is appended to the user's run record
// (RecordedReinstatement); a record that cannot be written is said on stderr and changes
// neither the output nor the exit status.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "AliasResolver.h"
#include "BookIdListFile.h"
#include "RecordedReinstatement.h"
#include "Reinstatement.h"
#include "RunRecord.h"
#include "ToolConsole.h"
#include "ToolListFile.h"

namespace {

int run(const std::filesystem::path& listFile, const std::optional<std::filesystem::path>& reg,
        bool dryRun) {
    if (reg) db::AliasResolver::setOverride("Tellarin", *reg);
    const Reinstatement::IdList ids = idlist::BookIdListFile::Parse(ToolListFile::read(listFile));
    RecordedReinstatement recorded("Tellarin",
                                   RunRecord::ListFile(std::filesystem::absolute(listFile), false));
    if (dryRun) {
        const std::vector<Reinstatement::Outcome> outcomes = recorded.Preview(ids);
        for (const Reinstatement::Outcome& o : outcomes)
            std::cout << Reinstatement::describe(o) << '\n';
        const bool refused = std::any_of(outcomes.begin(), outcomes.end(), [](const auto& o) {
            return Reinstatement::refuses(o.kind);
        });
        if (refused) {
            std::cout << "取り消せない蔵書があるため、実行しても何も書き込みません (試行のため"
                         "何も書き込んでいません)\n";
            return 1;
        }
        std::cout << Reinstatement::countDone(outcomes)
                  << "件の除籍を取り消します (試行のため何も書き込んでいません)\n";
        return 0;
    }
    std::size_t done = 0;
    try {
        done = recorded.Run(ids);
    } catch (...) {
        if (!recorded.RecordProblem().empty()) std::cerr << recorded.RecordProblem() << '\n';
        throw;
    }
    std::cout << done << "件の除籍を取り消しました\n";
    if (!recorded.RecordProblem().empty()) std::cerr << recorded.RecordProblem() << '\n';
    return 0;
}

}  // namespace

// Only the option set-up, the same on every run, throws outside the try blocks (a mistake
// in it fails every run of the tool).
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv) {
    return ToolConsole::run(argc, argv, [](int utf8Argc, char** utf8Argv) {
        CLI::App app{
            "Undoes the deaccession of the listed books: recalls their records in MASTER.DBF\n"
            "and marks their copies in JOSEKI.DBF deleted (register alias Tellarin).\n"
            "Every run is appended to the user's run record, one CSV file per month in\n"
            "$XDG_DATA_HOME/vessaro/records (%APPDATA%\\Vessaro\\records on Windows)."};
        // Options are --name on every system, as for deaccession.
        app.allow_windows_style_options(false);
        std::string listFile;
        std::optional<std::string> registerDir;
        bool dryRun = false;
        app.add_option("--register", registerDir, "register folder to use for the alias Tellarin")
            ->option_text("DIR");
        app.add_flag("--dry-run", dryRun,
                     "print each listed book's outcome and the count; take no lock, write "
                     "nothing (no run record)");
        app.add_option("LISTFILE", listFile, "book ID list file, one ID per line")->required();
        CLI11_PARSE(app, utf8Argc, utf8Argv);
        try {
            std::optional<std::filesystem::path> reg;
            if (registerDir) reg = ToolConsole::path(*registerDir);
            return run(ToolConsole::path(listFile), reg, dryRun);
        } catch (const std::exception& e) {
            std::cerr << e.what() << '\n';
        } catch (...) {
            std::cerr << "不明なエラーが発生しました\n";
        }
        return 1;
    });
}
