#!/usr/bin/env bash
# The Windows leg of the CI, usable alone: cross-builds the engine, the batch module, the
# list file format, the tools and their tests for 64-bit Windows with MinGW-w64
# (cmake/mingw-w64.cmake, static programs, warnings are errors) into build-windows, then
# runs the tests under wine with ctest, the Win32 window's among them (vessaro.exe driven
# by window messages).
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

bash scripts/install-deps.sh --only cmake ninja-build g++-mingw-w64-x86-64-posix wine wine64 \
    googletest nlohmann-json3-dev libcli11-dev python3 python3-dbfread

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
# Windows without a screen: wine's null display driver gives real windows, menus, message
# boxes and file dialogs, driven by window messages, with no X server.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
wineserver -w
# The wine server started here ends with the leg, whatever its outcome.
trap 'wineserver -k 2>/dev/null || true' EXIT

# RelWithDebInfo (-O2) as the Linux tests: GCC 12 at -O3 reports uninitialised strings in
# the tests' tables of cases that cannot be (false maybe-uninitialized warnings).
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESSARO_WERROR=ON
cmake --build "$build" -j"$jobs"

# (build-windows.sh checks that the programs it ships need no DLL beyond Windows' own.)
ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$jobs"
