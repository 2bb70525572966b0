#!/usr/bin/env python3
"""The layers leg of the CI: every #include "..." of the project's own sources must name a
header of its own folder or of a folder its layer may use, as docs/architecture.md's
"May use" column says. CMake already keeps a lower layer from finding a higher one's
headers; this also keeps a layer from reaching past the layers it names (the Qt window
into the engine, say) through headers its link line makes visible.

    python3 scripts/ci/layers.py        exits 1 naming each include that breaks a rule
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
DB = ["db/base", "db/file", "db/dbf", "db/expr", "db/mdx", "db/sql", "db/data"]
# Every folder of tools/ (a tool added later is checked without a change here).
TOOLS = sorted(str(d.relative_to(ROOT)) for d in (ROOT / "tools").iterdir()
               if (d / "CMakeLists.txt").exists())

# Each folder and the folders whose headers it may include (its own always).
MAY_USE = {
    "db/base": [],
    "db/file": ["db/base"],
    "db/dbf": ["db/file", "db/base"],
    "db/expr": ["db/dbf", "db/base"],
    "db/mdx": ["db/expr", "db/dbf", "db/file", "db/base"],
    "db/sql": ["db/mdx", "db/expr", "db/dbf", "db/file", "db/base"],
    "db/data": ["db/sql", "db/mdx", "db/expr", "db/dbf", "db/file", "db/base"],
    "batch": DB,
    "idlist": [],
    "window": ["batch", "idlist"] + DB,
    # The skins reach the engine only through window (whose interface names a few db
    # types); win also shares db/file's table of Japanese reasons for a failed call.
    "ui": ["window"],
    "win": ["window", "db/file"],
    "app": ["ui", "window"],
}
for tool in TOOLS:
    MAY_USE[tool] = ["tools/common", "batch", "idlist"] + DB
# The tools read list files as the window does (a byte-order mark's text converted), through
# the window layer's list file text, in tools/common only.
MAY_USE["tools/common"] = ["window", "batch", "idlist"] + DB


def headers_by_name():
    """Each header's file name and the folders holding one of that name."""
    found = {}
    for folder in MAY_USE:
        for header in (ROOT / folder).glob("*.h"):
            found.setdefault(header.name, set()).add(folder)
    return found


def main():
    where = headers_by_name()
    broken = []
    for folder, allowed in MAY_USE.items():
        sources = sorted((ROOT / folder).glob("*.h")) + sorted((ROOT / folder).glob("*.cpp"))
        for source in sources:
            text = source.read_text(encoding="utf-8", errors="replace")
            for number, line in enumerate(text.splitlines(), 1):
                match = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                if not match:
                    continue
                holders = where.get(pathlib.Path(match.group(1)).name)
                if not holders or folder in holders or holders & set(allowed):
                    continue  # generated, a library's, its own, or a layer it may use
                broken.append(f"{source.relative_to(ROOT)}:{number}: {match.group(1)} is in "
                              f"{', '.join(sorted(holders))}, which {folder} may not use")
    for line in broken:
        print(line)
    print(f"layers: {len(MAY_USE)} folders checked, {len(broken)} includes out of their layer")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
