#!/usr/bin/env bash
# Loads a list file of 1,000,000 book IDs into the plain list parser and into the window's
# list view (offscreen), median of 5 each (idlist_bench), and prints a Markdown table.
#
#   bash bench/run-list.sh [BUILD_DIR]
#
# BUILD_DIR  a Release build with the target idlist_bench (default: build-bench beside
#            this script's folder)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build-bench}" && pwd)"
bench="$build/bench/idlist_bench"
[[ -x "$bench" ]] || { echo "missing $bench: build the target idlist_bench first" >&2; exit 1; }

out=$(QT_QPA_PLATFORM=offscreen "$bench")
echo "$out" >&2
plain=$(sed -n 's/^plain list:.*median \([0-9.]*\) ms.*/\1/p' <<<"$out")
window=$(sed -n 's/^window:.*median \([0-9.]*\) ms.*/\1/p' <<<"$out")

echo
echo "| 1,000,000 IDs | median of 5 (ms) |"
echo "|---|---:|"
echo "| read and parse (plain list class) | $plain |"
echo "| open into the window's list view and show the last (offscreen) | $window |"
