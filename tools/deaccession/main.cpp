// deaccession: runs one batch deaccession from the command line, exactly as the
// window's button does (TModuleVessaro::Deaccession: select, transfer, delete with one
// module), for support staff and benchmarks.
//
//   deaccession [--register DIR] [--dry-run] [--report FILE] LISTFILE
//
// LISTFILE holds one book ID per line (CR LF, CR or LF; bytes as they are). With
// --register the alias Tellarin resolves to DIR for this run; otherwise through the
// alias file. Prints the moved count and exits 0; on an error prints the message to
// stderr and exits 1. Every run, a failed one too, is appended to the user's run record
// (RecordedDeaccession); a record that cannot be written is said on stderr and changes
// neither the output nor the exit status. --report writes this run's record to FILE as
// well. --dry-run runs TModuleVessaro::Preview instead: prints each entry's outcome, then
// the count the run would report; it writes nothing but --report's FILE, and no run record.
// A reinstate an interrupted run left, which the run completes first, is only counted: a
// line before the outcomes says that they may differ.

#include <CLI/CLI.hpp>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "AliasResolver.h"
#include "BookIdListFile.h"
#include "Codepage.h"
#include "PathText.h"
#include "ProgressBar.h"
#include "RecordedDeaccession.h"
#include "RunRecord.h"
#include "RunRecordFile.h"
#include "ToolConsole.h"
#include "ToolListFile.h"
#include "uModuleVessaro.h"

namespace {

struct Options {
    std::filesystem::path listFile;
    std::optional<std::filesystem::path> registerDir;
    std::optional<std::filesystem::path> report;
    bool dryRun = false;
};

// Refuses, before the run, a report file that cannot be made: a folder, or one in a folder
// that does not exist.
void requireReportPlace(const std::filesystem::path& report) {
    const std::string named = "--report のファイル " + db::pathText(report);
    std::error_code ec;
    if (std::filesystem::is_directory(report, ec))
        throw std::runtime_error(named + " は作成できません: フォルダです");
    const std::filesystem::path folder = std::filesystem::absolute(report, ec).parent_path();
    if (ec || !std::filesystem::is_directory(folder, ec))
        throw std::runtime_error(named + " は作成できません: フォルダがありません");
}

// A preview's entries, one line each: number, book ID, outcome, master records, JOSEKI.DBF
// records, separated by tabs; first, when the run would complete an interrupted reinstate
// before it selects, a line saying that the outcomes may differ.
void printEntries(const TModuleVessaro& module, const RunRecord& record) {
    if (const std::size_t books = module.InterruptedReinstates(); books > 0)
        std::cout << "実行すると、先に中断した " << books
                  << " 件の除籍の取り消しを完了するため、次の結果と異なることがあります\n";
    for (std::size_t i = 0; i < record.entries.size(); ++i) {
        const RunRecord::Entry& e = record.entries[i];
        std::cout << i + 1 << '\t' << db::displayBytes(e.id) << '\t' << e.outcome << '\t';
        for (std::size_t k = 0; k < e.masterRecords.size(); ++k)
            std::cout << (k ? " " : "") << e.masterRecords[k];
        std::cout << '\t';
        bool first = true;
        for (const std::uint32_t recno : e.josekiRecords) {
            if (recno == 0) continue;
            std::cout << (first ? "" : " ") << recno;
            first = false;
        }
        std::cout << '\n';
    }
}

// Writes the report asked for; a failure is said on stderr and leaves the run as it is.
void writeReport(const Options& options, const RunRecord& record) {
    if (!options.report) return;
    try {
        RunRecordFile::Write(*options.report, record);
    } catch (const std::exception& e) {
        std::cerr << "除籍の報告を書き込めませんでした: " << e.what() << '\n';
    }
}

int run(const Options& options) {
    if (options.registerDir) db::AliasResolver::setOverride("Tellarin", *options.registerDir);
    if (options.report) requireReportPlace(*options.report);
    const TModuleVessaro::IdList ids =
        idlist::BookIdListFile::Parse(ToolListFile::read(options.listFile));

    ProgressBar progress;
    TModuleVessaro module(nullptr);
    module.OnProgress = [&](int done, int total) { progress.update(done, total); };
    RecordedDeaccession recorded(
        module, RunRecord::ListFile(std::filesystem::absolute(options.listFile), false));
    int count = 0;
    try {
        count = options.dryRun ? recorded.Preview(ids) : recorded.Run(ids);
    } catch (...) {
        progress.finish();
        if (options.dryRun) printEntries(module, recorded.Record());
        if (!recorded.RecordProblem().empty()) std::cerr << recorded.RecordProblem() << '\n';
        writeReport(options, recorded.Record());
        throw;
    }
    progress.finish();
    if (options.dryRun) printEntries(module, recorded.Record());
    std::cout << count << '\n';
    if (!recorded.RecordProblem().empty()) std::cerr << recorded.RecordProblem() << '\n';
    writeReport(options, recorded.Record());
    return 0;
}

}  // namespace

// Only the option set-up, the same on every run, throws outside the try blocks (a mistake
// in it fails every run of the tool).
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv) {
    return ToolConsole::run(argc, argv, [](int utf8Argc, char** utf8Argv) {
        CLI::App app{
            "Moves the listed books from MASTER.DBF to JOSEKI.DBF (register alias Tellarin).\n"
            "Every run is appended to the user's run record, one CSV file per month in\n"
            "$XDG_DATA_HOME/vessaro/records (%APPDATA%\\Vessaro\\records on Windows)."};
        // Options are --name on every system: CLI11 would take an argument starting with "/"
        // (a path such as /srv/x.DBF, as wine and MSYS pass them) for a Windows-style option.
        app.allow_windows_style_options(false);
        std::string listFile;
        std::optional<std::string> registerDir;
        std::optional<std::string> report;
        bool dryRun = false;
        app.add_option("--register", registerDir, "register folder to use for the alias Tellarin")
            ->option_text("DIR");
        app.add_flag("--dry-run", dryRun,
                     "only tell what the run would do: print each entry's outcome and the count; "
                     "take no lock, write nothing (no journal, no run record); when an "
                     "interrupted reinstate is pending, which the run completes first, a line "
                     "before the outcomes says that they may differ");
        app.add_option("--report", report,
                       "also write this run's record (per-entry outcomes, CSV as the run record) "
                       "to FILE, replacing it")
            ->option_text("FILE");
        app.add_option("LISTFILE", listFile, "book ID list file, one ID per line")->required();
        CLI11_PARSE(app, utf8Argc, utf8Argv);
        try {
            Options options;
            options.listFile = ToolConsole::path(listFile);
            if (registerDir) options.registerDir = ToolConsole::path(*registerDir);
            if (report) options.report = ToolConsole::path(*report);
            options.dryRun = dryRun;
            return run(options);
        } catch (const std::exception& e) {
            std::cerr << e.what() << '\n';
        } catch (...) {
            std::cerr << "不明なエラーが発生しました\n";
        }
        return 1;
    });
}
