#include "FlagKeysRegister.h"

#include <cstdio>
#include <string>

#include "IndexFixture.h"

namespace flagkeys {

const std::vector<testsupport::FieldDescriptor> kColumns = {{"NAME", 'C', 100}, {"KIND", 'C', 100}};
const std::vector<db::MdxTagDef> kTags = {
    {"ALL", "NAME", "", 'C', 100, false, false},
    {"LIVE", "NAME", ".NOT. DELETED()", 'C', 100, false, false},
    {"DEAD", "NAME", "DELETED()", 'C', 100, false, false},
    {"KIND", "KIND", ".NOT. DELETED()", 'C', 100, false, false},
    {"GONE", "KIND", "DELETED()", 'C', 100, false, false},
    {"DOWN", "NAME", ".NOT. DELETED()", 'C', 100, false, true},
};

int nameOf(int r, int n) { return (r * 7) % n; }

std::filesystem::path registerOf(const testsupport::TempDir& dir, int n) {
    testsupport::DbfBuilder b(0x03, kColumns);
    for (int r = 1; r <= n; ++r) {
        char name[16];
        std::snprintf(name, sizeof name, "N%05d", nameOf(r, n));
        b.record({name, "K" + std::to_string(r % 3)});
    }
    auto p = b.write(dir / "T.DBF");
    testsupport::writeProductionIndex(p, kTags);
    return p;
}

}  // namespace flagkeys
