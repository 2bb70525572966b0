#include "RegisterFixture.h"

#include <array>
#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "DbfDumper.h"
#include "PathText.h"

namespace batchtest {

std::vector<FieldDescriptor> masterColumns() {
    return {
        {"MS_BOOKID", 'C', 13},     {"MS_FUKUHON", 'L'},     {"MS_FUKUID", 'C', 13},
        {"MS_SKUBUN", 'C', 1},      {"MS_KKUBUN", 'C', 1},   {"MS_SEIKYU", 'C', 14},
        {"MS_UKEIRE", 'C', 8},      {"MS_ISBN", 'C', 13},    {"MS_SYOMEI", 'C', 200},
        {"MS_SYOKANA", 'C', 160},   {"MS_CHOSYA", 'C', 200}, {"MS_CHOKANA", 'C', 160},
        {"MS_NAIYO", 'C', 200},     {"MS_KENMEI", 'C', 120}, {"MS_SYUNEN", 'C', 4},
        {"MS_SYUPAN", 'C', 30},     {"MS_PAGE", 'C', 20},    {"MS_OOKISA", 'C', 10},
        {"MS_KINGAKU", 'N', 12, 2}, {"MS_KOUNYU", 'C', 2},   {"MS_HIMOKU", 'C', 2},
        {"MS_SYOZAI", 'C', 2},      {"MS_MEMO", 'M'},        {"MS_BLOB", 'B'},
        {"MS_KYUID", 'C', 13},      {"MS_UPLDATE", 'D'},     {"MS_TMARK", 'C', 1},
        {"MS_TDATE", 'D'},          {"MS_TZENKAI", 'C', 1},  {"MS_TFMSUU", 'N', 6, 0},
        {"MS_TFMHATU", 'D'},        {"MS_TFMKIN", 'D'},      {"MS_EXTRA", 'C', 5},
    };
}

std::vector<FieldDescriptor> josekiColumns() {
    auto columns = masterColumns();
    columns.pop_back();  // MS_EXTRA
    columns.push_back({"MS_JSKDATE", 'D'});
    return columns;
}

std::vector<Cell> masterRow(const std::vector<FieldDescriptor>& columns,
                            const std::map<std::string, Cell>& overrides) {
    std::vector<Cell> row;
    for (const auto& c : columns) {
        auto it = overrides.find(c.name);
        if (it != overrides.end()) {
            row.push_back(it->second);
            continue;
        }
        switch (c.type) {
            case 'C':
                row.emplace_back(c.length == 1 ? "1" : "x");
                break;
            case 'L':
                row.emplace_back("T");
                break;
            case 'N':
                row.emplace_back(c.decimals ? "1200.50" : "3");
                break;
            case 'D':
                row.emplace_back("20200401");
                break;
            default:
                row.push_back(Cell::null());
                break;
        }
    }
    return row;
}

void Register::writeMaster(const std::vector<std::map<std::string, Cell>>& rows,
                           const std::vector<FieldDescriptor>& columns, std::uint8_t version) {
    testsupport::DbfBuilder b(version, columns);
    for (const auto& r : rows) b.record(masterRow(columns, r));
    b.write(master());
}

void Register::writeJoseki(std::vector<FieldDescriptor> columns, std::uint8_t version) {
    testsupport::DbfBuilder(version, std::move(columns)).write(joseki());
}

std::string Register::snapshot() const {
    std::string all;
    for (const char* name :
         {"MASTER.DBF", "MASTER.DBT", "MASTER.MDX", "JOSEKI.DBF", "JOSEKI.DBT", "JOSEKI.MDX"}) {
        const auto p = dir_ / name;
        all += name;
        all += std::filesystem::exists(p) ? testsupport::readFileBytes(p) : std::string("-");
    }
    return all;
}

namespace {

// Runs script with python3 on table and parses one JSON object per line of its output.
std::vector<nlohmann::json> runPython(const std::string& script,
                                      const std::filesystem::path& table) {
#ifdef _WIN32
    // A test that reached this lacks its SKIP_WITHOUT_ORACLE: it fails, never passes
    // on an empty read.
    static_cast<void>(script);
    throw std::runtime_error("python3 cannot be run by the Windows test program (reading " +
                             table.string() + ")");
#else
    const std::string cmd = "/usr/bin/python3 -c \"$VESSARO_PY\" '" + table.string() + "'";
    setenv("VESSARO_PY", script.c_str(), 1);
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("cannot run python3");
    std::string out;
    std::array<char, 4096> buf{};
    while (std::size_t n = fread(buf.data(), 1, buf.size(), pipe.get())) out.append(buf.data(), n);
    if (pclose(pipe.release()) != 0)
        throw std::runtime_error("python3 failed on " + table.string());
    std::vector<nlohmann::json> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) rows.push_back(nlohmann::json::parse(line));
    return rows;
#endif
}

}  // namespace

