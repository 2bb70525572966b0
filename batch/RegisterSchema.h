#pragma once
// The register's columns: the 32 columns a deaccession copies from MASTER.DBF into
// JOSEKI.DBF, and MS_JSKDATE, JOSEKI.DBF's only column of its own. Each column carries the
// field the data module declares for it (its kind and declared size) and the dBASE column
// the host system's table files give it (type, width, decimals). The data module declares
// its fields from here; the demo register writer lays out its tables from here.

#include <cstdint>
#include <vector>

#include "TFieldType.h"

class RegisterSchema {
  public:
    struct Column {
        const char* name;
        // The declared field: its kind, and its declared size (0 when the declaration
        // gives none; a character field then takes its class's default of 20 bytes).
        db::TFieldType fieldType;
        int declaredSize;
        // The column in the host's table files.
        char fileType;
        std::uint8_t fileLength;
        std::uint8_t fileDecimals;
    };

    // The 32 copied columns, in declaration order (MS_BOOKID first).
    static const std::vector<Column>& copiedColumns();
    // MS_JSKDATE: the deaccession date, stamped on each copy instead of copied.
    static const Column& deaccessionDate();
    // JOSEKI.DBF's 33 columns: the copied ones, then MS_JSKDATE.
    static const std::vector<Column>& josekiColumns();
};
