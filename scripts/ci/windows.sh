#!/usr/bin/env bash
# The Windows leg of the CI, usable alone: cross-builds the engine, the batch module, the
# list file format, the tools and their tests for 64-bit Windows with MinGW-w64
# (cmake/mingw-w64.cmake, static programs, warnings are errors) into build-windows, then
# runs the tests under wine with ctest. No window: there is no Qt for Windows here.
# Installs what is missing first (the MinGW-w64 compiler, wine, GoogleTest's sources and
# the header-only libraries). BUILD_DIR overrides the build folder, JOBS the parallel jobs
# (default: the cores).
#
# Wine runs in a prefix of its own inside the build folder, made on the first run, with
# its debug output off; what wineboot prints goes to a log shown only when it fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build-windows}
jobs=${JOBS:-$(nproc)}

packages=(
    cmake ninja-build
    g++-mingw-w64-x86-64-posix wine wine64
    googletest nlohmann-json3-dev libcli11-dev
)
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
fi

mkdir -p "$build"
export WINEPREFIX
WINEPREFIX=$(cd "$build" && pwd)/wineprefix
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and wineboot would try to fetch them.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Making the wine prefix $WINEPREFIX"
    if ! wineboot -i >"$build/wineboot.log" 2>&1; then
        cat "$build/wineboot.log" >&2
        exit 1
    fi
fi
# The wine server started here ends with the leg, whatever its outcome.
trap 'wineserver -k 2>/dev/null || true' EXIT

# RelWithDebInfo (-O2) as the Linux tests: GCC 12 at -O3 reports uninitialised strings in
# the tests' tables of cases that cannot be (false maybe-uninitialized warnings).
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESSARO_WERROR=ON
cmake --build "$build" -j"$jobs"

# Every program is Windows' own: no DLL beyond those every Windows has.
status=0
while IFS= read -r exe; do
    foreign=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' |
        grep -viE '^(kernel32|msvcrt|user32|advapi32|shell32|ole32|ws2_32|api-ms-win-.*)\.dll$' || true)
    if [ -n "$foreign" ]; then
        echo "$exe needs $foreign" >&2
        status=1
    fi
done < <(find "$build" -name '*.exe' -not -path "*/wineprefix/*" -not -path '*/CMakeFiles/*')
[ "$status" -eq 0 ] || exit 1

ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$jobs"
