// makeregister: writes a demo register folder (MASTER.DBF/.DBT with Japanese data in
// cp932, an empty JOSEKI.DBF, a sample list file) for trying the tool and for
// benchmarks. Never overwrites existing files.
//
//   makeregister [--records M] [--list-size N] [--seed S] [--index [--master-live]] FOLDER
//   makeregister [--records M] [--list-size N] --list-only LISTFILE
//
// The second form writes only a list file of N IDs for a register of M records written
// by the first form, so one register serves lists of several sizes. --index gives both
// tables production indexes: MASTER.MDX (tags MS_BOOKID and ISBN) holding every record's
// keys, and an empty JOSEKI.MDX (MS_BOOKID, JSKDATE, KINGAKU, LIVE); --master-live adds
// the tag LIVE (MS_BOOKID FOR .NOT. DELETED()) to MASTER.MDX.

#include <CLI/CLI.hpp>
#include <iostream>
#include <optional>
#include <string>

#include "RegisterGenerator.h"
#include "ToolConsole.h"

// Only the option set-up, the same on every run, throws outside the try blocks (a mistake
// in it fails every run of the tool).
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv) {
    return ToolConsole::run(argc, argv, [](int utf8Argc, char** utf8Argv) {
        CLI::App app{"Writes a demo register folder."};
        // Options are --name on every system: CLI11 would take an argument starting with "/"
        // (a path such as /srv/x.DBF, as wine and MSYS pass them) for a Windows-style option.
        app.allow_windows_style_options(false);
        demo::RegisterOptions options;
        std::string folder;
        std::string listOnly;
        app.add_option("--records", options.records, "master records")
            ->check(CLI::Range(1u, 100000000u));
        app.add_option("--list-size", options.listSize, "book IDs in list.txt");
        app.add_option("--seed", options.seed, "random seed");
        auto* indexFlag = app.add_flag(
            "--index", options.index,
            "give MASTER.DBF and JOSEKI.DBF production indexes (MASTER.MDX, JOSEKI.MDX)");
        app.add_flag("--master-live", options.masterLive,
                     "with --index, give MASTER.MDX the tag LIVE (MS_BOOKID FOR .NOT. DELETED())")
            ->needs(indexFlag);
        auto* listOption =
            app.add_option("--list-only", listOnly,
                           "write only this list file, for a register of --records records");
        app.add_option("FOLDER", folder, "register folder to create")->excludes(listOption);
        indexFlag->excludes(listOption);
        CLI11_PARSE(app, utf8Argc, utf8Argv);
        if (folder.empty() && listOnly.empty()) {
            std::cerr << "FOLDER or --list-only is required\n";
            return 2;
        }
        try {
            const demo::RegisterGenerator generator(options);
            if (!listOnly.empty())
                generator.writeList(ToolConsole::path(listOnly));
            else
                generator.write(ToolConsole::path(folder));
        } catch (const std::exception& e) {
            std::cerr << e.what() << '\n';
            return 1;
        }
        return 0;
    });
}