std::vector<nlohmann::json> readLevel7WithPython(const std::filesystem::path& table) {
    const std::string script = R"PY(
import sys, json, struct, os
path = sys.argv[1]
data = open(path, 'rb').read()
count, hlen, rlen = struct.unpack('<IHH', data[4:12])
fields, at, off = [], 68, 1
while data[at] != 0x0D and at + 48 <= hlen:
    name = data[at:at+32].split(b'\0')[0].decode('ascii')
    typ, length = chr(data[at+32]), data[at+33]
    fields.append((name, typ, off, length)); off += length; at += 48
memo = None
for ext in ('.DBT', '.dbt'):
    p = os.path.splitext(path)[0] + ext
    if os.path.exists(p): memo = open(p, 'rb').read()
def block(ptr):
    bs = struct.unpack('<H', memo[20:22])[0]
    start = int(ptr) * bs
    assert memo[start:start+4] == b'\xff\xff\x08\x00'
    n = struct.unpack('<I', memo[start+4:start+8])[0]
    return memo[start+8:start+n]
for i in range(count):
    rec = data[hlen + i*rlen: hlen + (i+1)*rlen]
    row = {'deleted': rec[0:1] == b'*'}
    for name, typ, off, length in fields:
        raw = rec[off:off+length]
        v = None
        if raw.strip(b' \0'):
            if typ == 'C': v = raw.rstrip(b' \0').decode('cp932')
            elif typ == 'L': v = raw in (b'T', b't', b'Y', b'y')
            elif typ == 'N': v = float(raw)
            elif typ == 'D': v = '%s-%s-%s' % (raw[0:4].decode(), raw[4:6].decode(), raw[6:8].decode())
            elif typ == 'M': v = block(raw.strip()).decode('cp932')
            elif typ == 'B': v = {'hex': block(raw.strip()).hex()}
        row[name] = v
    print(json.dumps(row))
)PY";
    return runPython(script, table);
}

std::vector<nlohmann::json> readWithDbfread(const std::filesystem::path& table) {
    const std::string script =
        "import sys, json, struct, dbfread\n"
        "from dbfread import memo\n"
        "def db4(self, index):\n"  // dbfread reads 8 bytes too many of a dBASE IV memo
        "    if index <= 0: return None\n"
        "    self.file.seek(20)\n"
        "    bs = struct.unpack('<H', self.file.read(2))[0] or 512\n"
        "    self.file.seek(index * bs)\n"
        "    sig, length = struct.unpack('<LL', self.file.read(8))\n"
        "    return self._read(max(length - 8, 0))\n"
        "memo.DB4MemoFile.__getitem__ = db4\n"
        "t = dbfread.DBF(sys.argv[1], encoding='cp932', load=True, char_decode_errors='strict')\n"
        "def v(x):\n"
        "    if hasattr(x, 'isoformat'): return x.isoformat()\n"
        "    if isinstance(x, bytes): return {'bytes': x.hex()}\n"
        "    return x\n"
        "for deleted, recs in ((False, t.records), (True, t.deleted)):\n"
        "    for r in recs:\n"
        "        d = {k: v(x) for k, x in r.items()}\n"
        "        d['deleted'] = deleted\n"
        "        print(json.dumps(d))\n";
    return runPython(script, table);
}

std::vector<nlohmann::json> readWithEngine(const std::filesystem::path& table) {
    std::ostringstream out;
    std::ostringstream err;
    if (!DbfDumper::dump(table, out, err)) {
        throw std::runtime_error("cannot read " + db::pathText(table) + ": " + err.str());
    }
    std::istringstream lines(out.str());
    std::string line;
    std::getline(lines, line);
    const nlohmann::json header = nlohmann::json::parse(line);
    std::vector<nlohmann::json> live;
    std::vector<nlohmann::json> deleted;
    while (std::getline(lines, line)) {
        const nlohmann::json record = nlohmann::json::parse(line);
        nlohmann::json row = nlohmann::json::object();
        for (std::size_t i = 0; i < header["fields"].size(); ++i) {
            row[header["fields"][i][0].get<std::string>()] = record["values"][i];
        }
        row["deleted"] = record["deleted"];
        (record["deleted"].get<bool>() ? deleted : live).push_back(std::move(row));
    }
    live.insert(live.end(), deleted.begin(), deleted.end());
    return live;
}

std::vector<nlohmann::json> readRecords(const std::filesystem::path& table) {
#ifdef _WIN32
    return readWithEngine(table);
#else
    return readWithDbfread(table);
#endif
}

}  // namespace batchtest
