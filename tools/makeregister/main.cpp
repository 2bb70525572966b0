// makeregister: writes a demo register folder (MASTER.DBF/.DBT with Japanese data in
// cp932, an empty JOSEKI.DBF, a sample list file) for trying the tool and for
// benchmarks. Never overwrites existing files.
//
//   makeregister [--records M] [--list-size N] [--seed S] FOLDER

#include <CLI/CLI.hpp>
#include <iostream>

#include "RegisterGenerator.h"

int main(int argc, char** argv) {
    CLI::App app{"Writes a demo register folder."};
    demo::RegisterOptions options;
    std::filesystem::path folder;
    app.add_option("--records", options.records, "master records")
        ->check(CLI::Range(1u, 100000000u));
    app.add_option("--list-size", options.listSize, "book IDs in list.txt");
    app.add_option("--seed", options.seed, "random seed");
    app.add_option("FOLDER", folder, "register folder to create")->required();
    CLI11_PARSE(app, argc, argv);
    try {
        demo::RegisterGenerator(options).write(folder);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
