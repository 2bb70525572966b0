#pragma once
// Writes a realistic register folder for demos and benchmarks, the way the host
// system's dBASE level 5 tables look: MASTER.DBF (0x8B, language driver 0x13 = cp932)
// with its MASTER.DBT (dBASE IV memo blocks), an empty JOSEKI.DBF with the 33
// deaccession columns, and a book ID list file. The columns are the register's
// (RegisterSchema), the master's with one of the host's own after them, each record's
// filled by name. It writes the tables itself, in one sequential pass, without the engine
// under test. With RegisterOptions::index both tables also get a production index
// (MASTER.MDX, JOSEKI.MDX, header byte 28 set): those are written through the engine's
// MdxIndex (created empty, then the master's keys, computed by TagKey, inserted in
// batches).

#include <cstdint>
#include <filesystem>

namespace demo {

struct RegisterOptions {
    std::uint32_t records = 3000;  // master records, a few of them deleted
    std::uint32_t listSize = 12;   // IDs in the list file
    std::uint32_t seed = 1;
    // Production indexes: MASTER.MDX with the tags MS_BOOKID (key MS_BOOKID) and ISBN
    // (MS_ISBN), holding every record's keys, deleted records' too; an empty JOSEKI.MDX
    // with MS_BOOKID, JSKDATE (MS_JSKDATE), KINGAKU (MS_KINGAKU) and LIVE (MS_BOOKID FOR
    // .NOT. DELETED()).
    bool index = false;
    // With index: MASTER.MDX also gets the tag LIVE (key MS_BOOKID, FOR .NOT. DELETED()),
    // which loses the keys of the records the batch deletes.
    bool masterLive = false;
    // Records whose keys are inserted into MASTER.MDX at a time: about 40 bytes of entry
    // per record and tag are held until then.
    std::uint32_t indexBatch = 1u << 18;
};

class RegisterGenerator {
  public:
    explicit RegisterGenerator(RegisterOptions options) : options_(options) {}

    // Writes MASTER.DBF, MASTER.DBT, JOSEKI.DBF, JOSEKI.DBT and list.txt into folder
    // (created if missing), with the index option MASTER.MDX and JOSEKI.MDX too. Throws
    // std::runtime_error when a file exists already or a write fails, db::DbError when an
    // index cannot be written.
    void write(const std::filesystem::path& folder) const;

    // The book ID of master record n (1-based): "V" and 8 digits.
    static std::string bookId(std::uint32_t n);
    // Writes only the book ID list (listSize IDs for a master of records records, of the
    // same shape as write() gives) to path. Throws std::runtime_error when path exists
    // already or a write fails.
    void writeList(const std::filesystem::path& path) const;

    // Whether master record n is written deleted.
    static bool isDeleted(std::uint32_t n) { return n % 997 == 500; }

  private:
    void writeMaster(const std::filesystem::path& folder) const;
    void writeJoseki(const std::filesystem::path& folder) const;

    RegisterOptions options_;
};

}  // namespace demo
