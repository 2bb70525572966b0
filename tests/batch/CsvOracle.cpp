#include "CsvOracle.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "nlohmann/json.hpp"

namespace batchtest {

CsvRows readCsvWithPython(const std::filesystem::path& file) {
#ifdef _WIN32
    throw std::runtime_error("python3 cannot be run by the Windows test program (reading " +
                             file.string() + ")");
#else
    const char* script = R"PY(
import csv, json, sys
with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:
    print(json.dumps([row for row in csv.reader(f, strict=True)], ensure_ascii=False))
)PY";
    setenv("VESSARO_CSV_PY", script, 1);
    const std::string cmd = "/usr/bin/python3 -c \"$VESSARO_CSV_PY\" '" + file.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("cannot run python3");
    std::string out;
    std::array<char, 4096> buf{};
    while (std::size_t n = fread(buf.data(), 1, buf.size(), pipe.get())) out.append(buf.data(), n);
    if (pclose(pipe.release()) != 0) throw std::runtime_error("python3 failed on " + file.string());
    return nlohmann::json::parse(out).get<CsvRows>();
#endif
}

}  // namespace batchtest
