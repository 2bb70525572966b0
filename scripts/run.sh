#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window on a demo register.
#
# The demo register is created on the first run in ${VESSARO_DEMO_DIR:-~/vessaro-demo}
# (MASTER.DBF/.DBT with a few thousand books, an empty JOSEKI.DBF, a sample list file
# list.txt) and reused on later runs; existing files are never overwritten. The alias
# Tellarin points at it for this run only, through a temporary alias file: the user's own
# alias configuration is neither read nor changed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target vessaro makeregister -j"$(nproc)"

demo=${VESSARO_DEMO_DIR:-$HOME/vessaro-demo}
marker="$demo/.vessaro-demo"
if [ -e "$demo" ] && [ ! -e "$marker" ] && [ -n "$(ls -A "$demo" 2>/dev/null)" ]; then
    # Not a folder this script made: it may be a real register. Ask before using it.
    if [ -t 0 ]; then
        read -r -p "$demo is not a Vessaro demo folder. Run the window on it anyway? [y/N] " answer
        [ "$answer" = "y" ] || [ "$answer" = "Y" ] || { echo "Set VESSARO_DEMO_DIR to another folder." >&2; exit 1; }
    else
        echo "$demo is not a Vessaro demo folder; set VESSARO_DEMO_DIR to another folder." >&2
        exit 1
    fi
fi
if [ ! -e "$demo/MASTER.DBF" ] && [ ! -e "$demo/master.dbf" ]; then
    build/tools/makeregister/makeregister "$demo"
    : > "$marker"
    echo "Demo register written to $demo (sample list: $demo/list.txt)"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: run this inside a desktop session (or under xvfb-run)." >&2
    exit 1
fi
aliases=$(mktemp "${TMPDIR:-/tmp}/vessaro-aliases.XXXXXX")
trap 'rm -f "$aliases"' EXIT
printf '[Tellarin]\nPATH=%s\n' "$(cd "$demo" && pwd)" > "$aliases"
# Started from the demo folder, so that 開く and 保存 open there, beside list.txt.
program="$PWD/build/app/vessaro"
(cd "$demo" && VESSARO_ALIASES="$aliases" "$program")
