#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64 and packs them for the operators.
# Installs what is missing, then writes build-windows/dist/:
#   vessaro.exe, deaccession.exe, dbfdump.exe, makeregister.exe, reindex.exe,
#   reinstate.exe
#                                                   (static: no DLLs to ship)
#   README-ja.txt                                   (installation and use)
#   Vessaro-windows.zip                             (the seven files above)
#   Vessaro-setup.exe                               (NSIS installer)
# It shares build-windows with scripts/ci/windows.sh (the cross build with its tests, run
# under wine): after that leg, only the packing is left to do here.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --only cmake ninja-build g++-mingw-w64-x86-64-posix \
    nlohmann-json3-dev libcli11-dev nsis zip

build=build-windows
dist=$build/dist
# RelWithDebInfo (-O2), the build the tests run on; the shipped copies are stripped.
cmake -S . -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVESSARO_WERROR=ON
cmake --build "$build" --target vessaro deaccession dbfdump makeregister reindex reinstate -j"$(nproc)"

rm -rf "$dist"
mkdir -p "$dist"
programs=(vessaro deaccession dbfdump makeregister reindex reinstate)
for p in "${programs[@]}"; do
    exe=$(find "$build" \( -path "$build/dist" -o -path "$build/wineprefix" \) -prune -o \
        -name "$p.exe" -type f -print | head -n 1)
    [ -n "$exe" ] || { echo "build-windows: $p.exe was not built" >&2; exit 1; }
    x86_64-w64-mingw32-strip -o "$dist/$p.exe" "$exe"
done

# Each program may import only DLLs that every Windows has: a DLL of the compiler's
# runtime (libstdc++, libgcc, winpthread) would have to be shipped beside it.
system_dlls='^(kernel32|user32|gdi32|comdlg32|comctl32|shell32|advapi32|msvcrt|ole32|shlwapi|uxtheme|ws2_32|bcrypt|api-ms-win-[a-z0-9-]+)\.dll$'
for p in "${programs[@]}"; do
    while read -r dll; do
        if ! echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$system_dlls"; then
            echo "build-windows: $p.exe needs $dll, which Windows does not have" >&2
            exit 1
        fi
    done < <(x86_64-w64-mingw32-objdump -p "$dist/$p.exe" | sed -n 's/^\s*DLL Name: //p')
done

# The read-me as Windows' Notepad expects it: UTF-8 with a byte-order mark, CR LF.
{ printf '\xef\xbb\xbf'; sed 's/$/\r/' packaging/windows/README-ja.txt; } > "$dist/README-ja.txt"

version=$(sed -n 's/^project(vessaro VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
(cd "$dist" && zip -q -X Vessaro-windows.zip vessaro.exe deaccession.exe dbfdump.exe \
    makeregister.exe reindex.exe reinstate.exe README-ja.txt)
makensis -V2 -DDIST="$PWD/$dist" -DVERSION="$version" -DOUTFILE="$PWD/$dist/Vessaro-setup.exe" \
    packaging/windows/vessaro.nsi

echo "Windows programs, zip and installer in $dist:"
ls -l "$dist"
