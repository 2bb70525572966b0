#!/usr/bin/env bash
# The clang-tidy leg of the CI, usable alone: runs the checks of the committed .clang-tidy
# (every finding is an error there) over the .cpp files of db/, batch/, idlist/, window/,
# ui/, app/ and tools/, and over the project's headers they include. The compile commands come from
# a clang build folder (build-tidy, or BUILD_DIR) that is configured but not built: only
# Qt's generated sources (moc, uic) are made, which the window's sources include.
# The tests are left out: they would more than double the leg's time (about 5 minutes on
# two cores without them).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build-tidy}
jobs=${JOBS:-$(nproc)}

bash scripts/ci/install-deps.sh
clang-tidy --version
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++
mapfile -t generated < <(cmake --build "$build" --target help | grep -o '^[A-Za-z0-9_]*_autogen\b' | sort -u)
[ ${#generated[@]} -eq 0 ] || cmake --build "$build" -j"$jobs" --target "${generated[@]}"
folders='(db|batch|idlist|window|ui|app|tools)'
sources="^$PWD/$folders/.*\.cpp\$"
count=$(grep -cE "\"file\": \"$PWD/$folders/.*\.cpp\"" "$build/compile_commands.json" || true)
[ "$count" -gt 0 ] || { echo "no sources to check in $build/compile_commands.json" >&2; exit 1; }
echo "clang-tidy on $count files"
if [ -t 1 ]; then
    run-clang-tidy -p "$build" -j "$jobs" -quiet "$sources"
else  # run-clang-tidy always asks for colours: none in a log
    run-clang-tidy -p "$build" -j "$jobs" -quiet "$sources" 2>&1 | sed -u 's/\x1b\[[0-9;]*m//g'
fi
